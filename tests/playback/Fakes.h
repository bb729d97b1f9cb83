/*
 * Test doubles for the playback code: a wall clock that installs itself as the clock source, fake
 * video and audio players, a renderer and a looping decoder, all steered through public fields
 * that tests set before a run and read afterwards. The clock's time and sleep log are static, so
 * every instance shares them and every construction zeroes them. FakeDecoder and FakeRenderer meet
 * through the first luma byte: the decoder writes its frame index there and the renderer records
 * it on upload.
 */
#pragma once

// Players, decoders, renderers and a clock of our own, scripted by the tests.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Clock.h"
#include "FrameInfo.h"
#include "IAudioPlayer.h"
#include "IVideoDecoder.h"
#include "IVideoPlayer.h"
#include "IVideoRenderer.h"

namespace playbacktest {

using namespace pndw_videoplayer;

// A wall clock that moves only when told (or when playback sleeps).
class ScriptedClock {
public:
    // SetClockSource hands back the source it replaces, which the destructor puts back.
    ScriptedClock() : previous(SetClockSource({&Ticks, &Sleep})) { Now() = 0; Sleeps().clear(); }
    ~ScriptedClock() { SetClockSource(previous); }
    void Set(std::uint64_t ms) { Now() = ms; }
    void Advance(std::uint64_t ms) { Now() += ms; }
    // Function-local statics give the plain function pointers given to SetClockSource a place to
    // keep time.
    static std::uint64_t& Now() {
        static std::uint64_t now = 0;
        return now;
    }
    static std::vector<std::uint32_t>& Sleeps() {
        static std::vector<std::uint32_t> sleeps;
        return sleeps;
    }

private:
    static std::uint64_t Ticks() { return Now(); }
    // A sleep returns at once but moves the time forward, so waiting code sees the time it asked
    // for go by.
    static void Sleep(std::uint32_t ms) {
        Sleeps().push_back(ms);
        Now() += ms;
    }
    ClockSource previous;
};

// A video player whose decoded frames the test queues; records what the
// cycle presents and releases.
struct FakeVideoPlayer : IVideoPlayer {
    std::deque<FrameInfo> pending;
    std::int64_t duration = 0;
    std::pair<std::string, bool> error{std::string(), false};
    std::vector<std::uint32_t> released;
    int shown = 0;
    bool started = false;
    bool framesToCome = true;

    std::pair<bool, FrameInfo> NextFrame() override {
        // An empty queue reports no frame with a default FrameInfo, as a player with nothing
        // decoded yet does.
        if (pending.empty()) return {false, FrameInfo{}};
        const FrameInfo frame = pending.front();
        pending.pop_front();
        return {true, frame};
    }
    bool FramesToCome() const override { return framesToCome; }
    void ShowWindows() override { ++shown; }
    void PresentFrame(const FrameInfo&) override {}
    void DrawBlackFrame() override {}
    void Start() override { started = true; }
    std::int64_t GetDuration() const override { return duration; }
    void ReleaseFrame(const FrameInfo& frame) override { released.push_back(frame.textureSlot); }
    void RequestStop() override {}
    std::pair<std::string, bool> GetError() const override { return error; }
};

struct FakeAudioPlayer : IAudioPlayer {
    bool ready = true;
    std::int64_t duration = 0;
    std::pair<std::string, bool> error{std::string(), false};
    // A zero duration counts as no duration.
    bool HasDuration() const override { return duration != 0; }
    std::int64_t GetDuration() const override { return duration; }
    bool IsReady() const override { return ready; }
    std::int64_t GetClockTime() const override { return 0; }
    std::uint64_t GetStartTicks() const override { return 0; }
    void SetVideoTime(std::int64_t) override {}
    void SetVideoFrameDuration(std::int64_t) override {}
    void SetSyncToVideo(bool) override {}
    // The predicate is asked once: a stop already asked means no start.
    bool Start(const std::function<bool()>& stopAsked) override { return !stopAsked(); }
    void StartThread() override {}
    void Unpause() override {}
    void RequestStop() override {}
    std::pair<std::string, bool> GetError() const override { return error; }
};

inline FrameInfo Frame(std::int64_t timeMs, std::uint32_t slot, std::uint32_t loop = 0, std::int64_t durationMs = 40) {
    // Milliseconds become nanoseconds: Frame(80, 2) is at 80'000'000 ns in slot 2, loop 0,
    // 40'000'000 ns long.
    return FrameInfo{timeMs * 1'000'000, loop, durationMs * 1'000'000, slot};
}

// A renderer that keeps the slot flags as the real one does, without SDL.
struct FakeRenderer : IVideoRenderer {
    explicit FakeRenderer(std::uint32_t sets) : freeFlags(sets, true) {}
    std::vector<bool> freeFlags;
    std::uint32_t nextSlot = 0;
    std::vector<std::uint32_t> drawn;
    std::vector<std::uint8_t> uploadedFirstBytes;
    int blackFrames = 0;
    void DrawFrame(std::uint32_t slot) override {
        drawn.push_back(slot);
        // Drawing a slot frees it for the next upload.
        freeFlags[slot] = true;
    }
    void DrawBlackFrame() override { ++blackFrames; }
    std::pair<bool, std::uint32_t> UploadFrame(const Image& image) override {
        // Slots are handed out in turn: if the next one in order is still taken, the upload fails
        // rather than trying any other slot.
        if (!freeFlags[nextSlot]) return {false, 0};
        uploadedFirstBytes.push_back(image.planes[0] != nullptr ? image.planes[0][0] : 0);
        const std::uint32_t slot = nextSlot;
        freeFlags[slot] = false;
        nextSlot = (slot + 1) % freeFlags.size();
        return {true, slot};
    }
    void ReleaseSlot(std::uint32_t slot) override { freeFlags[slot] = true; }
    void ReleaseAllSlots() override { freeFlags.assign(freeFlags.size(), true); }
    void ShowWindows() override {}
    // The fake decoder's 4 x 4 pictures, unless a test says otherwise.
    std::uint32_t pictureWidth = 4, pictureHeight = 4;
    bool HoldsPicture(std::uint32_t width, std::uint32_t height) const override {
        return width == pictureWidth && height == pictureHeight;
    }
};

// A decoder over a script of frames: each frame's first luma byte is its
// number, so the renderer can tell which frame it got. A frame listed in
// `failAt` throws when it is decoded. The script loops.
struct FakeDecoder : IVideoDecoder {
    int frameCount = 10;
    std::int64_t frameDurationNs = 40'000'000;
    std::map<int, std::string> failAt; // frame index -> message
    bool failAlways = false;
    int failures = 0; // frames that threw, counted by the decode thread
    int next = 0;
    int current = 0;
    std::uint8_t luma[16] = {};
    std::uint8_t chroma[4] = {};

    std::uint32_t GetWidth() const override { return 4; }
    std::uint32_t GetHeight() const override { return 4; }
    FrameHeader ReadFrameHeader() override {
        FrameHeader header;
        header.looped = next == frameCount;
        // The looped header already carries frame 0, restarting the script.
        if (header.looped) next = 0;
        current = next++;
        header.size = 1;
        header.duration = frameDurationNs;
        // Each presentation time is index times duration, restarting at 0 every loop.
        header.presentationTime = current * frameDurationNs;
        return header;
    }
    void ReadFrame(std::vector<std::uint8_t>& buffer, std::uint32_t size) override {
        // The buffer only grows, and its bytes are left as they were.
        if (buffer.size() < size) buffer.resize(size);
    }
    void DecodeFrame(const std::vector<std::uint8_t>&, std::uint32_t) override {
        if (failAlways) {
            ++failures;
            throw std::runtime_error("failed to decode frame");
        }
        // failAt is keyed by the index read in the last ReadFrameHeader.
        const auto fail = failAt.find(current);
        if (fail != failAt.end()) {
            ++failures;
            throw std::runtime_error(fail->second);
        }
    }
    Image GetImage() override {
        // The image points into this object's arrays: it is valid only while the decoder lives,
        // and the next GetImage overwrites its first byte.
        luma[0] = static_cast<std::uint8_t>(current);
        Image image;
        image.planes[0] = luma;
        // U and V share one 2 x 2 array, a quarter of the 4 x 4 luma as in 4:2:0.
        image.planes[1] = chroma;
        image.planes[2] = chroma;
        image.strides[0] = 4;
        image.strides[1] = 2;
        image.strides[2] = 2;
        image.width = 4;
        image.height = 4;
        return image;
    }
    // With the defaults, 10 frames of 40 ms make 400'000'000 ns.
    std::int64_t GetDuration() const override { return frameCount * frameDurationNs; }
};

} // namespace playbacktest
