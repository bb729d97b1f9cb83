#pragma once

// Reader of the IVF video file (little-endian 32-byte file header, then
// per frame a 12-byte header: size, 64-bit timestamp, and the VP8 data) and
// its VP8 decoder over libvpx. It always loops: at the end of the file it
// seeks back to the first frame and says so.

#include <vpx/vpx_decoder.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <string>

#include "IVideoDecoder.h"

namespace pndw_videoplayer {

struct IvfHeader {
    std::uint32_t fourcc = 0;              // bytes 8..11, e.g. "VP80"
    std::uint32_t width = 0;               // bytes 12..13
    std::uint32_t height = 0;              // bytes 14..15
    std::uint32_t frameRateDenominator = 0; // bytes 16..19
    std::uint32_t frameRateNumerator = 0;   // bytes 20..23
    std::uint64_t frameCount = 0;          // bytes 24..31
};

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// The header used when the video file cannot be probed.
IvfHeader FallbackIvfHeader();

IvfHeader ReadIvfHeader(std::istream& stream);

// Throws "unplayable picture size" for a header whose picture no renderer
// should be asked to hold (see IsPlayablePictureSize).
void CheckPictureSize(const IvfHeader& header);

// The 12 bytes of the next frame header; wraps to the first frame (byte 32)
// at the end of the file and then gives looped = true.
std::pair<bool, std::array<std::uint8_t, 12>> ReadIvfFrameHeader(std::istream& stream);

// ns per frame from the header's rate: denominator / numerator seconds.
std::uint64_t FrameDurationNs(const IvfHeader& header);

// Frames larger than this are refused.
constexpr std::uint32_t MaxFrameSize = 268'435'456; // 2^28

class VPXDecoder final : public IVideoDecoder {
public:
    explicit VPXDecoder(const std::string& pathUtf8);
    ~VPXDecoder() override;
    VPXDecoder(const VPXDecoder&) = delete;
    VPXDecoder& operator=(const VPXDecoder&) = delete;

    std::uint32_t GetWidth() const override { return header.width; }
    std::uint32_t GetHeight() const override { return header.height; }
    FrameHeader ReadFrameHeader() override;
    void ReadFrame(std::vector<std::uint8_t>& buffer, std::uint32_t size) override;
    void DecodeFrame(const std::vector<std::uint8_t>& buffer, std::uint32_t size) override;
    Image GetImage() override;
    // The header's frame count times the frame duration until a whole pass
    // has been read, then the end of that pass's last frame.
    std::int64_t GetDuration() const override { return fileDuration.load(); }

    const IvfHeader& Header() const { return header; }

private:
    std::ifstream file;
    IvfHeader header;
    std::uint64_t frameDuration = 0;          // ns
    std::atomic<std::int64_t> fileDuration{0}; // ns; set from the header, then from each whole pass (decode thread)
    std::int64_t passEnd = 0;                  // ns, end of the latest frame of the current pass (decode thread)
    vpx_codec_ctx_t codec{};
    bool codecReady = false;
    vpx_codec_iter_t iterator = nullptr;
    // The latest key frame was refused for its size: the frames built on it
    // are refused too, until a key frame of the file's size comes.
    bool keyFrameRefused = false;
};

// Opens a file named by a UTF-8 path for reading raw bytes (wide path on Windows).
std::ifstream OpenBinaryUtf8(const std::string& pathUtf8);

} // namespace pndw_videoplayer
