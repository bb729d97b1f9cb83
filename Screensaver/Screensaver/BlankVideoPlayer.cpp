/*
 * Hands out the stored frame five times, each one after the first a second later.
 */
#include "BlankVideoPlayer.h"

namespace pndw_videoplayer {

std::pair<bool, FrameInfo> BlankVideoPlayer::NextFrame() {
    if (remaining <= 0) return {false, FrameInfo{}};
    if (!first) next.presentationTime += 1'000'000'000;
    first = false;
    --remaining;
    return {true, next};
}

} // namespace pndw_videoplayer
