#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "FrameInfo.h"

namespace pndw_videoplayer {

// A source of frames on the displays. All calls come from the main thread.
class IVideoPlayer {
public:
    // (true, frame) when a decoded frame was waiting, else (false, {}).
    virtual std::pair<bool, FrameInfo> NextFrame() = 0;
    // False once NextFrame will never give a frame again (black frames that
    // have all been given): the playback loop then has only input to wait for.
    virtual bool FramesToCome() const = 0;
    virtual void ShowWindows() = 0;
    virtual void PresentFrame(const FrameInfo& frame) = 0;
    virtual void DrawBlackFrame() = 0;
    virtual void Start() = 0;
    virtual std::int64_t GetDuration() const = 0;       // ns of one pass through the file; 0 when unknown
    virtual void ReleaseFrame(const FrameInfo& frame) = 0; // a frame that will not be shown
    virtual void RequestStop() = 0;
    virtual std::pair<std::string, bool> GetError() const = 0;
    // Hands IVideoRenderer::FollowWindowSize to the renderer; called by the
    // playback loop after each look at the events.
    virtual void FollowWindowSize() {}
    virtual ~IVideoPlayer() = default;
};

} // namespace pndw_videoplayer
