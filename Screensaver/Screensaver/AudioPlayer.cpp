/*
 * Keeps a ring of interleaved stereo floats that a decode thread fills and SDL's audio callback
 * drains. The constructor sizes the ring and the decode buffer and opens a 48 kHz float stereo
 * device. Start launches DecodeLoop, gives it a head start, then unpauses the device. Fill copies
 * frames out, zero-pads, may drop queued frames or queue silence to follow the video, advances the
 * clock and wakes the decode thread. The destructor stops and joins the thread before closing the
 * device.
 */
#include "AudioPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "Clock.h"

namespace pndw_videoplayer {

namespace {

// Ring size in floats. The ring keeps one place empty, so it needs at least two.
std::uint32_t RingCapacity(std::uint64_t samples, std::uint64_t count) {
    // Throws before samples * count could pass 32 bits, the width of ring positions; a zero sample
    // count skips the test and ends at the minimum of two.
    if (samples != 0 && count > UINT32_MAX / samples) throw std::bad_alloc();
    const std::uint64_t floats = samples * count;
    return static_cast<std::uint32_t>(floats < 2 ? 2 : floats);
}

// The decode buffer in floats; a size no vector can have is memory that
// cannot be had, as for the ring.
std::size_t BufferFloats(std::uint64_t samples) {
    if (samples > std::vector<float>().max_size()) throw std::bad_alloc();
    return static_cast<std::size_t>(samples);
}

} // namespace

// ring(capacity) works only because the class declares capacity before ring, since members are
// initialised in declaration order, not list order.
AudioPlayer::AudioPlayer(std::unique_ptr<IAudioDecoder> audioDecoder, std::uint64_t audioBufferSamples,
                         std::uint64_t audioBufferCount, std::unique_ptr<IAudioTimestampMaster> audioClock,
                         std::unique_ptr<ThreadControl> threadControl, bool sync)
    : capacity(RingCapacity(audioBufferSamples, audioBufferCount)),
      ring(capacity),
      decodeBuffer(BufferFloats(audioBufferSamples)),
      syncToVideo(sync),
      decoder(std::move(audioDecoder)),
      clock(std::move(audioClock)),
      control(std::move(threadControl)) {
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32LSB;
    wanted.channels = 2;
    // SDL's per-callback size is 16 bits wide, so larger counts are truncated here while the ring
    // and decode buffer keep the full count.
    wanted.samples = static_cast<Uint16>(audioBufferSamples);
    wanted.callback = &AudioPlayer::AudioCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) throw std::runtime_error(std::string("error opening audio device ") + SDL_GetError());
}

AudioPlayer::~AudioPlayer() {
    // The stop comes first so that DecodeLoop, which polls StopRequested even while it waits for
    // room, leaves its loop before the join.
    control->RequestStop();
    if (thread != nullptr) {
        control->WaitForFinish();
        SDL_WaitThread(thread, nullptr);
    }
    // Closed even when it never ran: some drivers have a single device, which
    // the next player (a replacement, the next cycle) must be able to open.
    SDL_CloseAudioDevice(device);
}

void AudioPlayer::SetVideoTime(std::int64_t ns) {
    videoTime.store(ns);
    videoTimeSet.store(true);
}

void AudioPlayer::SetVideoFrameDuration(std::int64_t ns) {
    frameDuration.store(ns);
    frameDurationSet.store(true);
}

bool AudioPlayer::Start(const std::function<bool()>& stopAsked) {
    StartThread();
    // The decode thread fills the ring before the device asks.
    for (std::uint32_t waitedMs = 0; waitedMs < StartDelayMs; waitedMs += StopCheckMs) {
        if (stopAsked()) return false;
        Delay(std::min(StopCheckMs, StartDelayMs - waitedMs));
    }
    if (stopAsked()) return false;
    Unpause();
    return true;
}

void AudioPlayer::StartThread() {
    thread = SDL_CreateThread(&AudioPlayer::ThreadEntry, "DecodeAudio", this);
    if (thread == nullptr) throw std::runtime_error(std::string("error creating audio thread: ") + SDL_GetError());
}

void AudioPlayer::Unpause() {
    SDL_PauseAudioDevice(device, 0);
    unpaused.store(true);
}

std::uint32_t AudioPlayer::QueuedFloats() const {
    const std::uint32_t read = readPosition.load();
    const std::uint32_t write = writePosition.load();
    // With capacity 10, read 8 and write 3, the queue wraps and holds 10 - 8 + 3 = 5 floats.
    return write >= read ? write - read : capacity - read + write;
}

int AudioPlayer::ThreadEntry(void* player) {
    static_cast<AudioPlayer*>(player)->DecodeLoop();
    return 0;
}

void AudioPlayer::DecodeLoop() {
    bool failed = false;
    std::string message;
    try {
        std::vector<float>& buffer = decodeBuffer;
        while (!control->StopRequested()) {
            const DecodeResult decoded = decoder->Decode(buffer.data(), buffer.size());
            // Two floats per decoded count, capped at the buffer size so that a count larger than
            // the buffer never reads past it.
            const std::uint64_t floats = std::min<std::uint64_t>(2 * decoded.count, buffer.size());
            for (std::uint64_t i = 0; i < floats && !control->StopRequested();) {
                bool pushed = false;
                {
                    const std::lock_guard<std::mutex> guard(ringLock);
                    const std::uint32_t write = writePosition.load();
                    const std::uint32_t next = Next(write);
                    if (next != readPosition.load()) {
                        ring[write] = buffer[i];
                        writePosition.store(next);
                        pushed = true;
                    }
                }
                if (pushed) {
                    ++i;
                } else {
                    control->WaitOnce(); // every callback signals
                }
            }
        }
    } catch (const std::exception& error) {
        failed = true;
        message = error.what();
    }
    control->Finish(failed, message);
}

void SDLCALL AudioPlayer::AudioCallback(void* player, Uint8* stream, int length) {
    try {
        static_cast<AudioPlayer*>(player)->Fill(stream, length);
    } catch (...) {
        // Nothing may reach SDL's thread; the next callback tries again.
    }
}

void AudioPlayer::Fill(Uint8* stream, int length) {
    const std::uint64_t frames = length > 0 ? static_cast<std::uint64_t>(length) / 8 : 0;
    float* out = reinterpret_cast<float*>(stream);

    // Copy whatever is queued; a last left sample without its right one
    // plays on both channels.
    std::uint64_t copied = 0;
    // No lock here, because only the callback moves the read end; floats pushed after this write
    // snapshot wait for the next callback.
    std::uint32_t read = readPosition.load();
    const std::uint32_t write = writePosition.load();
    while (copied < frames && read != write) {
        const float left = ring[read];
        read = Next(read);
        float right = left;
        if (read != write) {
            right = ring[read];
            read = Next(read);
        }
        out[2 * copied] = left;
        out[2 * copied + 1] = right;
        ++copied;
    }
    readPosition.store(read);
    // Zeroes the rest of the stream, so a short or empty ring plays silence.
    if (length > 0) std::memset(stream + copied * 8, 0, static_cast<std::size_t>(length) - copied * 8);

    std::uint64_t dropped = 0;
    std::uint64_t inserted = 0;
    if (IsReady() && syncToVideo.load() && videoTimeSet.load() && frameDurationSet.load()) {
        const std::int64_t diff = clock->GetTime() - videoTime.load();
        const std::int64_t duration = frameDuration.load();
        if (diff < -40'000'000) {
            // The sound is behind the picture: skip queued sound.
            if (++behindCount >= SyncPatience) {
                behindCount = 0;
                // Acts on every SyncPatience-th late callback. For example, a diff of -100 ms
                // gives 100,000,000 / 8 / 41666 = 300 frames, and only whole frames that are
                // queued are dropped.
                dropped = DropFrames(static_cast<std::uint64_t>(std::llabs(diff / 8)) / 41666);
            }
        } else if (diff - duration > 10'000'000) {
            // The sound is ahead of the frame on screen: queue silence behind
            // what is already waiting.
            if (++aheadCount >= SyncPatience) {
                aheadCount = 0;
                // For example, 50 ms past the frame's end gives 50,000,000 / 83336 = 599 frames,
                // capped at frames - 1 so the clock below still moves at least one frame.
                const std::uint64_t wanted = static_cast<std::uint64_t>((diff - duration) / 83336);
                inserted = InsertSilence(frames == 0 ? 0 : std::min(wanted, frames - 1));
            }
        }
    }

    // Dropped frames push the clock past this buffer, while inserted silence, queued ahead of
    // later audio, holds it back.
    clock->Advance(frames - inserted + dropped);

    // The first callback records the start tick count and sets ready, so sync applies from the
    // second callback on.
    if (!firstCallbackDone.load()) {
        startTicks.store(GetTicks());
        firstCallbackDone.store(true);
        ready.store(true);
    }
    control->Signal();
}

std::uint64_t AudioPlayer::DropFrames(std::uint64_t wanted) {
    std::uint64_t dropped = 0;
    std::uint32_t read = readPosition.load();
    // Only the read end moves, and the callback alone owns it; write is re-read each step because
    // pushes may land meanwhile.
    while (dropped < wanted) {
        const std::uint32_t write = writePosition.load();
        if (read == write) break;
        const std::uint32_t second = Next(read);
        if (second == write) break; // half a frame is left where it is
        read = Next(second);
        readPosition.store(read);
        ++dropped;
    }
    return dropped;
}

std::uint64_t AudioPlayer::InsertSilence(std::uint64_t wanted) {
    // Holding the lock keeps decode pushes from interleaving with the silent floats, so each
    // frame's two zeros stay adjacent.
    const std::lock_guard<std::mutex> guard(ringLock);
    std::uint64_t inserted = 0;
    while (inserted < wanted) {
        std::uint32_t write = writePosition.load();
        std::uint32_t next = Next(write);
        if (next == readPosition.load()) break;
        ring[write] = 0.0f;
        writePosition.store(next);
        write = next;
        next = Next(write);
        if (next == readPosition.load()) break; // the first float stays, the frame is not counted
        ring[write] = 0.0f;
        writePosition.store(next);
        ++inserted;
    }
    return inserted;
}

} // namespace pndw_videoplayer
