/*
 * Routes GetTicks and Delay through atomically swappable function pointers that start out as SDL's
 * tick count and delay.
 */
#include "Clock.h"

#include <SDL.h>

#include <atomic>

namespace pndw_videoplayer {

namespace {

std::uint64_t SdlTicks() { return SDL_GetTicks64(); }
void SdlDelay(std::uint32_t ms) { SDL_Delay(ms); }

std::atomic<std::uint64_t (*)()> ticksSource{&SdlTicks};
std::atomic<void (*)(std::uint32_t)> delaySource{&SdlDelay};

} // namespace

std::uint64_t GetTicks() { return ticksSource.load()(); }
void Delay(std::uint32_t ms) { delaySource.load()(ms); }

ClockSource SdlClockSource() { return {&SdlTicks, &SdlDelay}; }

ClockSource SetClockSource(ClockSource source) {
    // Both exchanges hand back the previous pointers, so passing the returned pair in again
    // restores the old clock.
    return {ticksSource.exchange(source.ticks), delaySource.exchange(source.delay)};
}

} // namespace pndw_videoplayer
