/*
 * Tests the audio player's callback against a ring that a ramp decoder filled and that nothing
 * refills, so every output sample shows which queued sample it was. The fixture builds the player,
 * waits until the decode thread has filled the ring, stops that thread, and then calls the static
 * callback by hand. A scripted audio clock logs every advance, and the fixture's scripted wall
 * clock supplies ticks and fake sleeps. The sync tests set the audio clock, the video time and the
 * frame duration, then check when a callback drops queued audio or queues silence, and by how much
 * the clock moves.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "AudioPlayer.h"
#include "Fakes.h"

namespace {

using namespace playbacktest;
using namespace std::chrono_literals;

// Floats 1, 2, 3, ... so that every sample tells where it came from.
struct RampDecoder : IAudioDecoder {
    float next = 1.0f;
    std::uint64_t framesPerCall = 0; // 0: as many as fit
    DecodeResult Decode(float* buffer, std::uint64_t floats) override {
        // The reported count is framesPerCall when it is set, otherwise half the floats (stereo
        // frames); the loop below still writes every float, so the ramp moves on by the whole
        // buffer either way.
        const std::uint64_t frames = framesPerCall == 0 ? floats / 2 : framesPerCall;
        for (std::uint64_t i = 0; i < floats; ++i) buffer[i] = next++;
        return DecodeResult{false, frames, true};
    }
    std::int64_t GetDuration() const override { return 0; }
};

// An audio clock whose time the test sets; it records every advance.
struct ScriptedAudioClock : IAudioTimestampMaster {
    std::int64_t time = 0;
    // Not owned: it points at the fixture's log, which outlives every player built in a test.
    std::vector<std::uint64_t>* advances;
    explicit ScriptedAudioClock(std::vector<std::uint64_t>* log) : advances(log) {}
    std::int64_t GetTime() const override { return time; }
    void Advance(std::uint64_t frames) override { advances->push_back(frames); }
};

class AudioSync : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The dummy driver lets SDL open an audio device with no sound hardware, so the tests run
        // headless.
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    // A player whose ring the decode thread has filled with the ramp and then
    // left alone: the callbacks below meet a ring that nothing refills.
    void MakeFrozenPlayer(std::uint64_t samples, std::uint64_t count, RampDecoder* decoder = nullptr) {
        // A decoder passed in is adopted by the unique_ptr, so the caller must not delete it.
        auto d = decoder != nullptr ? std::unique_ptr<RampDecoder>(decoder) : std::make_unique<RampDecoder>();
        auto c = std::make_unique<ScriptedAudioClock>(&advances);
        auto t = std::make_unique<ThreadControl>();
        // These raw pointers stay valid only while the player owns the clock and thread control; a
        // player reset leaves them dangling until the next MakeFrozenPlayer.
        clock = c.get();
        control = t.get();
        player = std::make_unique<AudioPlayer>(std::move(d), samples, count, std::move(c), std::move(t), true);
        capacity = static_cast<std::uint32_t>(samples * count);
        player->StartThread();
        // The ring is full at one float short of its capacity (16 x 4 gives 63 of 64); the wait
        // polls in real time for up to about 5 s.
        for (int i = 0; i < 5000 && player->QueuedFloats() < capacity - 1; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(player->QueuedFloats(), capacity - 1);
        // With the decode thread finished, only callbacks change the ring, which makes every
        // queued count exact.
        player->RequestStop();
        ASSERT_TRUE(control->WaitForFinish());
    }

    std::vector<float> Callback(std::size_t frames) {
        // The -1 fill shows any float the callback leaves unwritten.
        std::vector<float> out(frames * 2, -1.0f);
        // The length is in bytes: two channels of 4-byte floats, so 40 frames are 320 bytes.
        AudioPlayer::AudioCallback(player.get(), reinterpret_cast<Uint8*>(out.data()), static_cast<int>(frames * 8));
        return out;
    }

    // Being a member, it installs the scripted clock source for the whole life of each test,
    // including the Sleeps log read by the start test.
    ScriptedClock wallClock;
    std::vector<std::uint64_t> advances;
    ScriptedAudioClock* clock = nullptr;
    ThreadControl* control = nullptr;
    std::unique_ptr<AudioPlayer> player;
    std::uint32_t capacity = 0;
};

TEST_F(AudioSync, FirstCallbackPlaysWhatIsQueuedAndNeverSyncs) {
    MakeFrozenPlayer(16, 4); // 64 floats, 63 queued: 1 .. 63
    wallClock.Set(4321);
    // Far off the picture: the first callback still neither drops nor inserts.
    player->SetVideoTime(5'000'000'000);
    player->SetVideoFrameDuration(40'000'000);
    EXPECT_FALSE(player->IsReady());
    const std::vector<float> out = Callback(40);
    std::vector<float> expected;
    for (int v = 1; v <= 62; ++v) expected.push_back(static_cast<float>(v));
    expected.push_back(63.0f); // the last left sample plays on both channels
    expected.push_back(63.0f);
    expected.resize(80, 0.0f); // then silence
    EXPECT_EQ(out, expected);
    // 40 frames are asked for but only 31.5 are queued; the clock still advances by the whole
    // request.
    EXPECT_EQ(advances, std::vector<std::uint64_t>{40});
    EXPECT_TRUE(player->IsReady());
    // The start ticks come from the wall clock at the first callback.
    EXPECT_EQ(player->GetStartTicks(), 4321u);
    EXPECT_EQ(player->BehindCount(), 0);

    // An empty ring gives silence; the clock still advances by the whole buffer.
    EXPECT_EQ(Callback(10), std::vector<float>(20, 0.0f));
    EXPECT_EQ(advances, (std::vector<std::uint64_t>{40, 10}));
}

struct SyncCase {
    const char* name;
    std::int64_t clockNs, videoNs, frameNs; // audio clock, frame on screen, its duration
    std::size_t callbackFrames;
    std::uint64_t dropped, inserted;         // at the 50th late (early) callback
};

TEST_F(AudioSync, FiftiethLateOrEarlyCallbackActs) {
    // The first case follows the arithmetic of the checks below: with 100-frame callbacks and 150
    // frames dropped, the clock advances 250 and the ring loses 500 floats. In the fifth case the
    // inserted silence is capped at 99 for a 100-frame callback.
    const SyncCase cases[] = {
        {"50 ms behind: 150 frames dropped", 1'000'000'000, 1'050'000'000, 33'000'000, 100, 150, 0},
        {"41 ms behind", 1'000'000'000, 1'041'000'000, 33'000'000, 100, 123, 0},
        {"40 ms behind: in step", 1'000'000'000, 1'040'000'000, 33'000'000, 100, 0, 0},
        {"30 ms past a 33 ms frame: 359 frames of silence", 1'063'000'000, 1'000'000'000, 33'000'000, 400, 0, 359},
        {"silence is at most one frame short of the buffer", 1'063'000'000, 1'000'000'000, 33'000'000, 100, 0, 99},
        {"10 ms past the frame: in step", 1'043'000'000, 1'000'000'000, 33'000'000, 400, 0, 0},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        advances.clear();
        MakeFrozenPlayer(4096, 16); // 65535 floats queued
        Callback(c.callbackFrames);  // the first one, never synced
        clock->time = c.clockNs;
        player->SetVideoTime(c.videoNs);
        player->SetVideoFrameDuration(c.frameNs);
        // One unsynced callback plus SyncPatience − 1 late ones must leave exactly 50 advances,
        // each the plain buffer size, so nothing acts before the 50th late callback.
        for (int n = 1; n < AudioPlayer::SyncPatience; ++n) Callback(c.callbackFrames);
        ASSERT_EQ(advances.size(), 50u);
        for (const std::uint64_t a : advances) EXPECT_EQ(a, c.callbackFrames);

        const std::uint32_t queuedBefore = player->QueuedFloats();
        const std::vector<float> out = Callback(c.callbackFrames);
        // The clock moves by the ring frames used, played plus dropped, less the silence queued:
        // 400 frames with 359 inserted advance it by 41.
        EXPECT_EQ(advances.back(), c.callbackFrames - c.inserted + c.dropped);
        // Inserted silence goes into the ring, so the ring shrinks by less than the callback
        // played.
        EXPECT_EQ(player->QueuedFloats(), queuedBefore - 2 * c.callbackFrames - 2 * c.dropped + 2 * c.inserted);
        EXPECT_EQ(player->BehindCount(), 0);
        EXPECT_EQ(player->AheadCount(), 0);
        // Dropped audio is skipped: the next sample follows the gap.
        const float nextExpected = out.back() + 1.0f + 2.0f * static_cast<float>(c.dropped);
        const std::vector<float> after = Callback(1);
        EXPECT_EQ(after[0], nextExpected);
        player.reset();
    }
}

TEST_F(AudioSync, SilenceGoesBehindTheAudioAlreadyQueued) {
    MakeFrozenPlayer(4096, 16);
    Callback(400);
    clock->time = 1'063'000'000;
    player->SetVideoTime(1'000'000'000);
    player->SetVideoFrameDuration(33'000'000);
    for (int n = 0; n < AudioPlayer::SyncPatience; ++n) Callback(400);
    // Everything queued plays first, ramp without a gap, then 359 silent frames.
    const std::uint32_t queued = player->QueuedFloats();
    const std::vector<float> rest = Callback(queued / 2 + 10);
    const std::size_t audioFloats = queued - 2 * 359;
    for (std::size_t i = 1; i < audioFloats; ++i) ASSERT_EQ(rest[i], rest[i - 1] + 1.0f) << i;
    for (std::size_t i = audioFloats; i < rest.size(); ++i) ASSERT_EQ(rest[i], 0.0f) << i;
}

TEST_F(AudioSync, CountsAreKeptAcrossCallbacksInStep) {
    MakeFrozenPlayer(4096, 16);
    Callback(10);
    clock->time = 1'000'000'000;
    player->SetVideoFrameDuration(33'000'000);
    auto callbacks = [&](std::int64_t videoNs, int n) {
        player->SetVideoTime(videoNs);
        for (int i = 0; i < n; ++i) Callback(10);
    };
    // In-step callbacks leave the behind count as it is: 25 + 24 late callbacks make 49, and the
    // 50th, further on, acts.
    callbacks(1'050'000'000, 25); // behind
    callbacks(1'000'000'000, 10); // in step
    callbacks(1'050'000'000, 24); // behind
    EXPECT_EQ(player->BehindCount(), 49);
    EXPECT_EQ(advances.back(), 10u);
    callbacks(1'050'000'000, 1);
    EXPECT_EQ(player->BehindCount(), 0);
    // The acting callback adds the 150 dropped frames (50 ms behind) to its own 10.
    EXPECT_EQ(advances.back(), 10u + 150u);
}

TEST_F(AudioSync, NoSyncWithoutItsConditions) {
    struct Case {
        const char* name;
        bool sync, setTime, setDuration;
    } cases[] = {
        {"sync off", false, true, true},
        {"video time never set", true, false, true},
        {"frame duration never set", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        advances.clear();
        MakeFrozenPlayer(4096, 16);
        player->SetSyncToVideo(c.sync);
        if (c.setTime) player->SetVideoTime(2'000'000'000);
        if (c.setDuration) player->SetVideoFrameDuration(33'000'000);
        // Far more callbacks than SyncPatience; with video 2 s ahead of the clock, any sync would
        // show as a larger advance.
        for (int n = 0; n < 120; ++n) Callback(10);
        EXPECT_EQ(player->BehindCount(), 0);
        for (const std::uint64_t a : advances) ASSERT_EQ(a, 10u);
        player.reset();
    }
}

// The decode thread gets half a second before the device is unpaused; a stop
// asked for meanwhile ends the start at the next look, the device paused.
TEST_F(AudioSync, StartHearsAStopDuringItsHalfSecond) {
    struct Case {
        const char* name;
        int stopAtLook; // -1: never
        bool started;
        std::uint64_t sleptMs;
    } cases[] = {
        {"no stop", -1, true, 500},
        {"stop already asked", 0, false, 0},
        {"stop after 60 ms", 3, false, 60},
        {"stop at the last look", 25, false, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClock::Sleeps().clear();
        AudioPlayer audio(std::make_unique<RampDecoder>(), 64, 4, std::make_unique<ScriptedAudioClock>(&advances),
                          std::make_unique<ThreadControl>(), false);
        int looks = 0;
        // looks counts calls of the stop predicate; returning true on look c.stopAtLook simulates
        // a stop asked at that point.
        EXPECT_EQ(audio.Start([&] { return looks++ == c.stopAtLook; }), c.started);
        std::uint64_t slept = 0;
        // The sleeps go through the scripted wall clock, so no real time passes; the totals imply
        // the same step per look, with 3 looks at 60 ms and 25 at the full 500 ms.
        for (const std::uint32_t ms : ScriptedClock::Sleeps()) {
            EXPECT_LE(ms, AudioPlayer::StopCheckMs);
            slept += ms;
        }
        EXPECT_EQ(slept, c.sleptMs);
        if (c.started) {
            // Unpausing happens apart from Start, so this polls in real time for IsReady.
            for (int i = 0; i < 5000 && !audio.IsReady(); ++i) std::this_thread::sleep_for(1ms);
            EXPECT_TRUE(audio.IsReady()) << "the device was not unpaused";
        }
    }
}

TEST(AudioTimestampMaster, AdvancesByTheFramesAndCorrectsOncePerCall) {
    struct Step {
        std::uint64_t frames;
        std::int64_t nowAfter; // GetTime after the next advance
    };
    AudioTimestampMaster clock(1'000);
    EXPECT_EQ(clock.GetTime(), 1'000);
    // 20833 ns is 1/48000 s truncated, which loses a third of a ns per frame, about 333 ns per
    // 1000 frames. GetTime lags one Advance behind, and at most one 333 ns correction is applied
    // per call, however many thousands have piled up.
    const Step steps[] = {
        {500, 1'000},                                 // now = the start; next = +500 frames
        {500, 1'000 + 500 * 20833},                   // count 1000: not more than 1000
        {500, 1'000 + 1000 * 20833},                  // count 1500: +333 on next
        {2048, 1'000 + 1500 * 20833 + 333},           // count 2548: +333 once, 1548 left
        {2048, 1'000 + 3548 * 20833 + 666},
    };
    for (const Step& s : steps) {
        clock.Advance(s.frames);
        EXPECT_EQ(clock.GetTime(), s.nowAfter);
    }
}

TEST(BlankAudioDecoder, GivesSilenceOfTheWholeBuffer) {
    BlankAudioDecoder decoder;
    std::vector<float> buffer(2048, 1.0f);
    const DecodeResult result = decoder.Decode(buffer.data(), buffer.size());
    // 2048 floats are 1024 stereo frames, all set to zero.
    EXPECT_EQ(result.count, 1024u);
    EXPECT_FALSE(result.looped);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(buffer, std::vector<float>(2048, 0.0f));
    EXPECT_EQ(decoder.GetDuration(), 0);
}

} // namespace
