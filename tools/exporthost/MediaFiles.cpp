/*
 * Reads YUV4MPEG2 video (8-bit 4:2:0 only) and RIFF WAVE audio (16-bit PCM or 32-bit float, 48000
 * Hz, 1, 2 or 6 channels), writes WAVE files, and joins the two readers into a file-backed
 * sequence. Each reader's constructor validates the header and records where the payload lies:
 * Y4mReader indexes every frame's offset up front, WavReader the data chunk's start and sample
 * count. Later reads then seek straight to those offsets. FileSource derives its Timeline from
 * whichever files it was given and renders black video or silent audio for a missing one, clipping
 * audio requests to the file and mixing when channel layouts differ.
 */
#include "exporthost/MediaFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace exporthost {

namespace {

// Every error thrown from this file goes through here, so its message starts with the file's path.
std::runtime_error FileError(const std::string& path, const std::string& what)
{
    return std::runtime_error(path + ": " + what);
}

// Splits at the first colon, e.g. "30000:1001" gives 30000 and 1001; false when there is no colon
// or either side does not start with a number. On failure num may already have been written.
bool ParseRatio(const std::string& text, int64_t& num, int64_t& den)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    try {
        num = std::stoll(text.substr(0, colon));
        den = std::stoll(text.substr(colon + 1));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

Y4mReader::Y4mReader(const std::string& path) : path_(path), file_(path)
{
    // The header line: at most 4097 bytes are taken as its text; a longer
    // line leaves the rest to be read where the first frame's marker belongs.
    std::string header(4097, '\0');
    // ReadAt's count is kept, so a file shorter than 4097 bytes yields a shorter header rather
    // than trailing zeros.
    header.resize(file_.ReadAt(0, header.data(), header.size()));
    int64_t pos = static_cast<int64_t>(header.size());
    // pos becomes where the first FRAME marker is expected: just past the line feed, or at byte
    // 4097 when none was found.
    if (const auto lineFeed = header.find('\n'); lineFeed != std::string::npos) {
        header.resize(lineFeed);
        pos = static_cast<int64_t>(lineFeed) + 1;
    }
    std::istringstream tokens(header);
    std::string token;
    // An empty header leaves token empty, so it is rejected here too.
    tokens >> token;
    if (token != "YUV4MPEG2")
        throw FileError(path, "not a YUV4MPEG2 file");
    while (tokens >> token) {
        // Stream extraction never yields an empty token, so token[0] exists.
        const char tag = token[0];
        const std::string value = token.substr(1);
        int64_t a = 0, b = 0;
        switch (tag) {
        // atoi gives 0 for non-numeric text, which the size check after the loop rejects.
        case 'W': width_ = std::atoi(value.c_str()); break;
        case 'H': height_ = std::atoi(value.c_str()); break;
        case 'F':
            if (!ParseRatio(value, a, b) || a <= 0 || b <= 0)
                throw FileError(path, "bad frame rate " + value);
            rateNum_ = a;
            rateDen_ = b;
            break;
        case 'I':
            // Only "t" and "b" select a field order; every other value, including progressive,
            // maps to no fields.
            fieldType_ = value == "t" ? prFieldsUpperFirst : value == "b" ? prFieldsLowerFirst : prFieldsNone;
            break;
        case 'A':
            // An unparsable or non-positive aspect ratio is ignored and the previous values stay.
            if (ParseRatio(value, a, b) && a > 0 && b > 0) {
                parNum_ = static_cast<int32_t>(a);
                parDen_ = static_cast<int32_t>(b);
            }
            break;
        case 'C':
            // The first check rejects anything outside the 420 family; the second rejects deeper
            // 420 variants such as C420p10, with the same message.
            if (value.rfind("420", 0) != 0)
                throw FileError(path, "colour space C" + value + " is not 8-bit 4:2:0");
            if (value != "420" && value != "420jpeg" && value != "420paldv" && value != "420mpeg2")
                throw FileError(path, "colour space C" + value + " is not 8-bit 4:2:0");
            break;
        default: break;
        }
    }
    if (width_ <= 0 || height_ <= 0 || rateNum_ <= 0)
        throw FileError(path, "header lacks the frame size or rate");
    // Chroma planes round up for odd sizes: a 5x3 frame holds 15 luma bytes and two 3x2 chroma
    // planes, 27 bytes in all.
    frameBytes_ = static_cast<int64_t>(width_) * height_ + 2 * static_cast<int64_t>((width_ + 1) / 2) * ((height_ + 1) / 2);
    // Index every frame: "FRAME" with optional parameters up to a line feed,
    // then the three planes. No frame buffer is made here: a header may claim
    // any size, and the file is checked to hold whole frames of it first.
    const int64_t end = file_.Size();
    char line[64];
    while (true) {
        // Fewer than 5 bytes left ends the index, so a short tail after the last frame is ignored.
        size_t got = file_.ReadAt(pos, line, sizeof line);
        if (got < 5)
            break;
        if (std::memcmp(line, "FRAME", 5) != 0)
            throw FileError(path, "frame " + std::to_string(offsets_.size()) + " has no FRAME marker");
        // The marker's parameters run to a line feed, or to the end of the file.
        int64_t start = end;
        // at is the file offset of line+from; each pass scans the unread part of the window, then
        // slides the window forward. For "FRAME\n" at offset 100, the line feed is at line+5, so
        // start = 105 + 0 + 1 = 106.
        for (int64_t at = pos + 5, from = 5; got > static_cast<size_t>(from);) {
            if (const void* lf = std::memchr(line + from, '\n', got - static_cast<size_t>(from))) {
                start = at + (static_cast<const char*>(lf) - (line + from)) + 1;
                break;
            }
            at += static_cast<int64_t>(got) - from;
            got = file_.ReadAt(at, line, sizeof line);
            from = 0;
        }
        // A marker with no line feed leaves start at end, so it also reports as truncated.
        if (end - start < frameBytes_)
            throw FileError(path, "frame " + std::to_string(offsets_.size()) + " is truncated");
        offsets_.push_back(start);
        // Frames are back to back: the next marker must follow the planes directly.
        pos = start + frameBytes_;
    }
    if (offsets_.empty())
        throw FileError(path, "holds no frame");
}

void Y4mReader::ReadFrame(size_t index, PlanarFrame& out)
{
    // Indexes past the end repeat the last frame; the constructor guarantees offsets_ is never
    // empty.
    index = std::min(index, offsets_.size() - 1);
    const int32_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    if (out.width == width_ && out.height == height_ && out.chromaWidth == cw && out.chromaHeight == ch) {
        // Same size: each stored row goes straight into its place in the
        // padded planes, the padding untouched, with no copy in between.
        rows_.clear();
        for (int32_t row = 0; row < height_; ++row)
            rows_.push_back({out.YRow(row), static_cast<size_t>(width_)});
        for (int32_t row = 0; row < ch; ++row)
            rows_.push_back({out.URow(row), static_cast<size_t>(cw)});
        for (int32_t row = 0; row < ch; ++row)
            rows_.push_back({out.VRow(row), static_cast<size_t>(cw)});
        if (!file_.ReadSpansAt(offsets_[index], rows_))
            throw FileError(path_, "cannot read frame " + std::to_string(index));
        return;
    }
    // Different output size: the whole stored frame is read, then sampled nearest-neighbour.
    raw_.resize(static_cast<size_t>(frameBytes_));
    if (file_.ReadAt(offsets_[index], raw_.data(), raw_.size()) != raw_.size())
        throw FileError(path_, "cannot read frame " + std::to_string(index));
    const uint8_t* srcY = raw_.data();
    const uint8_t* srcU = srcY + static_cast<size_t>(width_) * height_;
    const uint8_t* srcV = srcU + static_cast<size_t>(cw) * ch;
    for (int32_t row = 0; row < out.height; ++row) {
        // Source row is scaled by floor division, e.g. 4 source rows into 2 output rows take rows
        // 0 and 2; columns are picked the same way.
        const int32_t sr = static_cast<int32_t>(static_cast<int64_t>(row) * height_ / out.height);
        uint8_t* dst = out.YRow(row);
        for (int32_t x = 0; x < out.width; ++x)
            dst[x] = srcY[static_cast<size_t>(sr) * width_ + static_cast<int64_t>(x) * width_ / out.width];
    }
    for (int32_t row = 0; row < out.chromaHeight; ++row) {
        const int32_t sr = static_cast<int32_t>(static_cast<int64_t>(row) * ch / out.chromaHeight);
        uint8_t* du = out.URow(row);
        uint8_t* dv = out.VRow(row);
        for (int32_t x = 0; x < out.chromaWidth; ++x) {
            // U and V share one source index, so both chroma planes sample the same position.
            const size_t s = static_cast<size_t>(sr) * cw + static_cast<int64_t>(x) * cw / out.chromaWidth;
            du[x] = srcU[s];
            dv[x] = srcV[s];
        }
    }
}

namespace {

// The top byte is widened before shifting so that bit 31 does not overflow a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// WAVE's channel order for six channels is L R C LFE Ls Rs; the host's is
// L R Ls Rs C LFE. hostChannel -> file channel:
constexpr int kWav51ToHost[6] = {0, 1, 4, 5, 2, 3};

}  // namespace

WavReader::WavReader(const std::string& path) : path_(path), file_(path)
{
    uint8_t riff[12];
    if (file_.ReadAt(0, riff, sizeof riff) < sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        throw FileError(path, "not a RIFF WAVE file");
    // Walk the chunks by their headers; only a fmt chunk's first 40 bytes are
    // read, and of the data chunk only where it starts and what it holds.
    const uint64_t fileSize = static_cast<uint64_t>(file_.Size());
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false, haveData = false;
    uint64_t dataSize = 0;
    uint64_t pos = 12;
    // Each chunk needs a full 8-byte header; a partial header at the end is ignored.
    while (pos + 8 <= fileSize) {
        uint8_t chunk[8 + 40];
        file_.ReadAt(static_cast<int64_t>(pos), chunk, static_cast<size_t>(std::min<uint64_t>(sizeof chunk, fileSize - pos)));
        const uint64_t size = Le32(chunk + 4);
        // available clamps the declared size to what the file holds, so a truncated data chunk
        // counts only the bytes present.
        const uint64_t available = std::min(size, fileSize - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            format = Le16(chunk + 8);
            channels = Le16(chunk + 10);
            rate = Le32(chunk + 12);
            bits = Le16(chunk + 22);
            // 0xFFFE is WAVE_FORMAT_EXTENSIBLE, whose real format code sits in its sub-format
            // field.
            if (format == 0xFFFE && available >= 40)
                format = Le16(chunk + 8 + 24);  // the sub-format's first two bytes
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataStart_ = static_cast<int64_t>(pos + 8);
            dataSize = available;
            haveData = true;
        }
        // Chunks are padded to an even size: a 5-byte chunk advances 8 + 5 + 1 = 14 bytes. A later
        // fmt or data chunk overrides an earlier one.
        pos += 8 + size + (size & 1);
    }
    if (!haveFormat)
        throw FileError(path, "has no fmt chunk");
    if (!haveData)
        throw FileError(path, "has no data chunk");
    const bool isPcm16 = format == 1 && bits == 16;
    isFloat_ = format == 3 && bits == 32;
    if (!isPcm16 && !isFloat_)
        throw FileError(path, "sample format " + std::to_string(format) + "/" + std::to_string(bits) +
                                  " bits is neither 16-bit PCM nor 32-bit float");
    if (rate != static_cast<uint32_t>(kAudioSampleRate))
        throw FileError(path, "sample rate " + std::to_string(rate) + " Hz; the editor reads 48000 Hz only");
    if (channels != 1 && channels != 2 && channels != 6)
        throw FileError(path, std::to_string(channels) + " channels; the editor reads 1, 2 or 6");
    channels_ = channels;
    frameBytes_ = static_cast<size_t>(channels) * (bits / 8);
    // A partial trailing sample frame is dropped: stereo 16-bit has 4-byte frames, so 10 data
    // bytes hold 2 samples.
    count_ = static_cast<int64_t>(dataSize / frameBytes_);
}

void WavReader::Read(int64_t first, int64_t count, float* const* out)
{
    // Written as count > count_ - first so that first + count cannot overflow. out must hold one
    // plane per channel, each with room for count floats.
    if (first < 0 || count < 0 || first > count_ || count > count_ - first)
        throw FileError(path_, "samples " + std::to_string(first) + " to " + std::to_string(first + count) +
                                   " lie outside the file's " + std::to_string(count_));
    // The file is read in blocks of at least one sample frame; block_ is no larger than the
    // request needs.
    const int64_t blockFrames = static_cast<int64_t>(std::max<size_t>(1, kBlockBytes / frameBytes_));
    block_.resize(static_cast<size_t>(std::min(blockFrames, std::max<int64_t>(count, 1))) * frameBytes_);
    const size_t sampleBytes = frameBytes_ / static_cast<size_t>(channels_);
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(blockFrames, count - done);
        const size_t bytes = static_cast<size_t>(n) * frameBytes_;
        if (file_.ReadAt(dataStart_ + (first + done) * static_cast<int64_t>(frameBytes_), block_.data(), bytes) != bytes)
            throw FileError(path_, "cannot read samples from " + std::to_string(first + done) + " on");
        for (int c = 0; c < channels_; ++c) {
            // For six channels, host channel c is fetched from file channel kWav51ToHost[c], e.g.
            // host channel 2 from file channel 4.
            const int fileChannel = channels_ == 6 ? kWav51ToHost[c] : c;
            const uint8_t* in = block_.data() + static_cast<size_t>(fileChannel) * sampleBytes;
            float* to = out[c] + done;
            if (isFloat_) {
                for (int64_t i = 0; i < n; ++i, in += frameBytes_) {
                    // The bytes are assembled little-endian first, so the float's bit pattern
                    // comes out right on either byte order.
                    const uint32_t raw = Le32(in);
                    std::memcpy(&to[i], &raw, 4);
                }
            } else {
                for (int64_t i = 0; i < n; ++i, in += frameBytes_)
                    to[i] = static_cast<int16_t>(Le16(in)) / 32768.0f;
            }
        }
        done += n;
    }
}

WavAudio ReadWav(const std::string& path)
{
    WavReader reader(path);
    WavAudio audio;
    audio.channels = reader.Channels();
    // The whole data chunk is decoded into memory, one vector per channel.
    audio.samples.assign(audio.channels, std::vector<float>(static_cast<size_t>(reader.SampleCount())));
    std::vector<float*> planes;
    for (auto& plane : audio.samples)
        planes.push_back(plane.data());
    reader.Read(0, reader.SampleCount(), planes.data());
    return audio;
}

void WriteWav(const std::string& path, const WavAudio& audio, bool asFloat)
{
    const uint16_t channels = static_cast<uint16_t>(audio.channels);
    const uint16_t bits = asFloat ? 32 : 16;
    const uint32_t count = static_cast<uint32_t>(audio.SampleCount());
    // Sample count and data size are 32-bit, as the RIFF header's fields are.
    const uint32_t dataSize = count * channels * (bits / 8);
    std::string out;
    out.reserve(44 + dataSize);
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(static_cast<char>(v)); out.push_back(static_cast<char>(v >> 8)); };
    auto tag = [&](const char* t) { out.append(t, 4); };
    tag("RIFF");
    // The RIFF size counts everything after this field: 4 for WAVE, 24 for the fmt chunk, 8 for
    // the data header, then the data.
    put32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(asFloat ? 3 : 1);
    put16(channels);
    put32(kAudioSampleRate);
    // Byte rate: stereo 16-bit gives 48000 * 2 * 2 = 192000.
    put32(kAudioSampleRate * channels * (bits / 8));
    put16(static_cast<uint16_t>(channels * (bits / 8)));
    put16(bits);
    tag("data");
    put32(dataSize);
    for (uint32_t i = 0; i < count; ++i) {
        for (int fc = 0; fc < channels; ++fc) {
            // Inverse of the read mapping: file channel fc holds host channel h.
            int h = fc;
            // Finds the host channel that reads from file channel fc, so a file written here reads
            // back in the same host order.
            if (channels == 6)
                for (int k = 0; k < 6; ++k)
                    if (kWav51ToHost[k] == fc)
                        h = k;
            const float s = audio.samples[h][i];
            if (asFloat) {
                uint32_t raw;
                std::memcpy(&raw, &s, 4);
                put32(raw);
            } else {
                // The upper clamp keeps lround(s * 32768) at 32767 or below; -1 maps to -32768.
                const float clamped = std::clamp(s, -1.0f, 32767.0f / 32768.0f);
                put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(clamped * 32768.0f))));
            }
        }
    }
    // The file is opened only after the whole image is built in memory, then written in one call.
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file)
        throw FileError(path, "cannot write");
}

FileSource::FileSource(const std::string& videoPath, const std::string& audioPath)
{
    // At least one of the two files is required; a missing one leaves its half of the sequence
    // empty.
    if (videoPath.empty() && audioPath.empty())
        throw std::runtime_error("a file sequence needs a .y4m video or a .wav audio file");
    if (!videoPath.empty()) {
        video_ = std::make_unique<Y4mReader>(videoPath);
        timeline_.width = video_->Width();
        timeline_.height = video_->Height();
        timeline_.ticksPerFrame = TicksPerFrame(video_->RateNum(), video_->RateDen());
        timeline_.fieldType = video_->FieldType();
        timeline_.parNum = video_->ParNum();
        timeline_.parDen = video_->ParDen();
        // Duration covers every indexed frame: frame count times ticks per frame.
        timeline_.duration = timeline_.ticksPerFrame * static_cast<PrTime>(video_->FrameCount());
    } else {
        timeline_.hasVideo = false;
    }
    if (!audioPath.empty()) {
        audio_ = std::make_unique<WavReader>(audioPath);
        // Only 1, 2 or 6 channels pass the reader, so anything other than 1 or 6 here is stereo.
        timeline_.channelType = audio_->Channels() == 1 ? kPrAudioChannelType_Mono
                                : audio_->Channels() == 6 ? kPrAudioChannelType_51
                                                          : kPrAudioChannelType_Stereo;
        if (!video_)
            timeline_.duration = MulDiv(audio_->SampleCount(), kTicksPerSecond, kAudioSampleRate);
    } else {
        timeline_.hasAudio = false;
    }
}

void FileSource::RenderVideo(PrTime time, PlanarFrame& frame)
{
    if (!video_) {
        // Without video the frame is filled black: luma 16, both chroma planes 128.
        for (int32_t r = 0; r < frame.height; ++r)
            std::memset(frame.YRow(r), 16, frame.width);
        for (int32_t r = 0; r < frame.chromaHeight; ++r) {
            std::memset(frame.URow(r), 128, frame.chromaWidth);
            std::memset(frame.VRow(r), 128, frame.chromaWidth);
        }
        return;
    }
    // Frame index is time floored to whole frames; negative times give frame 0, and ReadFrame
    // clamps times past the end to the last frame.
    video_->ReadFrame(static_cast<size_t>(std::max<PrTime>(0, time) / timeline_.ticksPerFrame), frame);
}

void FileSource::RenderAudio(int64_t first, uint32_t count, PrAudioChannelType channelType,
                             float* const* out)
{
    const int to = ChannelCount(channelType);
    if (!audio_) {
        for (int c = 0; c < to; ++c)
            std::fill(out[c], out[c] + count, 0.0f);
        return;
    }
    const int from = audio_->Channels();
    // The file's samples go straight into the plug-in's buffers when the
    // layouts match, else into a window of the file's channels to be mixed.
    // Outside the file: silence.
    std::array<float*, 6> planes{};
    // Matching layouts read straight into the caller's buffers; otherwise window_, reused between
    // calls, holds the file's channels.
    if (from == to) {
        std::copy(out, out + to, planes.begin());
    } else {
        window_.resize(static_cast<size_t>(from));
        for (int c = 0; c < from; ++c) {
            window_[c].resize(count);
            planes[c] = window_[c].data();
        }
    }
    const int64_t total = audio_->SampleCount();
    const int64_t begin = std::clamp<int64_t>(first, 0, total);
    const int64_t end = std::clamp<int64_t>(first + count, 0, total);
    const int64_t covered = std::max<int64_t>(0, end - begin);
    // Example: first = -10, count = 100, 50 samples in the file gives begin 0, end 50, covered 50,
    // lead 10; samples 0-9 and 60-99 are silent. A range wholly outside the file has covered 0 and
    // lead = count, all silence.
    const int64_t lead = covered > 0 ? begin - first : count;  // silent samples before the file's
    for (int c = 0; c < from; ++c) {
        std::fill(planes[c], planes[c] + lead, 0.0f);
        std::fill(planes[c] + lead + covered, planes[c] + count, 0.0f);
    }
    if (covered > 0) {
        // The plane pointers are shifted past the lead for the read and restored afterwards,
        // because the mix below needs them at the start of each buffer.
        for (int c = 0; c < from; ++c)
            planes[c] += lead;
        audio_->Read(begin, covered, planes.data());
        for (int c = 0; c < from; ++c)
            planes[c] -= lead;
    }
    if (from != to)
        MixChannels(planes.data(), from, out, to, count);
}

}  // namespace exporthost
