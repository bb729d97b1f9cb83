#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Fakes.h"
#include "PlayerExceptions.h"
#include "VideoPlayer.h"

namespace {

using namespace playbacktest;
using namespace std::chrono_literals;

struct PlayerFixture {
    std::shared_ptr<FakeRenderer> renderer;
    FakeDecoder* decoder = nullptr;
    std::unique_ptr<VideoPlayer> player;

    PlayerFixture(std::uint64_t frameBufferCount, std::uint32_t textureSets, int frameCount = 10) {
        renderer = std::make_shared<FakeRenderer>(textureSets);
        auto d = std::make_unique<FakeDecoder>();
        d->frameCount = frameCount;
        decoder = d.get();
        player = std::make_unique<VideoPlayer>(std::move(d), renderer, frameBufferCount, std::make_unique<ThreadControl>());
    }

    // Pulls until a frame comes (the decode thread runs on its own; a thread
    // that slept through its wake-up is woken by the empty pulls).
    FrameInfo Pull() {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            const auto [got, frame] = player->NextFrame();
            if (got) return frame;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "no frame";
        return FrameInfo{};
    }

    std::size_t Uploads() {
        player->DrawBlackFrame(); // takes the player lock: the decode thread is not inside the renderer
        return renderer->uploadedFirstBytes.size();
    }
};

// How many pictures are decoded ahead before the decode thread has to wait:
// the ring keeps one place empty, and the frame after those waits uploaded.
TEST(VideoPlayerRing, DecodesAheadAsFarAsTheRingAndTexturesAllow) {
    struct Case {
        std::uint64_t frameBufferCount;
        std::uint32_t textureSets;
        std::size_t uploadsBeforeWaiting;
    } cases[] = {
        {3, 10, 3}, // two frames wait in the ring, the third is uploaded and waits for a place
        {1, 10, 2}, // a ring of one still holds one frame, one at a time
        {0, 10, 2},
        {3, 1, 1},  // one texture set: the decoder waits for it to be drawn
        {5, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames " << c.frameBufferCount << " sets " << c.textureSets);
        PlayerFixture f(c.frameBufferCount, c.textureSets);
        f.player->Start();
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(f.Uploads(), c.uploadsBeforeWaiting);
        // Every pulled and presented frame makes room for the next, in order.
        for (std::int64_t n = 0; n < 15; ++n) {
            const FrameInfo frame = f.Pull();
            EXPECT_EQ(frame.presentationTime, (n % 10) * 40'000'000);
            EXPECT_EQ(frame.loopCount, static_cast<std::uint32_t>(n / 10));
            EXPECT_EQ(frame.duration, 40'000'000);
            f.player->PresentFrame(frame);
        }
        EXPECT_EQ(f.renderer->drawn.size(), 15u);
    }
}

TEST(VideoPlayerRing, ReleasedFramesFreeTheirSlots) {
    PlayerFixture f(3, 3);
    f.player->Start();
    std::vector<std::uint32_t> slots;
    for (int n = 0; n < 9; ++n) {
        const FrameInfo frame = f.Pull();
        slots.push_back(frame.textureSlot);
        f.player->ReleaseFrame(frame);
    }
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    EXPECT_TRUE(f.renderer->drawn.empty());
}

TEST(VideoPlayerRing, StopWhileTheDecoderWaits) {
    struct Case {
        std::uint64_t frameBufferCount;
        std::uint32_t textureSets; // 10: waits for a ring place; 1: waits for a texture set
    } cases[] = {{3, 10}, {3, 1}};
    for (const Case& c : cases) {
        PlayerFixture f(c.frameBufferCount, c.textureSets);
        f.player->Start();
        std::this_thread::sleep_for(100ms);
        f.player->RequestStop();
        const auto before = std::chrono::steady_clock::now();
        f.player.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    }
}

TEST(VideoPlayerRing, NeverStartedPlayerIsDestroyedAtOnce) {
    PlayerFixture f(3, 3);
    const auto before = std::chrono::steady_clock::now();
    f.player.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
}

// A decode thread that never delivers (no texture set ever frees up): after
// 3000 series of 3000 empty pulls the player gives up on it.
TEST(VideoPlayerStall, ThreadThatDoesNotAnswerIsReported) {
    PlayerFixture f(3, 1);
    f.renderer->freeFlags[0] = false; // nothing can be uploaded
    f.player->Start();
    const std::int64_t pullsPerSeries = VideoPlayer::EmptyPullLimit + 1;
    const std::int64_t lastQuietPull = pullsPerSeries * VideoPlayer::EmptyPullLimit + VideoPlayer::EmptyPullLimit;
    for (std::int64_t pull = 1; pull <= lastQuietPull; ++pull) {
        const auto [got, frame] = f.player->NextFrame();
        ASSERT_FALSE(got) << pull;
    }
    try {
        f.player->NextFrame();
        FAIL() << "no exception";
    } catch (const VideoPlayerException& e) {
        EXPECT_STREQ(e.what(), "video thread is either crashed or not responding");
    }
}

TEST(VideoPlayerStall, AFrameResetsTheEmptyPullCount) {
    PlayerFixture f(3, 1);
    f.renderer->freeFlags[0] = false;
    f.player->Start();
    for (int pull = 0; pull < VideoPlayer::EmptyPullLimit * 2000; ++pull) ASSERT_FALSE(f.player->NextFrame().first);
    f.player->ReleaseFrame(FrameInfo{}); // slot 0 free; releasing wakes nobody, the empty pulls do
    f.Pull();
    // The count starts again: as many empty pulls as before raise nothing.
    for (int pull = 0; pull < VideoPlayer::EmptyPullLimit * 2000; ++pull) ASSERT_FALSE(f.player->NextFrame().first);
}

// Failed frames are dropped; only failures with no frame decoded between
// them count, and the 52nd of those ends the decode thread. A bad frame that
// every loop comes back to never does.
TEST(VideoPlayerFailures, OnlyFailuresInARowEndTheThread) {
    const auto failing = [](int first, int last) {
        std::map<int, std::string> frames;
        for (int n = first; n <= last; ++n) frames[n] = "bad";
        return frames;
    };
    constexpr std::uint32_t loops = 61;
    struct Case {
        const char* name;
        int frameCount;
        bool failAlways;
        std::map<int, std::string> failAt;
        bool ends;
        int goodFrames; // frames that reach the ring before the thread ends, or before loop 61
        const char* message;
    } cases[] = {
        {"every frame fails", 10, true, {}, true, 0, "Error in Decode Video Thread: failed to decode frame"},
        {"52 bad frames in a row", 60, false, failing(3, 54), true, 3, "Error in Decode Video Thread: bad"},
        {"51 bad frames in a row on every pass", 60, false, failing(3, 53), false, 61 * 9 + 1, ""},
        {"one bad frame on every pass", 10, false, {{3, "bad"}}, false, 61 * 9 + 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f(3, 3, c.frameCount);
        f.decoder->failAlways = c.failAlways;
        f.decoder->failAt = c.failAt;
        f.player->Start();
        int good = 0;
        bool ended = false;
        std::uint32_t loop = 0;
        while (!ended && loop < loops) {
            try {
                const auto [got, frame] = f.player->NextFrame();
                if (got) {
                    ++good;
                    loop = frame.loopCount;
                    EXPECT_EQ(c.failAt.count(static_cast<int>(frame.presentationTime / 40'000'000)), 0u)
                        << "a failed frame is dropped";
                    f.player->ReleaseFrame(frame);
                } else {
                    std::this_thread::yield();
                }
            } catch (const VideoPlayerException& e) {
                EXPECT_STREQ(e.what(), "video thread finished prematurely");
                ended = true;
            }
        }
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(good, c.goodFrames);
        const auto [message, failed] = f.player->GetError();
        EXPECT_EQ(failed, c.ends);
        EXPECT_EQ(message, c.message);
        if (c.ends) {
            EXPECT_EQ(f.decoder->failures, 52);
        }
    }
}

// An ended decode thread is found by the 3001st empty pull in a row.
TEST(VideoPlayerStall, EndedThreadIsFoundAfterThreeThousandEmptyPulls) {
    PlayerFixture f(3, 3);
    f.decoder->failAlways = true;
    f.player->Start();
    while (!f.player->GetError().second) std::this_thread::sleep_for(1ms);
    for (int pull = 1; pull <= VideoPlayer::EmptyPullLimit; ++pull) ASSERT_FALSE(f.player->NextFrame().first) << pull;
    EXPECT_THROW(f.player->NextFrame(), VideoPlayerException);
}

} // namespace
