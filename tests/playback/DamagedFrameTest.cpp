// A clip with one damaged frame, as a screen saver meets it after a copy cut
// short or a bad sector: every pass over the file drops that frame and plays
// the others, however many passes there are. Only a file none of whose frames
// can be played ends the decode thread. The VP8 frames are real ones, read
// by the real decoder; the clip is short, so loops go by fast, and the test
// judges by the loop count of the frames that come out.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "PlayerExceptions.h"
#include "VPXDecoder.h"
#include "VideoPlayer.h"

#include "IvfBytes.h"
#include "Vp8Clip.h"

namespace {

namespace fs = std::filesystem;
using namespace playbacktest;
using namespace std::chrono_literals;
using namespace vp8clip;

constexpr unsigned kWidth = 32;
constexpr unsigned kHeight = 24;
constexpr std::int64_t kFrameNs = 40'000'000; // 25 frames a second
constexpr std::uint32_t kLoops = 61;

struct Outcome {
    std::uint32_t loops = 0;         // loop count of the last frame that came out
    std::set<std::int64_t> thisPass; // presentation times of the frames of that loop so far
    std::set<std::int64_t> lastPass; // those of the last whole loop before it
    bool ended = false;              // the decode thread gave up
    std::string message;
};

// Pulls (and releases) frames until one of loop `loops` comes out or the
// decode thread ends.
Outcome Play(const std::string& path, std::uint32_t loops) {
    auto renderer = std::make_shared<FakeRenderer>(3);
    renderer->pictureWidth = kWidth;
    renderer->pictureHeight = kHeight;
    VideoPlayer player(std::make_unique<VPXDecoder>(path), renderer, 3, std::make_unique<ThreadControl>());
    player.Start();
    Outcome outcome;
    // Only a guard against a hang: the frames come as fast as they decode.
    const auto giveUp = std::chrono::steady_clock::now() + 300s;
    while (outcome.loops < loops && std::chrono::steady_clock::now() < giveUp) {
        try {
            const auto [got, frame] = player.NextFrame();
            if (!got) {
                std::this_thread::yield();
                continue;
            }
            if (frame.loopCount != outcome.loops) outcome.lastPass = std::exchange(outcome.thisPass, {});
            outcome.loops = frame.loopCount;
            outcome.thisPass.insert(frame.presentationTime);
            player.ReleaseFrame(frame);
        } catch (const VideoPlayerException&) {
            outcome.ended = true;
            outcome.message = player.GetError().first;
            break;
        }
    }
    return outcome;
}

class DamagedFrame : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "damaged_frame_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& bytes) {
        const fs::path path = dir / "clip.ivf";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path.string();
    }
    fs::path dir;
};

TEST_F(DamagedFrame, ClipPlaysOnLoopAfterLoop) {
    // Four key frames, so that each frame stands on its own.
    const std::vector<std::string> frames = EncodeVp8(kWidth, kHeight, 4, 1);
    const std::string whole = IvfFile(kWidth, kHeight, frames);

    std::vector<std::string> empty = frames;
    empty[2].clear();
    std::vector<std::string> otherSize = frames;
    otherSize[1] = WithKeyFrameSize(frames[1], 64, 48);
    otherSize[2] = WithKeyFrameSize(frames[2], 64, 48);
    // Frame 2's size field claims more than the rest of the file holds.
    std::string pastTheEnd = whole;
    const std::size_t frame2 = 32 + 2 * 12 + frames[0].size() + frames[1].size();
    pastTheEnd.replace(frame2, 4, ivfbytes::Le32(static_cast<std::uint32_t>(whole.size())));

    struct Case {
        const char* name;
        std::string bytes;
        std::set<std::int64_t> played; // frames of every pass
    } cases[] = {
        {"undamaged", whole, {0, kFrameNs, 2 * kFrameNs, 3 * kFrameNs}},
        {"last frame cut short", whole.substr(0, whole.size() - frames[3].size() / 2), {0, kFrameNs, 2 * kFrameNs}},
        {"frame of length 0", IvfFile(kWidth, kHeight, empty), {0, kFrameNs, 3 * kFrameNs}},
        {"size field running past the end", pastTheEnd, {0, kFrameNs}},
        {"two key frames of another size in a row", IvfFile(kWidth, kHeight, otherSize), {0, 3 * kFrameNs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Play(Write(c.bytes), kLoops);
        EXPECT_FALSE(outcome.ended) << "ended at loop " << outcome.loops << ": " << outcome.message;
        EXPECT_EQ(outcome.loops, kLoops);
        EXPECT_EQ(outcome.lastPass, c.played);
    }
}

// A file none of whose frames can be played ends the decode thread at its
// 52nd failed frame, and the cycle puts black frames in its place: every
// frame a key frame that names no picture (0 x 0), which libvpx refuses.
TEST_F(DamagedFrame, FileOfOnlyDamagedFramesEnds) {
    std::vector<std::string> frames = EncodeVp8(kWidth, kHeight, 4, 1);
    for (std::string& frame : frames) frame = WithKeyFrameSize(frame, 0, 0);
    const Outcome outcome = Play(Write(IvfFile(kWidth, kHeight, frames)), kLoops);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.loops, 0u);
    EXPECT_TRUE(outcome.thisPass.empty());
    EXPECT_EQ(outcome.message, "Error in Decode Video Thread: failed to decode frame");
}

} // namespace
