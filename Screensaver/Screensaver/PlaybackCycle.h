#pragma once

// One pass of playback: both media from their start until the user ends the
// run or, at the first loop of the video after 30 minutes, a fresh cycle
// takes over. Touched only by the main thread.

#include <cstdint>
#include <deque>
#include <memory>

#include "FrameInfo.h"
#include "IAudioPlayer.h"
#include "IVideoPlayer.h"

namespace pndw_videoplayer {

struct TickResult {
    bool restart = false;
    bool present = false;
    // Nothing is queued and the video player will give no more frames: until
    // the run ends only input (or a failing audio player) can change anything.
    bool idle = false;
};

class PlaybackCycle {
public:
    // A cycle restarts at the first new loop pulled after this long.
    static constexpr std::uint64_t RestartAfterMs = 1'800'000;

    PlaybackCycle(std::unique_ptr<IVideoPlayer> video, std::unique_ptr<IAudioPlayer> audio);
    // The audio player goes first, then the video player (each waits for its
    // thread), then the queues. Queued frames are not released one by one:
    // the next cycle frees every texture slot.
    ~PlaybackCycle();
    PlaybackCycle(const PlaybackCycle&) = delete;
    PlaybackCycle& operator=(const PlaybackCycle&) = delete;

    // Pulls decoded frames and decides by the wall clock which one is due.
    // present: `current` is to be shown; restart: the cycle is over.
    TickResult Tick();
    // Throws VideoPlayerException or AudioPlayerException when a decode
    // thread has failed.
    void CheckPlayerErrors() const;

    std::deque<FrameInfo>& FillQueue() { return fillQueueIsA ? queueA : queueB; }
    std::deque<FrameInfo>& SpareQueue() { return fillQueueIsA ? queueB : queueA; }

    bool first = true;
    std::deque<FrameInfo> queueA;
    std::deque<FrameInfo> queueB;
    bool fillQueueIsA = true;
    std::int64_t shownTime = 0;   // ns, loop offset included, of the frame on screen
    FrameInfo current;            // the frame on screen
    bool audioStarted = false;
    std::uint64_t startTicks = 0; // ms, when the first frame was presented
    std::uint32_t lastLoop = 0;
    std::unique_ptr<IVideoPlayer> videoPlayer;
    std::unique_ptr<IAudioPlayer> audioPlayer;
};

} // namespace pndw_videoplayer
