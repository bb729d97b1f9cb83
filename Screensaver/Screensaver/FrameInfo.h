#pragma once

#include <cstdint>

namespace pndw_videoplayer {

// One decoded frame waiting in a texture set of the renderer. Only these
// records cross threads; the picture stays in the texture.
struct FrameInfo {
    std::int64_t presentationTime = 0;  // ns from the start of the video file (loop offset added by the cycle)
    std::uint32_t loopCount = 0;        // how often the decoder had wrapped when the frame was read
    std::int64_t duration = 1'000'000;  // ns
    std::uint32_t textureSlot = 0;      // the renderer's texture set holding the picture
};

} // namespace pndw_videoplayer
