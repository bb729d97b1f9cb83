#include "exporthost/MediaFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace exporthost {

namespace {

std::runtime_error FileError(const std::string& path, const std::string& what)
{
    return std::runtime_error(path + ": " + what);
}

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

Y4mReader::Y4mReader(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "rb"))
{
    if (!file_)
        throw FileError(path, "cannot open: " + std::string(std::strerror(errno)));
    std::string header;
    for (int c; (c = std::fgetc(file_.get())) != EOF && c != '\n';) {
        header += static_cast<char>(c);
        if (header.size() > 4096)
            break;
    }
    std::istringstream tokens(header);
    std::string token;
    tokens >> token;
    if (token != "YUV4MPEG2")
        throw FileError(path, "not a YUV4MPEG2 file");
    while (tokens >> token) {
        const char tag = token[0];
        const std::string value = token.substr(1);
        int64_t a = 0, b = 0;
        switch (tag) {
        case 'W': width_ = std::atoi(value.c_str()); break;
        case 'H': height_ = std::atoi(value.c_str()); break;
        case 'F':
            if (!ParseRatio(value, a, b) || a <= 0 || b <= 0)
                throw FileError(path, "bad frame rate " + value);
            rateNum_ = a;
            rateDen_ = b;
            break;
        case 'I':
            fieldType_ = value == "t" ? prFieldsUpperFirst : value == "b" ? prFieldsLowerFirst : prFieldsNone;
            break;
        case 'A':
            if (ParseRatio(value, a, b) && a > 0 && b > 0) {
                parNum_ = static_cast<int32_t>(a);
                parDen_ = static_cast<int32_t>(b);
            }
            break;
        case 'C':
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
    const long frameBytes = static_cast<long>(width_) * height_ + 2L * ((width_ + 1) / 2) * ((height_ + 1) / 2);
    // Index every frame: "FRAME" with optional parameters up to a line feed,
    // then the three planes. The frame buffer is made only once the file is
    // known to hold whole frames of the size the header claims.
    while (true) {
        char tag[5];
        if (std::fread(tag, 1, 5, file_.get()) != 5)
            break;
        if (std::memcmp(tag, "FRAME", 5) != 0)
            throw FileError(path, "frame " + std::to_string(offsets_.size()) + " has no FRAME marker");
        int c;
        while ((c = std::fgetc(file_.get())) != EOF && c != '\n') {
        }
        const long start = std::ftell(file_.get());
        if (std::fseek(file_.get(), 0, SEEK_END) != 0)
            throw FileError(path, "cannot seek");
        const long end = std::ftell(file_.get());
        if (end - start < frameBytes)
            throw FileError(path, "frame " + std::to_string(offsets_.size()) + " is truncated");
        offsets_.push_back(start);
        std::fseek(file_.get(), start + frameBytes, SEEK_SET);
    }
    if (offsets_.empty())
        throw FileError(path, "holds no frame");
    raw_.resize(static_cast<size_t>(frameBytes));
}

void Y4mReader::ReadFrame(size_t index, PlanarFrame& out)
{
    index = std::min(index, offsets_.size() - 1);
    if (std::fseek(file_.get(), offsets_[index], SEEK_SET) != 0 ||
        std::fread(raw_.data(), 1, raw_.size(), file_.get()) != raw_.size())
        throw FileError(path_, "cannot read frame " + std::to_string(index));
    const int32_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    const uint8_t* srcY = raw_.data();
    const uint8_t* srcU = srcY + static_cast<size_t>(width_) * height_;
    const uint8_t* srcV = srcU + static_cast<size_t>(cw) * ch;
    if (out.width == width_ && out.height == height_ && out.chromaWidth == cw && out.chromaHeight == ch) {
        // Same size: whole rows, so the editor's own copying stays small
        // beside the encoder it feeds (the encoding benchmark times both).
        for (int32_t row = 0; row < height_; ++row)
            std::memcpy(out.YRow(row), srcY + static_cast<size_t>(row) * width_, static_cast<size_t>(width_));
        for (int32_t row = 0; row < ch; ++row) {
            std::memcpy(out.URow(row), srcU + static_cast<size_t>(row) * cw, static_cast<size_t>(cw));
            std::memcpy(out.VRow(row), srcV + static_cast<size_t>(row) * cw, static_cast<size_t>(cw));
        }
        return;
    }
    for (int32_t row = 0; row < out.height; ++row) {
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
            const size_t s = static_cast<size_t>(sr) * cw + static_cast<int64_t>(x) * cw / out.chromaWidth;
            du[x] = srcU[s];
            dv[x] = srcV[s];
        }
    }
}

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// WAVE's channel order for six channels is L R C LFE Ls Rs; the host's is
// L R Ls Rs C LFE. hostChannel -> file channel:
constexpr int kWav51ToHost[6] = {0, 1, 4, 5, 2, 3};

}  // namespace

WavAudio ReadWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError(path, "cannot open: " + std::string(std::strerror(errno)));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw FileError(path, "not a RIFF WAVE file");
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        const size_t size = Le32(chunk + 4);
        const size_t available = std::min(size, bytes.size() - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            format = Le16(chunk + 8);
            channels = Le16(chunk + 10);
            rate = Le32(chunk + 12);
            bits = Le16(chunk + 22);
            if (format == 0xFFFE && available >= 40)
                format = Le16(chunk + 8 + 24);  // the sub-format's first two bytes
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = available;
        }
        pos += 8 + size + (size & 1);
    }
    if (!haveFormat)
        throw FileError(path, "has no fmt chunk");
    if (data == nullptr)
        throw FileError(path, "has no data chunk");
    const bool isPcm16 = format == 1 && bits == 16;
    const bool isFloat = format == 3 && bits == 32;
    if (!isPcm16 && !isFloat)
        throw FileError(path, "sample format " + std::to_string(format) + "/" + std::to_string(bits) +
                                  " bits is neither 16-bit PCM nor 32-bit float");
    if (rate != static_cast<uint32_t>(kAudioSampleRate))
        throw FileError(path, "sample rate " + std::to_string(rate) + " Hz; the editor reads 48000 Hz only");
    if (channels != 1 && channels != 2 && channels != 6)
        throw FileError(path, std::to_string(channels) + " channels; the editor reads 1, 2 or 6");
    WavAudio audio;
    audio.channels = channels;
    const size_t frameBytes = static_cast<size_t>(channels) * (bits / 8);
    const size_t count = dataSize / frameBytes;
    audio.samples.assign(channels, std::vector<float>(count));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* frame = data + i * frameBytes;
        for (int c = 0; c < channels; ++c) {
            const int fileChannel = channels == 6 ? kWav51ToHost[c] : c;
            float value;
            if (isPcm16) {
                value = static_cast<int16_t>(Le16(frame + 2 * fileChannel)) / 32768.0f;
            } else {
                uint32_t raw = Le32(frame + 4 * fileChannel);
                std::memcpy(&value, &raw, 4);
            }
            audio.samples[c][i] = value;
        }
    }
    return audio;
}

void WriteWav(const std::string& path, const WavAudio& audio, bool asFloat)
{
    const uint16_t channels = static_cast<uint16_t>(audio.channels);
    const uint16_t bits = asFloat ? 32 : 16;
    const uint32_t count = static_cast<uint32_t>(audio.SampleCount());
    const uint32_t dataSize = count * channels * (bits / 8);
    std::string out;
    out.reserve(44 + dataSize);
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(static_cast<char>(v)); out.push_back(static_cast<char>(v >> 8)); };
    auto tag = [&](const char* t) { out.append(t, 4); };
    tag("RIFF");
    put32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(asFloat ? 3 : 1);
    put16(channels);
    put32(kAudioSampleRate);
    put32(kAudioSampleRate * channels * (bits / 8));
    put16(static_cast<uint16_t>(channels * (bits / 8)));
    put16(bits);
    tag("data");
    put32(dataSize);
    for (uint32_t i = 0; i < count; ++i) {
        for (int fc = 0; fc < channels; ++fc) {
            // Inverse of the read mapping: file channel fc holds host channel h.
            int h = fc;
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
                const float clamped = std::clamp(s, -1.0f, 32767.0f / 32768.0f);
                put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(clamped * 32768.0f))));
            }
        }
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file)
        throw FileError(path, "cannot write");
}

FileSource::FileSource(const std::string& videoPath, const std::string& audioPath)
{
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
        timeline_.duration = timeline_.ticksPerFrame * static_cast<PrTime>(video_->FrameCount());
    } else {
        timeline_.hasVideo = false;
    }
    if (!audioPath.empty()) {
        audio_ = ReadWav(audioPath);
        timeline_.channelType = audio_.channels == 1 ? kPrAudioChannelType_Mono
                                : audio_.channels == 6 ? kPrAudioChannelType_51
                                                       : kPrAudioChannelType_Stereo;
        if (!video_)
            timeline_.duration = MulDiv(audio_.SampleCount(), kTicksPerSecond, kAudioSampleRate);
    } else {
        timeline_.hasAudio = false;
    }
}

void FileSource::RenderVideo(PrTime time, PlanarFrame& frame)
{
    if (!video_) {
        for (int32_t r = 0; r < frame.height; ++r)
            std::memset(frame.YRow(r), 16, frame.width);
        for (int32_t r = 0; r < frame.chromaHeight; ++r) {
            std::memset(frame.URow(r), 128, frame.chromaWidth);
            std::memset(frame.VRow(r), 128, frame.chromaWidth);
        }
        return;
    }
    video_->ReadFrame(static_cast<size_t>(std::max<PrTime>(0, time) / timeline_.ticksPerFrame), frame);
}

void FileSource::RenderAudio(int64_t first, uint32_t count, PrAudioChannelType channelType,
                             float* const* out)
{
    const int to = ChannelCount(channelType);
    if (audio_.channels == 0) {
        for (int c = 0; c < to; ++c)
            std::fill(out[c], out[c] + count, 0.0f);
        return;
    }
    // Copy the covered part into a padded window, then mix.
    std::vector<std::vector<float>> window(audio_.channels, std::vector<float>(count, 0.0f));
    const int64_t total = audio_.SampleCount();
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t n = first + i;
        if (n >= 0 && n < total)
            for (int c = 0; c < audio_.channels; ++c)
                window[c][i] = audio_.samples[c][static_cast<size_t>(n)];
    }
    std::vector<const float*> in;
    for (auto& ch : window)
        in.push_back(ch.data());
    MixChannels(in.data(), audio_.channels, out, to, count);
}

}  // namespace exporthost
