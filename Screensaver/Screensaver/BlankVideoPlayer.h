#pragma once

#include <memory>

#include "IVideoPlayer.h"
#include "IVideoRenderer.h"

namespace pndw_videoplayer {

// Black frames in place of a video: five frames, one second apart, then none.
// It never wraps, so a cycle playing it never restarts.
class BlankVideoPlayer final : public IVideoPlayer {
public:
    explicit BlankVideoPlayer(std::shared_ptr<IVideoRenderer> sharedRenderer) : renderer(std::move(sharedRenderer)) {}

    std::pair<bool, FrameInfo> NextFrame() override;
    bool FramesToCome() const override { return remaining > 0; }
    void ShowWindows() override { renderer->ShowWindows(); }
    void PresentFrame(const FrameInfo&) override { renderer->DrawBlackFrame(); }
    void DrawBlackFrame() override { renderer->DrawBlackFrame(); }
    void Start() override {}
    std::int64_t GetDuration() const override { return 0; }
    void ReleaseFrame(const FrameInfo&) override {}
    void RequestStop() override {}
    std::pair<std::string, bool> GetError() const override { return {std::string(), false}; }
    void FollowWindowSize() override { renderer->FollowWindowSize(); }

private:
    std::shared_ptr<IVideoRenderer> renderer;
    FrameInfo next{0, 0, 1'000'000'000, 0};
    bool first = true;
    int remaining = 5;
};

} // namespace pndw_videoplayer
