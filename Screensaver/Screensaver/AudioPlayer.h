#pragma once

// Plays the sound through one SDL audio device: the "DecodeAudio" thread
// decodes into a ring of floats, SDL's audio callback copies them out,
// advances the audio clock and keeps it in step with the frame on screen by
// dropping audio (sound behind the picture) or queueing silence (sound ahead).

#include <SDL.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioDecoders.h"
#include "AudioTimestampMaster.h"
#include "IAudioPlayer.h"
#include "ThreadControl.h"

namespace pndw_videoplayer {

class AudioPlayer final : public IAudioPlayer {
public:
    // Sync counts this many late (or early) callbacks before it acts.
    static constexpr std::int32_t SyncPatience = 50;
    // The decode thread's head start before the device is unpaused, and how
    // often a stop is looked for meanwhile.
    static constexpr std::uint32_t StartDelayMs = 500;
    static constexpr std::uint32_t StopCheckMs = 20;

    AudioPlayer(std::unique_ptr<IAudioDecoder> decoder, std::uint64_t audioBufferSamples, std::uint64_t audioBufferCount,
                std::unique_ptr<IAudioTimestampMaster> clock, std::unique_ptr<ThreadControl> control, bool syncToVideo);
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    bool HasDuration() const override { return decoder->GetDuration() != 0; }
    std::int64_t GetDuration() const override { return decoder->GetDuration(); }
    bool IsReady() const override { return ready.load(); }
    std::int64_t GetClockTime() const override { return clock->GetTime(); }
    std::uint64_t GetStartTicks() const override { return startTicks.load(); }
    void SetVideoTime(std::int64_t ns) override;
    void SetVideoFrameDuration(std::int64_t ns) override;
    void SetSyncToVideo(bool sync) override { syncToVideo.store(sync); }
    bool Start(const std::function<bool()>& stopAsked) override;
    void StartThread() override;
    void Unpause() override;
    void RequestStop() override { control->RequestStop(); }
    std::pair<std::string, bool> GetError() const override { return control->GetError(); }

    // SDL's audio thread: fills `stream` (`length` bytes of float stereo).
    // Never throws and never waits for the decode thread.
    static void SDLCALL AudioCallback(void* player, Uint8* stream, int length);

    std::int32_t AheadCount() const { return aheadCount.load(); }
    std::int32_t BehindCount() const { return behindCount.load(); }
    std::uint32_t QueuedFloats() const;

private:
    static int ThreadEntry(void* player);
    void DecodeLoop();
    void Fill(Uint8* stream, int length);
    std::uint64_t DropFrames(std::uint64_t wanted);
    std::uint64_t InsertSilence(std::uint64_t wanted);
    std::uint32_t Next(std::uint32_t position) const { return position + 1 == capacity ? 0 : position + 1; }

    std::atomic<bool> unpaused{false};
    std::atomic<bool> firstCallbackDone{false};
    std::atomic<bool> ready{false};
    std::atomic<std::uint64_t> startTicks{0};
    SDL_AudioDeviceID device = 0;
    std::uint32_t capacity;                          // floats
    std::vector<float> ring;
    // What each Decode fills, used by the decode thread only. Made with the
    // player, so that a size that cannot be had fails the making of the
    // player instead of every replacement's thread.
    std::vector<float> decodeBuffer;
    std::atomic<std::uint32_t> readPosition{0};      // published by the callback
    std::atomic<std::uint32_t> writePosition{0};     // published by the decode thread, and by the callback's silence
    std::mutex ringLock;                             // writers of the write end: one push, or one whole insertion
    std::atomic<std::int32_t> aheadCount{0};         // callback only
    std::atomic<std::int32_t> behindCount{0};        // callback only
    std::atomic<std::int64_t> videoTime{0};
    std::atomic<bool> videoTimeSet{false};
    std::atomic<std::int64_t> frameDuration{0};
    std::atomic<bool> frameDurationSet{false};
    std::atomic<bool> syncToVideo;
    std::unique_ptr<IAudioDecoder> decoder;
    std::unique_ptr<IAudioTimestampMaster> clock;    // callback only, once the device runs
    std::unique_ptr<ThreadControl> control;
    SDL_Thread* thread = nullptr;
};

// In place of an audio player when no audio device can be opened at all: no
// sound, ready at once, no length, so the picture runs by the wall clock as
// for a screen saver without sound.
class NoDeviceAudioPlayer final : public IAudioPlayer {
public:
    bool HasDuration() const override { return false; }
    std::int64_t GetDuration() const override { return 0; }
    bool IsReady() const override { return true; }
    std::int64_t GetClockTime() const override { return 0; }
    std::uint64_t GetStartTicks() const override { return 0; }
    void SetVideoTime(std::int64_t) override {}
    void SetVideoFrameDuration(std::int64_t) override {}
    void SetSyncToVideo(bool) override {}
    bool Start(const std::function<bool()>&) override { return true; }
    void StartThread() override {}
    void Unpause() override {}
    void RequestStop() override {}
    std::pair<std::string, bool> GetError() const override { return {std::string(), false}; }
};

} // namespace pndw_videoplayer
