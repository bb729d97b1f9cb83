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
#include <optional>
#include <string>
#include <utility>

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

// Throws "unplayable picture size" for a picture no renderer should be
// asked to hold (see IsPlayablePictureSize).
void CheckPictureSize(std::uint32_t width, std::uint32_t height);

// Frames from the start of the file among which the first key frame is
// looked for: libvpx decodes nothing before a key frame, and the decode
// thread gives up after this many failed frames in a row
// (VideoPlayer::FailuresInARowLimit), so a key frame further on is never
// reached.
constexpr int KeyFrameSearchFrames = 52;

// Whether a VP8 key frame of `frameSize` bytes, starting with `data` (at
// least its first 10 bytes), has room in its first partition for a mode of
// each macroblock of the width x height picture it claims (one bit each, a
// good way below the fewest the modes can take). One that has not is refused
// before libvpx allocates and decodes the picture it claims.
bool KeyFrameHoldsItsPicture(const std::uint8_t* data, std::uint32_t frameSize, std::uint32_t width, std::uint32_t height);

// The picture size the first key frame's header gives (libvpx sizes its
// pictures by it), among the first KeyFrameSearchFrames frames; none when
// none of them is a key frame (one of a size the engine plays that does
// not hold its picture, KeyFrameHoldsItsPicture, is none). `stream` stands at the first frame record
// (byte 32); where it is left is unspecified.
std::optional<std::pair<std::uint32_t, std::uint32_t>> FirstKeyFrameSize(std::istream& stream);

// The file header with the picture size the frames really have (the first
// key frame's) in place of the one it claims. Throws for a file that shows
// no picture the engine plays: no key frame within reach, or one of a size
// beyond IsPlayablePictureSize. `stream` stands at the start of the file.
IvfHeader ProbeIvfPicture(std::istream& stream);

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

    // The picture size of the first key frame (the header's when the frames
    // say none): what every decoded picture of the file has.
    std::uint32_t GetWidth() const override { return pictureWidth; }
    std::uint32_t GetHeight() const override { return pictureHeight; }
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
    std::uint32_t pictureWidth = 0;
    std::uint32_t pictureHeight = 0;
    std::uint64_t frameDuration = 0;          // ns
    std::atomic<std::int64_t> fileDuration{0}; // ns; set from the header, then from each whole pass (decode thread)
    std::int64_t passEnd = 0;                  // ns, end of the latest frame of the current pass (decode thread)
    vpx_codec_ctx_t codec{};
    bool codecReady = false;
    vpx_codec_iter_t iterator = nullptr;
    // The latest key frame was refused for its size: the frames built on it
    // are refused too, until a key frame of the picture size comes.
    bool keyFrameRefused = false;
};

// Opens a file named by a UTF-8 path for reading raw bytes (wide path on Windows).
std::ifstream OpenBinaryUtf8(const std::string& pathUtf8);

} // namespace pndw_videoplayer
