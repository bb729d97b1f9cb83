// What the stand-in editor exports: a sequence with a picture and a sound.
#pragma once

#include "exporter_sdk/SDKTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace exporthost {

// The editor's tick rate: every PrTime it hands out is in these units.
inline constexpr PrTime kTicksPerSecond = 254016000000LL;

// The one audio rate the host renders and reads.
inline constexpr int32_t kAudioSampleRate = 48000;

// a * b / c without intermediate overflow, truncated toward zero.
int64_t MulDiv(int64_t a, int64_t b, int64_t c);

// Ticks per frame of a rate num/den frames per second (truncated).
PrTime TicksPerFrame(int64_t rateNum, int64_t rateDen);

// Channels of a host channel type: 1, 2 or 6 (0 for an unknown type).
int ChannelCount(PrAudioChannelType type);

// The facts of a sequence: what the export info suite answers and what the
// render loop and the audio renderer work from.
struct Timeline {
    int32_t width = 1920;
    int32_t height = 1080;
    PrTime ticksPerFrame = 8475667200LL;  // 30000/1001 at the editor's tick rate
    prFieldType fieldType = prFieldsNone;
    int32_t parNum = 1;
    int32_t parDen = 1;
    PrAudioChannelType channelType = kPrAudioChannelType_Stereo;
    PrTime duration = 10 * kTicksPerSecond;  // ticks
    bool hasVideo = true;
    bool hasAudio = true;
};

// One planar 4:2:0 picture. Each plane is its own allocation and each row is
// followed by padding (rowBytes > plane width), so a reader that steps rows by
// the width, or treats the planes as one block, reads wrong pixels. The
// padding is filled with kPaddingByte.
struct PlanarFrame {
    static constexpr uint8_t kPaddingByte = 0xEE;

    PlanarFrame(int32_t width, int32_t height, uint32_t rowPadding);

    int32_t width;
    int32_t height;
    int32_t chromaWidth;   // (width + 1) / 2
    int32_t chromaHeight;  // (height + 1) / 2
    uint32_t yRowBytes;
    uint32_t uvRowBytes;
    std::vector<uint8_t> y, u, v;

    uint8_t* YRow(int32_t row) { return y.data() + static_cast<size_t>(row) * yRowBytes; }
    uint8_t* URow(int32_t row) { return u.data() + static_cast<size_t>(row) * uvRowBytes; }
    uint8_t* VRow(int32_t row) { return v.data() + static_cast<size_t>(row) * uvRowBytes; }
    bool SamePicture(const PlanarFrame& other) const;
};

class Source {
public:
    virtual ~Source() = default;

    virtual const Timeline& GetTimeline() const = 0;

    // The picture at `time` ticks from the sequence start, scaled to the
    // frame's size. Only the pixels inside each row's width are written.
    virtual void RenderVideo(PrTime time, PlanarFrame& frame) = 0;

    // `count` samples at 48000 Hz from sample index `first` on (0 = sequence
    // start), for each channel of `channelType` in the host's order (see
    // PrAudioChannelType), into out[channel][0..count). Silence outside the
    // sequence.
    virtual void RenderAudio(int64_t first, uint32_t count, PrAudioChannelType channelType,
                             float* const* out) = 0;
};

// Mixes `count` samples of planar audio in the host's channel order from
// `fromChannels` (1, 2 or 6) channels to `toChannels` (1, 2 or 6).
void MixChannels(const float* const* in, int fromChannels, float* const* out, int toChannels,
                 uint32_t count);

// The built-in sample sequence: a gradient with a square that moves for six
// frame times and then holds still for six (so the render loop coalesces runs
// of identical frames), and a tone per channel (440 Hz in the first channel,
// each further channel 110 Hz higher, amplitude 0.25).
class SampleSource : public Source {
public:
    explicit SampleSource(const Timeline& timeline);

    const Timeline& GetTimeline() const override { return timeline_; }
    void RenderVideo(PrTime time, PlanarFrame& frame) override;
    void RenderAudio(int64_t first, uint32_t count, PrAudioChannelType channelType,
                     float* const* out) override;

    // Which picture the sample shows at `time`: equal keys, equal pictures.
    int64_t PictureKey(PrTime time) const;

private:
    Timeline timeline_;
};

// Parses "WxH@NUM/DEN" with optional ",PARN/PARD", ",mono|stereo|5.1|1|2|3",
// ",upper|lower|progressive" and ":SECONDS" parts into a timeline. Throws
// std::invalid_argument with a message on malformed text.
Timeline ParseTimeline(const std::string& text);

}  // namespace exporthost
