// Picture and sound of a long run, without a screen: the engine's real video
// player (decode thread, ring, texture slots of a renderer that draws
// nothing) and audio player (decode thread, ring, audio callback and sync) in
// a playback cycle, looping the given files for SECONDS seconds. The sound
// device is a thread of this program that calls the player's audio callback
// at exact 48 kHz buffer times (SDL's dummy and disk drivers sleep whole
// milliseconds per buffer and drift by percents). Every ten seconds it
// prints the sound's clock less the time of the frame on screen, as the mean,
// least and greatest over the frames shown since the last report (the sound's
// clock moves a whole device buffer, 42.7 ms, at a time), the loop,
// the frames shown per second since the last report (a file that cannot be
// decoded in real time shows fewer than its rate: the late ones are passed
// over), and the process's resident memory.
//   playback_sync_bench VIDEO.ivf AUDIO.opus SECONDS

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "AudioPlayer.h"
#include "Clock.h"
#include "PlaybackCycle.h"
#include "VPXDecoder.h"
#include "VideoPlayer.h"

namespace {

using namespace pndw_videoplayer;

// Texture slots as the real renderer keeps them; nothing is drawn.
struct NullRenderer : IVideoRenderer {
    explicit NullRenderer(std::uint32_t sets) : freeFlags(sets, true) {}
    std::vector<bool> freeFlags;
    std::uint32_t next = 0;
    void DrawFrame(std::uint32_t slot) override { freeFlags[slot] = true; }
    void DrawBlackFrame() override {}
    std::pair<bool, std::uint32_t> UploadFrame(const Image&) override {
        if (!freeFlags[next]) return {false, 0};
        const std::uint32_t slot = next;
        freeFlags[slot] = false;
        next = (slot + 1) % freeFlags.size();
        return {true, slot};
    }
    void ReleaseSlot(std::uint32_t slot) override { freeFlags[slot] = true; }
    void ReleaseAllSlots() override { freeFlags.assign(freeFlags.size(), true); }
    void ShowWindows() override {}
    bool HoldsPicture(std::uint32_t, std::uint32_t) const override { return true; }
};

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: playback_sync_bench VIDEO.ivf AUDIO.opus SECONDS\n");
        return 2;
    }
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    const std::uint64_t seconds = std::strtoull(argv[3], nullptr, 10);
    const std::uint64_t start = GetTicks();
    std::uint64_t nextReport = 0;
    long firstRss = 0;
    std::int64_t lastDuration = 0;
    std::uint64_t shown = 0, shownAtReport = 0, reportTicks = start;
    double offsetSumMs = 0.0, offsetMinMs = 0.0, offsetMaxMs = 0.0;
    std::printf("%8s %6s %6s %10s %10s %10s %10s %10s\n", "seconds", "cycle", "loop", "offset_ms", "min_ms", "max_ms", "shown_fps", "rss_kb");
    // Cycles one after another, as the engine runs them: a cycle ends at the
    // first loop after 30 minutes and a fresh one begins.
    for (int cycleNumber = 1; GetTicks() - start < seconds * 1000; ++cycleNumber) {
        auto renderer = std::make_shared<NullRenderer>(3);
        auto video = std::make_unique<VideoPlayer>(std::make_unique<VPXDecoder>(argv[1]), renderer, 3, std::make_unique<ThreadControl>());
        auto audio = std::make_unique<AudioPlayer>(std::make_unique<pndw_videoplayer::OpusDecoder>(argv[2]), 2048, 32,
                                                   std::make_unique<AudioTimestampMaster>(0), std::make_unique<ThreadControl>(), true);
        AudioPlayer* sound = audio.get();
        PlaybackCycle cycle(std::move(video), std::move(audio));
        cycle.videoPlayer->Start();
        // As Start does, with this program's device in place of SDL's (whose
        // device stays paused).
        cycle.audioPlayer->StartThread();
        Delay(500);
        std::atomic<bool> stop{false};
        std::thread device([&] {
            std::vector<float> buffer(2048 * 2);
            const auto begin = std::chrono::steady_clock::now();
            for (std::int64_t n = 1; !stop.load(); ++n) {
                AudioPlayer::AudioCallback(sound, reinterpret_cast<Uint8*>(buffer.data()), static_cast<int>(buffer.size() * sizeof(float)));
                std::this_thread::sleep_until(begin + std::chrono::nanoseconds(n * 2048 * 1'000'000'000LL / 48000));
            }
        });
        while (GetTicks() - start < seconds * 1000) {
            const TickResult tick = cycle.Tick();
            if (tick.restart) break;
            if (!tick.present) {
                SDL_Delay(1);
                continue;
            }
            cycle.shownTime = cycle.current.presentationTime;
            cycle.audioPlayer->SetVideoTime(cycle.current.presentationTime);
            cycle.audioPlayer->SetVideoFrameDuration(cycle.current.duration);
            cycle.videoPlayer->PresentFrame(cycle.current);
            lastDuration = cycle.current.duration;
            // The sound's clock against the frame that went on screen just now.
            const double offsetMs = static_cast<double>(sound->GetClockTime() - cycle.current.presentationTime) / 1e6;
            offsetMinMs = shown == shownAtReport ? offsetMs : std::min(offsetMinMs, offsetMs);
            offsetMaxMs = shown == shownAtReport ? offsetMs : std::max(offsetMaxMs, offsetMs);
            offsetSumMs += offsetMs;
            ++shown;
            const std::uint64_t elapsed = (GetTicks() - start) / 1000;
            if (elapsed >= nextReport) {
                const double meanMs = offsetSumMs / static_cast<double>(shown - shownAtReport);
                const long rss = ResidentKb();
                if (firstRss == 0) firstRss = rss;
                const std::uint64_t now = GetTicks();
                const double fps =
                    now > reportTicks ? static_cast<double>(shown - shownAtReport) * 1000.0 / static_cast<double>(now - reportTicks) : 0.0;
                std::printf("%8llu %6d %6u %10.2f %10.2f %10.2f %10.1f %10ld\n", static_cast<unsigned long long>(elapsed), cycleNumber,
                            cycle.current.loopCount, meanMs, offsetMinMs, offsetMaxMs, fps, rss);
                shownAtReport = shown;
                reportTicks = now;
                offsetSumMs = 0.0;
                std::fflush(stdout);
                nextReport = elapsed + 10;
            }
        }
        stop.store(true);
        device.join();
        cycle.audioPlayer->RequestStop();
        cycle.videoPlayer->RequestStop();
    }
    std::printf("frame duration %.2f ms; resident memory %ld kB at the first report, %ld kB at the end\n",
                static_cast<double>(lastDuration) / 1e6, firstRss, ResidentKb());
    SDL_Quit();
    return 0;
}
