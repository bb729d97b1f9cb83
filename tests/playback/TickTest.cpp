/*
 * Tests PlaybackCycle::Tick against fake video and audio players and a scripted clock. The tests
 * check which queued frame is presented, which are released, what stays queued, when the loop
 * sleeps or may go idle, how loops are timed, when a long run asks for a restart, and how player
 * failures become exceptions. Most tests set the clock, queue frames on the fake video player,
 * call Tick once, then check the TickResult together with what the fakes recorded. Several write
 * the cycle's fields (first, audioStarted, startTicks) directly, to start from a cycle that has
 * already presented.
 */
#include <gtest/gtest.h>

#include <memory>

#include "BlankVideoPlayer.h"
#include "Fakes.h"
#include "PlaybackCycle.h"
#include "PlayerExceptions.h"

namespace {

using namespace playbacktest;

// Gives both fakes to the cycle, which owns them, and keeps raw pointers so tests can script them
// and read what the cycle did to them; the pointers stay valid as long as cycle lives.
struct CycleFixture {
    ScriptedClock clock;
    FakeVideoPlayer* video = nullptr;
    FakeAudioPlayer* audio = nullptr;
    std::unique_ptr<PlaybackCycle> cycle;

    CycleFixture() {
        auto v = std::make_unique<FakeVideoPlayer>();
        auto a = std::make_unique<FakeAudioPlayer>();
        video = v.get();
        audio = a.get();
        cycle = std::make_unique<PlaybackCycle>(std::move(v), std::move(a));
    }

    // Presentation times of the frames in the cycle's fill queue, in whole milliseconds by integer
    // division: 40,000,001 ns reads as 40.
    std::vector<std::int64_t> QueuedMs() {
        std::vector<std::int64_t> times;
        for (const FrameInfo& frame : cycle->FillQueue()) times.push_back(frame.presentationTime / 1'000'000);
        return times;
    }
};

// One tick after the first frame has set the cycle's start: frames queued by
// the decoder, the clock at `nowMs` after the start.
struct TickCase {
    const char* name;
    std::vector<FrameInfo> frames;
    bool audioReady;
    std::uint64_t nowMs;
    bool present;
    // Checked only when present is true.
    std::uint32_t currentSlot;
    // Texture slots the cycle gave back to the fake video player during the tick, in order.
    std::vector<std::uint32_t> released;
    std::vector<std::int64_t> leftMs; // the fill queue after the tick, oldest first
    // Sleep lengths in ms recorded by the scripted clock during the tick.
    std::vector<std::uint32_t> sleeps;
};

// With frames at 0, 40 and 80 ms and now at 50, the frame at 40 (slot 1) is presented, the frame
// at 0 (slot 0) is released, and 80 stays queued. A frame one nanosecond past now is not due, so
// the frame at 0 is presented instead and nothing is released.
TEST(Tick, SchedulesTheNewestDueFrame) {
    const TickCase cases[] = {
        {"a frame due exactly now", {Frame(0, 0), Frame(40, 1)}, true, 40, true, 1, {0}, {}, {}},
        {"three queued, two due", {Frame(0, 0), Frame(40, 1), Frame(80, 2)}, true, 50, true, 1, {0}, {80}, {}},
        {"one ns short of due", {Frame(0, 0), FrameInfo{40'000'001, 0, 40'000'000, 1}}, true, 40, true, 0, {}, {40}, {}},
        {"nothing queued", {}, true, 100, false, 0, {}, {}, {}},
        {"audio not started", {Frame(0, 0), Frame(40, 1)}, false, 100, false, 0, {}, {0, 40}, {}},
        {"none due: all wait in order, 15 ms sleep", {FrameInfo{5'000'000, 0, 40'000'000, 0}, Frame(40, 1)}, true, 4, false, 0, {},
         {5, 40}, {15}},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        CycleFixture f;
        f.audio->ready = c.audioReady;
        // The cycle's start is set by its first presentation; start it at 1000 ms
        // with a frame of its own so that `now` is measured from there.
        f.clock.Set(1000);
        // Pretends the first presentation already happened at 1000 ms; audioStarted follows the
        // case, so an unready audio player keeps every frame queued.
        f.cycle->first = false;
        f.cycle->audioStarted = c.audioReady;
        f.cycle->startTicks = 1000;
        f.clock.Set(1000 + c.nowMs);
        // Sleeps() is reached through the class rather than the fixture's clock, so it is cleared
        // for each case to leave only this tick's sleeps.
        ScriptedClock::Sleeps().clear();
        for (const FrameInfo& frame : c.frames) f.video->pending.push_back(frame);

        const TickResult result = f.cycle->Tick();
        EXPECT_FALSE(result.restart);
        EXPECT_EQ(result.present, c.present);
        if (c.present) {
            EXPECT_EQ(f.cycle->current.textureSlot, c.currentSlot);
        }
        EXPECT_EQ(f.video->released, c.released);
        EXPECT_EQ(f.QueuedMs(), c.leftMs);
        EXPECT_TRUE(f.cycle->SpareQueue().empty());
        EXPECT_EQ(ScriptedClock::Sleeps(), c.sleeps);
    }
}

TEST(Tick, FirstPresentationShowsTheWindowsAndStartsTheClock) {
    CycleFixture f;
    f.audio->ready = false;
    f.clock.Set(7000);
    f.video->pending = {Frame(0, 0), Frame(40, 1)};
    EXPECT_FALSE(f.cycle->Tick().present); // the device has not called back yet
    EXPECT_EQ(f.video->shown, 0);
    f.audio->ready = true;
    f.clock.Set(7500);
    const TickResult result = f.cycle->Tick();
    EXPECT_TRUE(result.present);
    EXPECT_EQ(f.cycle->current.textureSlot, 0u); // now = 0: only the frame at 0 is due
    EXPECT_EQ(f.video->shown, 1);
    // startTicks is the clock at the first presentation (7500), not at the first Tick (7000).
    EXPECT_EQ(f.cycle->startTicks, 7500u);
    EXPECT_FALSE(f.cycle->first);
    f.clock.Set(7540);
    EXPECT_TRUE(f.cycle->Tick().present);
    EXPECT_EQ(f.cycle->current.textureSlot, 1u);
    // The windows are shown once, on the first presentation only.
    EXPECT_EQ(f.video->shown, 1);
}

// 10 s of video at 25 frames a second, 12 s of audio: after the wrap the
// video follows the sound's length.
TEST(Tick, LoopsAreTimedByTheAudioLengthWhenThereIsAudio) {
    struct Case {
        std::int64_t audioNs;
        std::int64_t expectedLoopStartMs;
    } cases[] = {{12'000'000'000, 12000}, {0, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audioNs);
        CycleFixture f;
        f.audio->duration = c.audioNs;
        f.video->duration = 10'000'000'000;
        f.video->pending = {Frame(0, 0)};
        ASSERT_TRUE(f.cycle->Tick().present);
        // Slot 2 is frame 0 of loop 1. Once queued, its time becomes the loop's start: the audio
        // length (12,000 ms) when there is audio, else the video duration (10,000 ms).
        f.video->pending = {Frame(9960, 1), Frame(0, 2, 1)};
        f.clock.Advance(9960);
        ASSERT_TRUE(f.cycle->Tick().present);
        EXPECT_EQ(f.cycle->current.textureSlot, 1u);
        EXPECT_EQ(f.QueuedMs(), std::vector<std::int64_t>{c.expectedLoopStartMs});

        // One ms before that loop start, the loop-1 frame is not yet due.
        f.clock.Set(f.cycle->startTicks + c.expectedLoopStartMs - 1);
        EXPECT_FALSE(f.cycle->Tick().present) << "the last frame stays on screen";
        f.clock.Set(f.cycle->startTicks + c.expectedLoopStartMs);
        EXPECT_TRUE(f.cycle->Tick().present);
        EXPECT_EQ(f.cycle->current.textureSlot, 2u);
        EXPECT_EQ(f.cycle->current.presentationTime, c.expectedLoopStartMs * 1'000'000);
    }
}

TEST(Tick, RestartsOnlyAtTheFirstLoopAfterThirtyMinutes) {
    CycleFixture f;
    f.video->duration = 10'000'000'000;
    f.clock.Set(500);
    f.video->pending = {Frame(0, 0)};
    ASSERT_TRUE(f.cycle->Tick().present);
    ASSERT_EQ(f.cycle->startTicks, 500u);

    // Loop 180 begins exactly at 30 minutes: not more than 1,800,000 ms yet.
    f.clock.Set(500 + 1'800'000);
    f.video->pending = {Frame(0, 1, 180)};
    EXPECT_FALSE(f.cycle->Tick().restart);
    // Past the 30 minutes, frames of the same loop go on playing.
    f.clock.Set(500 + 1'805'000);
    f.video->pending = {Frame(5000, 2, 180)};
    EXPECT_FALSE(f.cycle->Tick().restart);
    // The next loop restarts; its frame is dropped, nothing is presented.
    f.clock.Set(500 + 1'810'000);
    // Two frames of loop 181 are queued; only the first is pulled before the restart is reported.
    f.video->pending = {Frame(0, 0, 181), Frame(40, 1, 181)};
    const TickResult result = f.cycle->Tick();
    EXPECT_TRUE(result.restart);
    EXPECT_FALSE(result.present);
    EXPECT_EQ(f.cycle->lastLoop, 181u);
    EXPECT_EQ(f.video->pending.size(), 1u) << "pulling stops at the restart";
}

TEST(Tick, BlackFramesNeverRestart) {
    ScriptedClock clock;
    // One texture set for the blank player.
    auto renderer = std::make_shared<FakeRenderer>(1);
    auto audio = std::make_unique<FakeAudioPlayer>();
    PlaybackCycle cycle(std::make_unique<BlankVideoPlayer>(renderer), std::move(audio));
    int presented = 0;
    std::uint64_t firstIdleMs = 0;
    // Ticks once a second for an hour of clock time, well past the 30-minute restart point.
    for (std::uint64_t ms = 0; ms <= 3'600'000; ms += 1000) {
        clock.Set(ms);
        const TickResult result = cycle.Tick();
        ASSERT_FALSE(result.restart) << ms;
        if (result.present) ++presented;
        // firstIdleMs stays 0 until the first idle tick; from then on every tick must be idle.
        if (result.idle && firstIdleMs == 0) firstIdleMs = ms;
        if (firstIdleMs != 0) {
            ASSERT_TRUE(result.idle) << ms << ": idle for good once the last black frame is shown";
        }
    }
    EXPECT_EQ(presented, 5); // five black frames, one second apart, then nothing more
    EXPECT_EQ(firstIdleMs, 5000u);
}

// The loop may wait for input only when no frame can come; a real video
// player with nothing queued is pulled again at once, as its stall rules
// (counted in empty pulls) expect.
TEST(Tick, IdleOnlyWhenNoFrameCanCome) {
    struct Case {
        const char* name;
        // Tells the fake video player whether more frames can still be decoded.
        bool framesToCome;
        std::vector<FrameInfo> frames;
        bool audioReady;
        bool idle;
    } cases[] = {
        {"video player, nothing queued", true, {}, true, false},
        {"video player, a frame not yet due", true, {Frame(500, 0)}, true, false},
        {"no more frames, nothing queued", false, {}, true, true},
        {"no more frames, one still waiting", false, {Frame(500, 0)}, true, false},
        {"no more frames, audio not started", false, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CycleFixture f;
        // Starts from a cycle past its first presentation, so only the queue, audio and
        // framesToCome decide idle; at 100 ms a frame at 500 ms is not due.
        f.cycle->first = false;
        f.cycle->audioStarted = c.audioReady;
        f.audio->ready = c.audioReady;
        f.clock.Set(100);
        f.video->framesToCome = c.framesToCome;
        for (const FrameInfo& frame : c.frames) f.video->pending.push_back(frame);
        const TickResult result = f.cycle->Tick();
        EXPECT_FALSE(result.present);
        EXPECT_EQ(result.idle, c.idle);
    }
}

// When both players fail, the video exception is thrown and carries both messages, video's first
// ("VA"); with neither failed, Tick throws nothing.
TEST(Tick, FailedPlayersAreReportedWithBothMessages) {
    struct Case {
        bool videoFailed, audioFailed;
        const char* expected; // "video", "audio" or nullptr
        const char* message;
    } cases[] = {
        {true, false, "video", "V"},
        {false, true, "audio", "A"},
        {true, true, "video", "VA"},
        {false, false, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.videoFailed << c.audioFailed);
        CycleFixture f;
        // The error is the message and the failed flag.
        if (c.videoFailed) f.video->error = {"V", true};
        if (c.audioFailed) f.audio->error = {"A", true};
        f.video->pending = {Frame(0, 0)};
        if (c.expected == nullptr) {
            EXPECT_NO_THROW(f.cycle->Tick());
        } else if (std::string(c.expected) == "video") {
            try {
                f.cycle->Tick();
                ADD_FAILURE() << "no exception";
            } catch (const VideoPlayerException& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        } else {
            try {
                f.cycle->Tick();
                ADD_FAILURE() << "no exception";
            } catch (const AudioPlayerException& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

} // namespace
