// The sound against the picture on screen, as a viewer would judge them: the
// engine's real players (decode threads, rings, the audio callback and its
// sync) in its real playback loop, over a clip the plug-in exported, on a
// wall clock of the test's own. The clock moves only when playback sleeps,
// and the sound device is part of it: a buffer is handed out exactly when it
// begins to play (2048 frames at 48 kHz), so a busy machine changes nothing
// of what is shown or heard when; it only makes the test take longer.
//
// Each picture the loop draws is told by its pixels (against the frames
// vpxdec decodes) and the sound playing at that moment by its samples
// (against the sound opusdec decodes): the sound's offset from the picture is
// then how far apart their times in the clip are, as the playback benchmark
// measures it from the engine's own clock.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/DiskSound.h"
#include "../support/ToolRunner.h"
#include "AudioPlayer.h"
#include "Clock.h"
#include "InputController.h"
#include "Playback.h"
#include "PlaybackCycle.h"
#include "VPXDecoder.h"
#include "VideoPlayer.h"

namespace {

namespace fs = std::filesystem;
using namespace pndw_videoplayer;
using namespace std::chrono_literals;
using testtools::Quote;
using testtools::ReadFile;
using testtools::Tool;

constexpr int kWidth = 64, kHeight = 48, kRate = 30;
constexpr std::uint64_t kBufferFrames = 2048; // the plug-in's audioBufferSamples
constexpr std::uint64_t kRingBuffers = 32;    // and audioBufferCount
constexpr std::uint64_t kPlayMs = 2500;       // of the 3-second clip: no loop

// The wall clock of playback (GetTicks, Delay), with the sound device on it.
// Only the main thread sleeps; the device's callbacks run there, inside the
// sleep that passes their buffer's start.
class DeviceClock {
public:
    DeviceClock() : previous(SetClockSource({&Ticks, &Sleep})) {}
    ~DeviceClock() {
        player = nullptr;
        SetClockSource(previous);
    }
    DeviceClock(const DeviceClock&) = delete;
    DeviceClock& operator=(const DeviceClock&) = delete;

    // The device is unpaused: its first buffer is asked for at once.
    void StartDevice(AudioPlayer* sound) {
        player = sound;
        deviceStartMs = nowMs;
        handed = 0;
        output.clear();
        HandOutBuffer();
    }
    void StopDevice() { player = nullptr; }

    static std::uint64_t Now() { return nowMs; }
    static std::uint64_t DeviceStart() { return deviceStartMs; }
    // Everything the device played, from its first sample (interleaved stereo).
    static const std::vector<float>& Output() { return output; }
    static bool Starved() { return starved; }

private:
    static std::uint64_t Ticks() { return nowMs; }
    static void Sleep(std::uint32_t ms) {
        const std::uint64_t until = nowMs + ms;
        // Every buffer that begins to play by then, at the time it begins.
        while (player != nullptr && handed * kBufferFrames <= (until - deviceStartMs) * 48) {
            nowMs = std::max(nowMs, deviceStartMs + handed * kBufferFrames / 48);
            HandOutBuffer();
        }
        nowMs = until;
    }
    // Real time passes for the decode thread only: the callback waits for a
    // whole buffer to be queued, as a device on an idle machine would find it.
    static void HandOutBuffer() {
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (player->QueuedFloats() < 2 * kBufferFrames && !player->GetError().second) {
            if (std::chrono::steady_clock::now() > giveUp) {
                starved = true;
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        std::vector<float> buffer(2 * kBufferFrames);
        AudioPlayer::AudioCallback(player, reinterpret_cast<Uint8*>(buffer.data()), static_cast<int>(buffer.size() * sizeof(float)));
        output.insert(output.end(), buffer.begin(), buffer.end());
        ++handed;
    }

    ClockSource previous;
    static inline std::uint64_t nowMs = 1000;
    static inline std::uint64_t deviceStartMs = 0;
    static inline std::uint64_t handed = 0;
    static inline AudioPlayer* player = nullptr;
    static inline std::vector<float> output;
    static inline bool starved = false;
};

// The real renderer's texture slots, each holding the luma plane of the
// picture uploaded into it; every drawn picture is kept with the time.
class RecordingRenderer final : public IVideoRenderer {
public:
    struct Drawn {
        std::uint64_t atMs;
        std::string luma;
    };

    explicit RecordingRenderer(std::uint32_t sets) : freeFlags(sets, true), slots(sets) {}

    void DrawFrame(std::uint32_t slot) override {
        drawn.push_back({DeviceClock::Now(), slots[slot]});
        freeFlags[slot] = true;
    }
    void DrawBlackFrame() override { drawn.push_back({DeviceClock::Now(), std::string(kWidth * kHeight, '\0')}); }
    std::pair<bool, std::uint32_t> UploadFrame(const Image& image) override {
        if (!freeFlags[next]) return {false, 0};
        std::string& luma = slots[next];
        luma.clear();
        for (int row = 0; row < image.height; ++row)
            luma.append(reinterpret_cast<const char*>(image.planes[0]) + static_cast<std::ptrdiff_t>(row) * image.strides[0],
                        static_cast<std::size_t>(image.width));
        const std::uint32_t slot = next;
        freeFlags[slot] = false;
        next = (slot + 1) % static_cast<std::uint32_t>(freeFlags.size());
        return {true, slot};
    }
    void ReleaseSlot(std::uint32_t slot) override { freeFlags[slot] = true; }
    void ReleaseAllSlots() override { freeFlags.assign(freeFlags.size(), true); }
    void ShowWindows() override {}
    bool HoldsPicture(std::uint32_t width, std::uint32_t height) const override {
        return width == static_cast<std::uint32_t>(kWidth) && height == static_cast<std::uint32_t>(kHeight);
    }

    std::vector<Drawn> drawn; // main thread only

private:
    std::vector<bool> freeFlags;
    std::vector<std::string> slots;
    std::uint32_t next = 0;
};

// Ends the run after kPlayMs of playback. The loop asks it on every pass; a
// moment of real time each keeps a loop that waits for a slow decode thread
// from spinning through the video player's stall limit.
class QuitAfter final : public IInputController {
public:
    explicit QuitAfter(std::uint64_t endMs) : end(endMs) {}
    bool ShouldQuit() override {
        std::this_thread::sleep_for(50us);
        return DeviceClock::Now() >= end;
    }

private:
    std::uint64_t end;
};

class SoundAndPicture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "sound_picture_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Every picture of its own grey, so that each tells which it is; a
        // sound that rises in pitch all along, so that no stretch of it
        // sounds like another (a steady tone repeats every few periods).
        Tool("ffmpeg -nostdin -loglevel error -f lavfi -i " +
             Quote("color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=" + std::to_string(kRate) +
                   ",geq=lum='20+2*N':cb=128:cr=128") +
             " -t 3 -pix_fmt yuv420p " + Quote((dir / "clip.y4m").string()));
        Tool("ffmpeg -nostdin -loglevel error -f lavfi -i " +
             Quote("aevalsrc=0.25*sin(2*PI*(300*t+200*t*t))|0.25*sin(2*PI*(500*t+150*t*t)):s=48000:d=3") + " " +
             Quote((dir / "sweep.wav").string()));
        const std::string plugin = GLARVEX_BINARY_DIR "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";
        const std::string exporthost = GLARVEX_BINARY_DIR "/tools/exporthost/exporthost";
        Tool("env DISPLAY= WAYLAND_DISPLAY= " + Quote(exporthost) + " export --plugin " + Quote(plugin) + " --output " +
             Quote((dir / "Clip.screensaver").string()) + " --video " + Quote((dir / "clip.y4m").string()) + " --audio " +
             Quote((dir / "sweep.wav").string()) + " </dev/null");
        const std::string zip = Quote((dir / "Clip.zip").string());
        Tool("unzip -p " + zip + " Clip/.secretData/Clip/videoFile > " + Quote((dir / "clip.ivf").string()));
        Tool("unzip -p " + zip + " Clip/.secretData/Clip/audioFile > " + Quote((dir / "clip.opus").string()));

        decoded = disksound::Decode(dir / "clip.opus", dir / "clip.f32");
        // Each frame's luma plane as vpxdec decodes it, and its time: its
        // timestamp as ffprobe reads it from the file, in frame durations.
        // The file keeps one frame's duration in seconds as the header's
        // field at offset 16 over the one at 20 (ffprobe, reading the two
        // the other way round, takes the rate for the duration).
        Tool("vpxdec --i420 -o " + Quote((dir / "clip.yuv").string()) + " " + Quote((dir / "clip.ivf").string()));
        const std::string yuv = ReadFile(dir / "clip.yuv");
        constexpr std::size_t frameBytes = kWidth * kHeight * 3 / 2;
        for (std::size_t at = 0; at + frameBytes <= yuv.size(); at += frameBytes) frames.push_back(yuv.substr(at, kWidth * kHeight));
        const std::string ivf = ReadFile(dir / "clip.ivf");
        ASSERT_GE(ivf.size(), 32u);
        const auto le32 = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(ivf[at + static_cast<std::size_t>(i)]);
            return value;
        };
        ASSERT_EQ(le32(16), 1u);
        ASSERT_EQ(le32(20), static_cast<std::uint32_t>(kRate));
        const double durationMs = 1000.0 * le32(16) / le32(20);
        std::istringstream stamps(Tool("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 " +
                                       Quote((dir / "clip.ivf").string())));
        for (long long stamp = 0; stamps >> stamp;) frameMs.push_back(static_cast<double>(stamp) * durationMs);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        SDL_Quit();
        fs::remove_all(dir);
    }

    // Which frame of the clip `luma` is: its index, or -1 when it is none
    // of them exactly.
    static int FrameOf(const std::string& luma) {
        const auto found = std::find(frames.begin(), frames.end(), luma);
        return found == frames.end() ? -1 : static_cast<int>(found - frames.begin());
    }

    // Where in the decoded sound the device's output from stereo frame `at`
    // on is, sample for sample over 10 ms: a decoded frame index, or -1
    // when that stretch is none of the sound (silence, say).
    static long SoundAt(const std::vector<float>& output, std::size_t at) {
        constexpr std::size_t floats = 2 * 480;
        if (2 * at + floats > output.size()) return -1;
        const std::size_t decodedFrames = decoded.size() / 2;
        for (std::size_t from = 0; from + floats / 2 <= decodedFrames; ++from) {
            std::size_t i = 0;
            while (i < floats && std::fabs(output[2 * at + i] - decoded[2 * from + i]) <= 1e-4f) ++i;
            if (i == floats) return static_cast<long>(from);
        }
        return -1;
    }

    static inline fs::path dir;
    static inline std::vector<float> decoded;     // the clip's sound as opusdec hears it
    static inline std::vector<std::string> frames; // luma planes as vpxdec decodes them
    static inline std::vector<double> frameMs;     // when each is due in the clip
};

// For 2.5 s of playback, every picture drawn is a frame of the clip, and the
// sound heard at that moment is the clip's own sound less than one frame
// (1/30 s) from that frame's time: neither a late start of the sound
// (silence queued ahead of it) nor a picture that lags the sound passes.
TEST_F(SoundAndPicture, SoundStaysWithinOneFrameOfThePictureOnScreen) {
    ASSERT_GE(frames.size(), 75u);
    ASSERT_EQ(frameMs.size(), frames.size());
    Settings settings;
    std::vector<RecordingRenderer::Drawn> drawn;
    std::vector<float> output;
    std::uint64_t deviceStartMs = 0;
    {
        DeviceClock clock;
        auto renderer = std::make_shared<RecordingRenderer>(3);
        // As the cycle is made: the video player made and started, then the
        // audio player made, its thread started, and after its head start
        // the device unpaused.
        auto video = std::make_unique<VideoPlayer>(std::make_unique<VPXDecoder>((dir / "clip.ivf").string()), renderer, 3,
                                                   std::make_unique<ThreadControl>());
        video->Start();
        auto audio = std::make_unique<AudioPlayer>(std::make_unique<pndw_videoplayer::OpusDecoder>((dir / "clip.opus").string()),
                                                   kBufferFrames, kRingBuffers, std::make_unique<AudioTimestampMaster>(0),
                                                   std::make_unique<ThreadControl>(), true);
        AudioPlayer* sound = audio.get();
        auto cycle = std::make_unique<PlaybackCycle>(std::move(video), std::move(audio));
        sound->StartThread();
        Delay(AudioPlayer::StartDelayMs);
        clock.StartDevice(sound);
        QuitAfter input(DeviceClock::Now() + kPlayMs);
        auto [restart, back] = RunPlaybackCycle(std::move(cycle), input, settings);
        EXPECT_FALSE(restart);
        clock.StopDevice();
        back->audioPlayer->RequestStop();
        back->videoPlayer->RequestStop();
        back.reset();
        drawn = renderer->drawn;
        output = DeviceClock::Output();
        deviceStartMs = DeviceClock::DeviceStart();
    }
    ASSERT_FALSE(DeviceClock::Starved()) << "the sound's decode thread never queued a buffer";

    const double frameDurationMs = 1000.0 / kRate;
    ASSERT_GE(drawn.size(), 60u) << "pictures drawn in 2.5 s";
    std::ostringstream table;
    table << std::fixed << std::setprecision(1);
    double sumMs = 0.0, leastMs = 0.0, mostMs = 0.0;
    int judged = 0, previous = -1, outOfStep = 0, unheard = 0;
    for (const RecordingRenderer::Drawn& picture : drawn) {
        const int frame = FrameOf(picture.luma);
        ASSERT_GE(frame, 0) << "a picture drawn " << picture.atMs - deviceStartMs << " ms in is none of the clip's frames";
        EXPECT_GT(frame, previous) << "pictures out of order";
        previous = frame;
        const long heard = SoundAt(output, static_cast<std::size_t>(picture.atMs - deviceStartMs) * 48);
        const double pictureMs = frameMs[static_cast<std::size_t>(frame)];
        table << "  " << picture.atMs - deviceStartMs << " ms: frame " << frame << " (" << pictureMs << " ms in the clip), ";
        if (heard < 0) {
            table << "no stretch of the clip's sound\n";
            ++unheard;
            continue;
        }
        // Positive: the sound is ahead of the picture.
        const double offsetMs = static_cast<double>(heard) / 48.0 - pictureMs;
        table << "the sound of " << static_cast<double>(heard) / 48.0 << " ms: " << offsetMs << " ms\n";
        sumMs += offsetMs;
        leastMs = judged == 0 ? offsetMs : std::min(leastMs, offsetMs);
        mostMs = judged == 0 ? offsetMs : std::max(mostMs, offsetMs);
        ++judged;
        if (std::fabs(offsetMs) >= frameDurationMs) ++outOfStep;
    }
    std::ostringstream summary;
    summary << std::fixed << std::setprecision(1) << drawn.size() << " pictures drawn; at " << unheard << " of them no stretch of the clip's sound played; at the others the sound was "
            << leastMs << " to " << mostMs << " ms ahead of the picture (" << (judged > 0 ? sumMs / judged : 0.0)
            << " ms on average), more than a frame (" << frameDurationMs << " ms) at " << outOfStep;
    std::cout << summary.str() << "\n";
    EXPECT_EQ(unheard + outOfStep, 0) << summary.str() << "\n" << table.str();
}

} // namespace
