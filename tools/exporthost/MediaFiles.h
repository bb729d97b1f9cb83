// Readers of the two source file formats the stand-in editor imports:
// YUV4MPEG2 (.y4m, 8-bit 4:2:0) video and RIFF WAVE (.wav, 16-bit integer or
// 32-bit float PCM at 48000 Hz, 1, 2 or 6 channels) audio.
#pragma once

#include "exporthost/Source.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace exporthost {

class Y4mReader {
public:
    // Opens and indexes the file. Throws std::runtime_error naming the file
    // and the fault (not a YUV4MPEG2 file, a colour space other than 4:2:0,
    // a truncated frame).
    explicit Y4mReader(const std::string& path);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int64_t RateNum() const { return rateNum_; }
    int64_t RateDen() const { return rateDen_; }
    prFieldType FieldType() const { return fieldType_; }
    int32_t ParNum() const { return parNum_; }
    int32_t ParDen() const { return parDen_; }
    size_t FrameCount() const { return offsets_.size(); }

    // Frame `index` (clamped to the last frame) into `out`, scaled to its size
    // by nearest neighbour.
    void ReadFrame(size_t index, PlanarFrame& out);

private:
    struct FileCloser {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::string path_;
    std::unique_ptr<FILE, FileCloser> file_;
    int32_t width_ = 0, height_ = 0;
    int64_t rateNum_ = 0, rateDen_ = 1;
    prFieldType fieldType_ = prFieldsNone;
    int32_t parNum_ = 1, parDen_ = 1;
    std::vector<long> offsets_;  // start of each frame's pixels
    std::vector<uint8_t> raw_;   // one frame as stored
};

// Planar float samples in the host's channel order.
struct WavAudio {
    int32_t channels = 0;  // 1, 2 or 6
    std::vector<std::vector<float>> samples;
    int64_t SampleCount() const { return samples.empty() ? 0 : static_cast<int64_t>(samples[0].size()); }
};

// Reads a whole .wav. Throws std::runtime_error naming the file and the fault
// (not RIFF/WAVE, a format other than 16-bit PCM or 32-bit float, a rate other
// than 48000 Hz, a channel count other than 1, 2 or 6, no data chunk).
WavAudio ReadWav(const std::string& path);

// Writes planar float samples (host order) as a 48000 Hz .wav: 16-bit PCM
// when `asFloat` is false, else 32-bit float. Used to make test fixtures.
void WriteWav(const std::string& path, const WavAudio& audio, bool asFloat);

// A sequence made from a .y4m file and/or a .wav file. Its length is the
// video's (frames x frame time) when there is video, else the audio's.
class FileSource : public Source {
public:
    FileSource(const std::string& videoPath, const std::string& audioPath);

    const Timeline& GetTimeline() const override { return timeline_; }
    void RenderVideo(PrTime time, PlanarFrame& frame) override;
    void RenderAudio(int64_t first, uint32_t count, PrAudioChannelType channelType,
                     float* const* out) override;

private:
    Timeline timeline_;
    std::unique_ptr<Y4mReader> video_;
    WavAudio audio_;
};

}  // namespace exporthost
