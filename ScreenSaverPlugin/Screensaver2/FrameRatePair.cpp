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

std::pair<std::int64_t, std::int64_t> GetFramerate(std::int64_t ticksPerSecond, std::int64_t ticksPerFrame) {
    if (ticksPerFrame <= 0 || ticksPerSecond <= 0) {
        throw std::runtime_error("The sequence has no valid frame rate.\n\t"
                                 "Ticks per second: " + std::to_string(ticksPerSecond) +
                                 "\n\tTicks per frame: " + std::to_string(ticksPerFrame));
    }
    for (const FrameRatePair& rate : kStandardRates) {
        if (rate.GetTicksPerFrame(ticksPerSecond) == ticksPerFrame) {
            return {rate.denominator, rate.numerator};
        }
    }
    return {1001, ticksPerSecond * 1001 / ticksPerFrame};
}

}  // namespace pndw
