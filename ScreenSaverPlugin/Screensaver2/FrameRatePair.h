#pragma once
// Frame rates as the encoders want them (numerator / denominator) from the
// host's tick counts.

#include <cstdint>
#include <utility>

namespace pndw {

struct FrameRatePair {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;

    // Host ticks of one frame at this rate: ticksPerSecond / numerator *
    // denominator, the integer division first (the host's standard rates
    // divide its tick rate exactly).
    std::int64_t GetTicksPerFrame(std::int64_t ticksPerSecond) const {
        return ticksPerSecond / numerator * denominator;
    }
};

// The frame rate of a sequence whose frames last ticksPerFrame ticks, as
// (denominator, numerator) in that order. A standard rate (10, 15, 23.976, 24,
// 25, 29.97, 30, 47.952, 48, 50, 59.94, 60) whose tick count matches exactly is
// returned as its pair; any other rate as (1001, ticksPerSecond * 1001 /
// ticksPerFrame), truncated.
//
// Throws std::runtime_error when ticksPerFrame or ticksPerSecond is not
// positive, or when the rate is so slow (over 1001 seconds a frame) that its
// numerator truncates to 0: such a sequence has no frame rate.
std::pair<std::int64_t, std::int64_t> GetFramerate(std::int64_t ticksPerSecond, std::int64_t ticksPerFrame);

}  // namespace pndw
