#pragma once

// The engine's wall clock: SDL's millisecond tick count and SDL_Delay. Every
// timing decision of playback goes through these two functions, so tests can
// put a scripted clock in their place and run half an hour of playback
// without waiting.

#include <cstdint>

namespace pndw_videoplayer {

struct ClockSource {
    std::uint64_t (*ticks)();          // milliseconds since SDL started
    void (*delay)(std::uint32_t ms);   // sleeps the calling thread
};

std::uint64_t GetTicks();
void Delay(std::uint32_t ms);

// Puts `source` in place of SDL's clock; gives the one it replaced.
// Only for tests: call it while no player thread runs.
ClockSource SetClockSource(ClockSource source);
ClockSource SdlClockSource();

} // namespace pndw_videoplayer
