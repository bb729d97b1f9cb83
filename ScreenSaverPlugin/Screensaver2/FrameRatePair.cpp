#include "FrameRatePair.h"

#include <array>
#include <stdexcept>
#include <string>

namespace pndw {

namespace {

// Searched in this order; the first exact match wins.
constexpr std::array<FrameRatePair, 12> kStandardRates{{
    {10, 1}, {15, 1}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
    {30, 1}, {48000, 1001}, {48, 1}, {50, 1}, {60000, 1001}, {60, 1},
}};

}  // namespace

namespace {

[[noreturn]] void NoValidFrameRate(std::int64_t ticksPerSecond, std::int64_t ticksPerFrame) {
    throw std::runtime_error("The sequence has no valid frame rate.\n\t"
                             "Ticks per second: " + std::to_string(ticksPerSecond) +
                             "\n\tTicks per frame: " + std::to_string(ticksPerFrame));
}

}  // namespace

std::pair<std::int64_t, std::int64_t> GetFramerate(std::int64_t ticksPerSecond, std::int64_t ticksPerFrame) {
    if (ticksPerFrame <= 0 || ticksPerSecond <= 0) {
        NoValidFrameRate(ticksPerSecond, ticksPerFrame);
    }
    for (const FrameRatePair& rate : kStandardRates) {
        if (rate.GetTicksPerFrame(ticksPerSecond) == ticksPerFrame) {
            return {rate.denominator, rate.numerator};
        }
    }
    // Slower than one frame per 1001 seconds the quotient truncates to 0,
    // and the encoders divide by the numerator.
    const std::int64_t numerator = ticksPerSecond * 1001 / ticksPerFrame;
    if (numerator <= 0) {
        NoValidFrameRate(ticksPerSecond, ticksPerFrame);
    }
    return {1001, numerator};
}

}  // namespace pndw
