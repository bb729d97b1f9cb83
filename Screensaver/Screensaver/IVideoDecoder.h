#pragma once

#include <cstdint>
#include <vector>

namespace pndw_videoplayer {

// What the reader knows of the next compressed frame.
struct FrameHeader {
    std::int64_t duration = 0;          // ns, the file's frame duration
    bool looped = false;                // the reader wrapped to the first frame for this one
    std::uint32_t size = 0;             // bytes of compressed data that follow
    std::int64_t presentationTime = 0;  // ns from the start of the file
};

// A decoded I420 picture, owned by the decoder until the next decode.
struct Image {
    const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr}; // Y, U, V
    int strides[3] = {0, 0, 0};
    int width = 0;  // of the decoded picture, which need not be the size the file header claims
    int height = 0;
};

// The largest picture side the engine plays: the largest picture the
// plug-in exports. A file claiming more (its header allows 65535) is taken
// for unreadable before anything of its size is allocated.
constexpr std::uint32_t MaxPictureSide = 8192;

constexpr bool IsPlayablePictureSize(std::uint32_t width, std::uint32_t height) {
    return width >= 1 && height >= 1 && width <= MaxPictureSide && height <= MaxPictureSide;
}

// Called only by the video decode thread, except GetWidth/GetHeight and
// GetDuration, which also serve the main thread.
class IVideoDecoder {
public:
    virtual std::uint32_t GetWidth() const = 0;
    virtual std::uint32_t GetHeight() const = 0;
    virtual FrameHeader ReadFrameHeader() = 0;
    // Reads `size` bytes into `buffer`, which only grows and is reused.
    virtual void ReadFrame(std::vector<std::uint8_t>& buffer, std::uint32_t size) = 0;
    virtual void DecodeFrame(const std::vector<std::uint8_t>& buffer, std::uint32_t size) = 0;
    virtual Image GetImage() = 0;
    virtual std::int64_t GetDuration() const = 0;
    virtual ~IVideoDecoder() = default;
};

} // namespace pndw_videoplayer
