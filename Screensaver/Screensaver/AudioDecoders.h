#pragma once

// Sources of float stereo samples at 48 kHz, interleaved left, right.

#include <opusfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace pndw_videoplayer {

struct DecodeResult {
    bool looped = false;       // the source wrapped to its start during this call
    std::uint64_t count = 0;   // stereo frames written
    bool ok = true;
};

// Called only by the audio decode thread, except GetDuration.
class IAudioDecoder {
public:
    // Fills at most `floats` floats of `buffer`.
    virtual DecodeResult Decode(float* buffer, std::uint64_t floats) = 0;
    virtual std::int64_t GetDuration() const = 0; // ns of one pass; 0 for silence
    virtual ~IAudioDecoder() = default;
};

// ns of `frames` sample frames at 48 kHz, as the player's clock counts them:
// 20833 ns a frame and 333 ns more for every whole thousand.
constexpr std::int64_t AudioLengthNs(std::int64_t frames) { return 20833 * frames + 333 * (frames / 1000); }

// The most sample frames whose length the clock can count in signed 64-bit
// ns (about 290 years, a little below the exact limit). A file that claims
// more is damaged: its length would not fit.
constexpr std::int64_t MaxAudioFrames = INT64_MAX / 20834;
static_assert(AudioLengthNs(MaxAudioFrames) > 0);

// The Ogg Opus file (RFC 7845) over opusfile; loops forever.
class OpusDecoder final : public IAudioDecoder {
public:
    explicit OpusDecoder(const std::string& pathUtf8);
    DecodeResult Decode(float* buffer, std::uint64_t floats) override;
    std::int64_t GetDuration() const override { return length.load(); }

private:
    struct Free {
        void operator()(OggOpusFile* file) const noexcept { op_free(file); }
    };
    std::unique_ptr<OggOpusFile, Free> file;
    std::atomic<std::int64_t> length{0};
};

// Silence for a screen saver without sound.
class BlankAudioDecoder final : public IAudioDecoder {
public:
    DecodeResult Decode(float* buffer, std::uint64_t floats) override;
    std::int64_t GetDuration() const override { return 0; }
};

} // namespace pndw_videoplayer
