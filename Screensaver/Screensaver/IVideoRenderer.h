#pragma once

#include <cstdint>
#include <utility>

#include "IVideoDecoder.h"

namespace pndw_videoplayer {

// Everything drawn. The video player holds its player lock around every call
// (UploadFrame on the decode thread, the rest on the main thread), so
// implementations take no lock of their own. A texture slot is the index of
// one texture set; slots are taken strictly in turn.
class IVideoRenderer {
public:
    virtual void DrawFrame(std::uint32_t slot) = 0;   // draws the set and frees the slot
    virtual void DrawBlackFrame() = 0;
    // Copies the picture into the next slot if it is free: (true, slot),
    // else (false, 0). A picture of another size than the textures' throws.
    virtual std::pair<bool, std::uint32_t> UploadFrame(const Image& image) = 0;
    virtual void ReleaseSlot(std::uint32_t slot) = 0;
    virtual void ReleaseAllSlots() = 0;                // only while no decode thread runs
    virtual void ShowWindows() = 0;
    // Whether the texture sets were made for pictures of width x height: a
    // renderer that cannot hold the video's picture makes them for the
    // fallback picture instead.
    virtual bool HoldsPicture(std::uint32_t width, std::uint32_t height) const = 0;
    // A window whose size can change (the preview's) places the picture again
    // for its new size and draws the picture last drawn again at once, rather
    // than at the next frame, which a still stretch of the clip may hold back
    // for seconds. Main thread; nothing for windows of a fixed size.
    virtual void FollowWindowSize() {}
    virtual ~IVideoRenderer() = default;
};

} // namespace pndw_videoplayer
