/*
 * Sets now to the previous next, then moves next 20833 ns per frame and adds 333 ns per thousand
 * frames counted.
 */
#include "AudioTimestampMaster.h"

namespace pndw_videoplayer {

void AudioTimestampMaster::Advance(std::uint64_t frames) {
    now = next;
    count += frames;
    next += 20833 * static_cast<std::int64_t>(frames);
    if (count > 1000) {
        next += 333;
        count -= 1000;
    }
}

} // namespace pndw_videoplayer
