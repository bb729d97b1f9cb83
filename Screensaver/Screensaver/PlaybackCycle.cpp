#include "PlaybackCycle.h"

#include "Clock.h"
#include "PlayerExceptions.h"

namespace pndw_videoplayer {

PlaybackCycle::PlaybackCycle(std::unique_ptr<IVideoPlayer> video, std::unique_ptr<IAudioPlayer> audio)
    : videoPlayer(std::move(video)), audioPlayer(std::move(audio)) {}

PlaybackCycle::~PlaybackCycle() {
    audioPlayer.reset();
    videoPlayer.reset();
}

void PlaybackCycle::CheckPlayerErrors() const {
    const auto [videoMessage, videoFailed] = videoPlayer->GetError();
    const auto [audioMessage, audioFailed] = audioPlayer->GetError();
    if (videoFailed) throw VideoPlayerException(videoMessage + audioMessage);
    if (audioFailed) throw AudioPlayerException(audioMessage + videoMessage);
}

TickResult PlaybackCycle::Tick() {
    CheckPlayerErrors();

    for (;;) {
        auto [got, frame] = videoPlayer->NextFrame();
        if (!got) break;
        if (frame.loopCount > lastLoop) {
            lastLoop = frame.loopCount;
            if (GetTicks() - startTicks > RestartAfterMs) return {true, false};
        }
        // After a wrap the video is timed by the sound's length whenever
        // there is sound, so the two stay in step loop after loop.
        const std::int64_t loopLength = audioPlayer->HasDuration() ? audioPlayer->GetDuration() : videoPlayer->GetDuration();
        frame.presentationTime += static_cast<std::int64_t>(frame.loopCount) * loopLength;
        FillQueue().push_back(frame);
    }

    if (!audioStarted) {
        if (!audioPlayer->IsReady()) return {};
        audioStarted = true;
    }
    if (FillQueue().empty()) return {false, false, !videoPlayer->FramesToCome()};

    if (first) {
        videoPlayer->ShowWindows();
        first = false;
        startTicks = GetTicks();
    }
    const std::int64_t now = static_cast<std::int64_t>(GetTicks() - startTicks) * 1'000'000;

    // Newest first: the newest frame that is due is shown, the older ones
    // are skipped, the ones not yet due wait in order for the next tick.
    std::deque<FrameInfo>& fill = FillQueue();
    std::deque<FrameInfo>& spare = SpareQueue();
    while (!fill.empty()) {
        const FrameInfo frame = fill.back();
        fill.pop_back();
        if (now >= frame.presentationTime) {
            current = frame;
            while (!fill.empty()) {
                videoPlayer->ReleaseFrame(fill.back());
                fill.pop_back();
            }
            fillQueueIsA = !fillQueueIsA;
            return {false, true};
        }
        spare.push_front(frame);
    }
    fillQueueIsA = !fillQueueIsA;
    Delay(15);
    return {};
}

} // namespace pndw_videoplayer
