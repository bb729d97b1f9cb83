/*
 * Produces the synthetic sequence the host renders for an export, and parses the text that
 * describes it. ParseTimeline turns a description into a Timeline. SampleSource then draws test
 * pictures into PlanarFrame buffers and sine tones into per-channel float arrays, both derived
 * from that Timeline. MulDiv and TicksPerFrame do the tick arithmetic shared by parsing and
 * rendering, and MixChannels converts between mono, stereo and 5.1 layouts.
 */
#include "exporthost/Source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace exporthost {

int64_t MulDiv(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        throw std::invalid_argument("division by zero");
    // The product is formed in 128 bits so a tick count times a rate cannot overflow before the
    // division; the quotient truncates toward zero.
    return static_cast<int64_t>(static_cast<__int128>(a) * b / c);
}

// NUM/DEN frames per second give kTicksPerSecond * DEN / NUM ticks per frame, truncated:
// 30000/1001 gives 1001/30000 of a second's ticks.
PrTime TicksPerFrame(int64_t rateNum, int64_t rateDen) { return MulDiv(kTicksPerSecond, rateDen, rateNum); }

int ChannelCount(PrAudioChannelType type)
{
    switch (type) {
    case kPrAudioChannelType_Mono: return 1;
    case kPrAudioChannelType_Stereo: return 2;
    case kPrAudioChannelType_51: return 6;
    // Other layouts report 0 channels, so RenderAudio writes no channel for them.
    default: return 0;
    }
}

// Chroma planes are 4:2:0 with odd sizes rounded up, so a 1921x1081 frame has 961x541 chroma. Each
// row carries rowPadding extra bytes, and every byte, padding included, starts as kPaddingByte.
PlanarFrame::PlanarFrame(int32_t w, int32_t h, uint32_t rowPadding)
    : width(w), height(h), chromaWidth((w + 1) / 2), chromaHeight((h + 1) / 2),
      yRowBytes(static_cast<uint32_t>(w) + rowPadding),
      uvRowBytes(static_cast<uint32_t>(chromaWidth) + rowPadding),
      y(static_cast<size_t>(yRowBytes) * h, kPaddingByte),
      u(static_cast<size_t>(uvRowBytes) * chromaHeight, kPaddingByte),
      v(static_cast<size_t>(uvRowBytes) * chromaHeight, kPaddingByte)
{
}

bool PlanarFrame::SamePicture(const PlanarFrame& other) const
{
    // Whole buffers are compared, so padding bytes that differ make two frames unequal.
    return width == other.width && height == other.height && yRowBytes == other.yRowBytes &&
           uvRowBytes == other.uvRowBytes && y == other.y && u == other.u && v == other.v;
}

void MixChannels(const float* const* in, int from, float* const* out, int to, uint32_t count)
{
    constexpr float kMinus3dB = 0.70710678f;
    for (uint32_t i = 0; i < count; ++i) {
        // Everything goes through a stereo pair or straight across.
        if (from == to) {
            for (int c = 0; c < to; ++c)
                out[c][i] = in[c][i];
            continue;
        }
        float left = 0, right = 0;
        if (from == 1) {
            left = right = in[0][i];
        } else if (from == 2) {
            left = in[0][i];
            right = in[1][i];
        } else {  // 6: L R Ls Rs C LFE
            // From 5.1, each side takes its front channel plus the centre and its own surround at
            // -3 dB; the LFE channel is dropped.
            left = in[0][i] + kMinus3dB * (in[4][i] + in[2][i]);
            right = in[1][i] + kMinus3dB * (in[4][i] + in[3][i]);
        }
        if (to == 1) {
            // Down to mono, a mono source is copied as it is; any other source becomes the average
            // of the left and right mix.
            out[0][i] = from == 1 ? in[0][i] : 0.5f * (left + right);
        } else if (to == 2) {
            out[0][i] = left;
            out[1][i] = right;
        } else {
            // Up to 5.1, all six channels start silent and only the centre or the front left and
            // right are filled.
            for (int c = 0; c < 6; ++c)
                out[c][i] = 0.0f;
            if (from == 1) {
                out[4][i] = in[0][i];  // a mono source plays from the centre
            } else {
                out[0][i] = left;
                out[1][i] = right;
            }
        }
    }
}

SampleSource::SampleSource(const Timeline& timeline) : timeline_(timeline)
{
    // PictureKey divides by ticksPerFrame, so a zero or negative value is refused here.
    if (timeline_.ticksPerFrame <= 0)
        throw std::invalid_argument("sample sequence needs a frame rate");
}

int64_t SampleSource::PictureKey(PrTime time) const
{
    const int64_t frame = time / timeline_.ticksPerFrame;
    // In each cycle of 12 frames, frames 0 to 5 get their own key and frames 6 to 11 repeat frame
    // 5's: frame 8 gives key 5, frame 13 gives key 13.
    const int64_t phase = frame % 12;
    return phase < 6 ? frame : frame - phase + 5;
}

void SampleSource::RenderVideo(PrTime time, PlanarFrame& frame)
{
    const int64_t key = PictureKey(time);
    const int32_t w = frame.width, h = frame.height;
    // For 1920x1080 the square's side is 180; it moves 48 pixels per key and wraps within 1740, so
    // key 5 puts its left edge at 240.
    const int32_t side = std::max(2, std::min(w, h) / 6);
    const int32_t travel = std::max(1, w - side);
    const int32_t left = static_cast<int32_t>((key * std::max(1, w / 40)) % travel);
    const int32_t top = (h - side) / 2;
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* y = frame.YRow(row);
        for (int32_t x = 0; x < w; ++x) {
            const bool inSquare = x >= left && x < left + side && row >= top && row < top + side;
            // Outside the square, luma is a gradient from 16 that rises by under 160 across the
            // frame and under 40 down it; the square itself is 235.
            y[x] = inSquare ? 235 : static_cast<uint8_t>(16 + (x * 160) / std::max(1, w) + (row * 40) / std::max(1, h));
        }
    }
    for (int32_t row = 0; row < frame.chromaHeight; ++row) {
        uint8_t* u = frame.URow(row);
        uint8_t* v = frame.VRow(row);
        for (int32_t x = 0; x < frame.chromaWidth; ++x) {
            const int32_t lx = x * 2, ly = row * 2;
            // Chroma samples test the square at their luma position, twice their index, so the
            // square's chroma follows its luma edges.
            const bool inSquare = lx >= left && lx < left + side && ly >= top && ly < top + side;
            // Background U rises from 98 down the frame, and V falls from 158 across it.
            u[x] = inSquare ? 90 : static_cast<uint8_t>(128 + (row * 60) / std::max(1, frame.chromaHeight) - 30);
            v[x] = inSquare ? 240 : static_cast<uint8_t>(128 - (x * 60) / std::max(1, frame.chromaWidth) + 30);
        }
    }
}

void SampleSource::RenderAudio(int64_t first, uint32_t count, PrAudioChannelType channelType,
                               float* const* out)
{
    const int channels = ChannelCount(channelType);
    // end converts the duration from ticks to samples; samples from end onward, and every sample
    // when the sequence has no audio, are silent.
    const int64_t end = timeline_.hasAudio ? MulDiv(timeline_.duration, kAudioSampleRate, kTicksPerSecond) : 0;
    for (int c = 0; c < channels; ++c) {
        // Channel c plays 440 + 110c Hz, so stereo gives 440 and 550 Hz, each at a quarter of full
        // scale.
        const double frequency = 440.0 + 110.0 * c;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t n = first + i;
            if (n < 0 || n >= end) {
                out[c][i] = 0.0f;
                continue;
            }
            // Phase from the sample index modulo the tone's period keeps the
            // argument small for long sequences.
            const int64_t period = kAudioSampleRate * 2;  // 2 s holds whole cycles of every tone
            const double t = static_cast<double>(n % period) / kAudioSampleRate;
            out[c][i] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * frequency * t));
        }
    }
}

namespace {

int64_t ParseInt(const std::string& text, const std::string& what)
{
    // Only digits are accepted, so signs, spaces and empty text are refused; a value too large for
    // int64 makes stoll throw and is reported the same way.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("bad " + what + ": \"" + text + "\"");
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        throw std::invalid_argument("bad " + what + ": \"" + text + "\"");
    }
}

std::pair<int64_t, int64_t> ParseFraction(const std::string& text, const std::string& what)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return {ParseInt(text, what), 1};
    const int64_t num = ParseInt(text.substr(0, slash), what);
    const int64_t den = ParseInt(text.substr(slash + 1), what);
    if (num <= 0 || den <= 0)
        throw std::invalid_argument("bad " + what + ": \"" + text + "\"");
    return {num, den};
}

}  // namespace

Timeline ParseTimeline(const std::string& text)
{
    // The syntax is WxH@NUM/DEN, then comma-separated options, then optionally :SECONDS, as in
    // "1920x1080@25,stereo,upper:10".
    Timeline t;
    std::string body = text;
    // The length follows the first colon and is split off before the commas; strtod must read all
    // of it, and it must be above 0 and at most 24 hours before it is rounded to the nearest tick.
    const auto colon = body.find(':');
    if (colon != std::string::npos) {
        const std::string seconds = body.substr(colon + 1);
        body = body.substr(0, colon);
        char* end = nullptr;
        const double s = std::strtod(seconds.c_str(), &end);
        if (seconds.empty() || *end != 0 || !(s > 0) || s > 24 * 3600)
            throw std::invalid_argument("bad length in seconds: \"" + seconds + "\"");
        t.duration = static_cast<PrTime>(std::llround(s * static_cast<double>(kTicksPerSecond)));
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const auto comma = body.find(',', start);
        // Splitting keeps empty parts, so a trailing comma yields an empty option, which is
        // refused below as unknown.
        parts.push_back(body.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    const std::string& size = parts[0];
    const auto x = size.find('x');
    const auto at = size.find('@');
    // The first x and the first @ are used, and the x must come before the @.
    if (x == std::string::npos || at == std::string::npos || at < x)
        throw std::invalid_argument("expected WxH@NUM/DEN, got \"" + size + "\"");
    t.width = static_cast<int32_t>(ParseInt(size.substr(0, x), "width"));
    t.height = static_cast<int32_t>(ParseInt(size.substr(x + 1, at - x - 1), "height"));
    if (t.width < 0 || t.height < 0 || t.width > 16384 || t.height > 16384)
        throw std::invalid_argument("frame size out of range: \"" + size + "\"");
    const auto rate = ParseFraction(size.substr(at + 1), "frame rate");
    // A rate without a slash can be 0, and TicksPerFrame divides by it, so it is refused here.
    if (rate.first <= 0)
        throw std::invalid_argument("bad frame rate: \"" + size + "\"");
    t.ticksPerFrame = TicksPerFrame(rate.first, rate.second);
    // Options apply in order, so a later channel, field or aspect option overrides an earlier one;
    // the channel layout can be named or given as 1, 2 or 3.
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p == "mono" || p == "1")
            t.channelType = kPrAudioChannelType_Mono;
        else if (p == "stereo" || p == "2")
            t.channelType = kPrAudioChannelType_Stereo;
        else if (p == "5.1" || p == "3")
            t.channelType = kPrAudioChannelType_51;
        else if (p == "upper")
            t.fieldType = prFieldsUpperFirst;
        else if (p == "lower")
            t.fieldType = prFieldsLowerFirst;
        else if (p == "progressive")
            t.fieldType = prFieldsNone;
        else if (p.find('/') != std::string::npos) {
            // Any other option with a slash is a pixel aspect ratio, such as "10/11".
            const auto par = ParseFraction(p, "pixel aspect ratio");
            t.parNum = static_cast<int32_t>(par.first);
            t.parDen = static_cast<int32_t>(par.second);
        } else
            throw std::invalid_argument("unknown sequence option \"" + p + "\"");
    }
    return t;
}

}  // namespace exporthost
