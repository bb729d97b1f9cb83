// Readers of the two source file formats the stand-in editor imports:
// YUV4MPEG2 (.y4m, 8-bit 4:2:0) video and RIFF WAVE (.wav, 16-bit integer or
// 32-bit float PCM at 48000 Hz, 1, 2 or 6 channels) audio.
#pragma once

#include "exporthost/BlockFile.h"
#include "exporthost/Source.h"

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
    // by nearest neighbour. At the file's own size the rows are read from the
    // file straight into `out`'s rows.
    void ReadFrame(size_t index, PlanarFrame& out);

private:
    std::string path_;
    BlockFile file_;
    int32_t width_ = 0, height_ = 0;
    int64_t rateNum_ = 0, rateDen_ = 1;
    prFieldType fieldType_ = prFieldsNone;
    int32_t parNum_ = 1, parDen_ = 1;
    int64_t frameBytes_ = 0;
    std::vector<int64_t> offsets_;       // start of each frame's pixels
    std::vector<BlockFile::Span> rows_;  // where each stored row of a frame goes
    std::vector<uint8_t> raw_;           // one frame as stored, made for scaling only
};

// Planar float samples in the host's channel order.
struct WavAudio {
    int32_t channels = 0;  // 1, 2 or 6
    std::vector<std::vector<float>> samples;
    int64_t SampleCount() const { return samples.empty() ? 0 : static_cast<int64_t>(samples[0].size()); }
};

// A .wav opened for reading samples in blocks: only the header is read at
// open; samples are read from the file when asked for, a block at a time,
// and converted straight into the caller's planes.
class WavReader {
public:
    // Bytes read from the file at a time (at most).
    static constexpr size_t kBlockBytes = 64 * 1024;

    // Opens the file and reads its header. Throws std::runtime_error naming
    // the file and the fault (as ReadWav).
    explicit WavReader(const std::string& path);

    int32_t Channels() const { return channels_; }
    int64_t SampleCount() const { return count_; }

    // Samples [first, first + count) of every channel, which must lie inside
    // the file, as float in the host's channel order into out[c][0..count).
    // Throws std::runtime_error when the file cannot be read.
    void Read(int64_t first, int64_t count, float* const* out);

private:
    std::string path_;
    BlockFile file_;
    int32_t channels_ = 0;
    bool isFloat_ = false;
    size_t frameBytes_ = 0;  // bytes of one sample of every channel
    int64_t dataStart_ = 0;  // file offset of the first sample
    int64_t count_ = 0;
    std::vector<uint8_t> block_;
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
    std::unique_ptr<WavReader> audio_;
    std::vector<std::vector<float>> window_;  // the file's channels, before a mix to another layout
};

}  // namespace exporthost
