#pragma once

// The sound SDL's disk audio driver wrote in place of a sound card
// (interleaved stereo floats at 48 kHz), judged by its samples against the
// sound the player was given as opusdec decodes it. A device that is open but
// paused, and a player that plays silence in place of a sound it could not
// play, write zeros at the full rate: only the samples tell them from the
// sound. Header-only; shared by the native and the Wine playback tests.
//
// The silence before the sound is not set aside blindly. SDL's audio thread
// writes one device buffer after another: zeros while the device is paused,
// and from the player's first callback on what the callback hands out, which
// is the decoded sound from its first sample (the decode thread has filled
// the ring during its head start). So the silence is whole device buffers,
// and it has ended by the time the player shows its first picture (the
// engine shows none before that first callback). A sound that starts late by
// anything but whole buffers, or long after the picture began, is not the
// paused device's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace disksound {

constexpr std::size_t kRate = 48000;
constexpr std::size_t kSecondOfFloats = kRate * 2;
constexpr std::uintmax_t kSecondOfBytes = kSecondOfFloats * sizeof(float);

inline std::vector<float> ReadFloats(const std::filesystem::path& path) {
    const std::string bytes = testtools::ReadFile(path);
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

// The sound of the Ogg Opus file `opus` as opusdec decodes it for a stereo
// device at 48 kHz, through the scratch file `raw`.
inline std::vector<float> Decode(const std::filesystem::path& opus, const std::filesystem::path& raw) {
    testtools::Tool("opusdec --quiet --float --rate 48000 --force-stereo " + testtools::Quote(opus.string()) + " " +
                    testtools::Quote(raw.string()));
    return ReadFloats(raw);
}

// Where the sound begins: the first frame (left and right) that is not
// silent, in floats; size() (rounded down to a frame) when there is none.
inline std::size_t SoundStart(const std::vector<float>& floats) {
    std::size_t first = 0;
    while (first < floats.size() && floats[first] == 0.0f) ++first;
    return first - first % 2;
}

// What came out, against what should have: the decoded sound from its own
// first sound on, and then from its start again for every loop.
struct Heard {
    std::size_t written = 0;      // floats in the file
    std::size_t silence = 0;      // floats of silence before the sound began
    std::size_t lead = 0;         // of which the decoded sound's own first zeros (the tone's sin 0)
    std::size_t deviceBuffer = 0; // floats the device writes at a time
    std::size_t matching = 0;     // floats after the silence which are the decoded sound, sample for sample
    double offBy = 0.0;           // at the first sample that is not: how far off (0 when none is)

    // Whether the file is the decoded sound from where it began up to
    // `bytes` into the file, holds sound at all, and began where a paused
    // device's silence can end (PausedDeviceSilence).
    testing::AssertionResult SoundThrough(std::uintmax_t bytes) const {
        const std::size_t floats = static_cast<std::size_t>(bytes / sizeof(float));
        if (const testing::AssertionResult paused = PausedDeviceSilence(); !paused) return paused;
        if (silence < written && matching > 0 && silence + matching >= floats) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "wanted the decoded sound up to " << Seconds(floats) << " s into the file; "
                                           << Describe();
    }

    // Whether the silence before the sound is whole device buffers (beside
    // the decoded sound's own first zeros): the player's first callback
    // handed out the sound from its first sample, nothing ahead of it.
    testing::AssertionResult PausedDeviceSilence() const {
        if (deviceBuffer > 0 && silence >= lead && (silence - lead) % deviceBuffer == 0) return testing::AssertionSuccess();
        const std::size_t before = silence - std::min(silence, lead);
        std::ostringstream text;
        text << "the silence before the sound is no whole number of device buffers (" << deviceBuffer / 2
             << " frames each) as a paused device writes: " << before / 2 << " frames, "
             << (deviceBuffer > 0 ? static_cast<double>(before) / static_cast<double>(deviceBuffer) : 0.0) << " buffers; "
             << Describe();
        return testing::AssertionFailure() << text.str();
    }

    // Whether the sound had begun by `bytes` into the file: its size when the
    // player was seen to have started (a picture shown after the device's
    // first callback), give or take one device buffer that the C library may
    // not have passed on to the file yet.
    testing::AssertionResult StartedBy(std::uintmax_t bytes) const {
        const std::size_t floats = static_cast<std::size_t>(bytes / sizeof(float)) + deviceBuffer;
        if (silence < written && silence <= floats) return testing::AssertionSuccess();
        std::ostringstream text;
        text << "the sound began " << Seconds(silence) << " s into the file, after the " << Seconds(floats)
             << " s written by the time the player had started; " << Describe();
        return testing::AssertionFailure() << text.str();
    }

    // The same for `bytes` of the file from where the sound began.
    testing::AssertionResult SoundFor(std::uintmax_t bytes) const { return SoundThrough(silence * sizeof(float) + bytes); }

    std::string Describe() const {
        std::ostringstream text;
        text << Seconds(written) << " s written: " << Seconds(silence) << " s of silence, then " << Seconds(matching)
             << " s of the decoded sound";
        if (silence + matching < written) text << ", then a sample off by " << offBy;
        return text.str();
    }

    static double Seconds(std::size_t floats) { return static_cast<double>(floats) / kSecondOfFloats; }
};

// Compares `written` with `decoded` looped, the device writing
// `deviceBufferFrames` stereo frames at a time (the settings'
// audioBufferSamples). Both start with silence (the paused device; the
// tone's first samples, sin 0), so the decoded sound's first sound is met
// with the written sound's. The tolerance is for float rounding only: a
// player that changes the samples in any way a listener could hear is not
// the sound.
inline Heard Listen(const std::vector<float>& written, const std::vector<float>& decoded, std::size_t deviceBufferFrames) {
    Heard heard;
    heard.written = written.size();
    heard.silence = SoundStart(written);
    heard.deviceBuffer = 2 * deviceBufferFrames;
    const std::size_t lead = SoundStart(decoded);
    heard.lead = lead;
    if (lead >= decoded.size()) return heard;
    for (std::size_t i = heard.silence; i < written.size(); ++i, ++heard.matching) {
        const double off = std::fabs(static_cast<double>(written[i]) - decoded[(lead + heard.matching) % decoded.size()]);
        if (off > 1e-4) {
            heard.offBy = off;
            break;
        }
    }
    return heard;
}

} // namespace disksound
