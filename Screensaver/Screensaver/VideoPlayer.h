#pragma once

// Plays the IVF file: the "DecodeVideo" thread reads, decodes, uploads into
// a free texture set and queues a FrameInfo in a single-producer,
// single-consumer ring; the main thread pulls, presents and releases.

#include <SDL.h>

#include <atomic>
#include <memory>
#include <vector>

#include "IVideoDecoder.h"
#include "IVideoPlayer.h"
#include "IVideoRenderer.h"
#include "SdlHandles.h"
#include "ThreadControl.h"

namespace pndw_videoplayer {

class VideoPlayer final : public IVideoPlayer {
public:
    // Empty pulls before the player looks after its decode thread.
    static constexpr std::int32_t EmptyPullLimit = 3000;
    // Failed frames in a row, with no frame decoded between them, that end
    // the decode thread: a reader stuck on one place, or a file none of whose
    // frames can be played. A damaged frame that each loop comes back to is
    // dropped and the frames around it play on.
    static constexpr std::uint32_t FailuresInARowLimit = 52;

    VideoPlayer(std::unique_ptr<IVideoDecoder> decoder, std::shared_ptr<IVideoRenderer> renderer, std::uint64_t frameBufferCount,
                std::unique_ptr<ThreadControl> control);
    ~VideoPlayer() override;
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    std::pair<bool, FrameInfo> NextFrame() override;
    // The decode thread loops the file; a thread that has stopped is found
    // by NextFrame's stall rules, which count pulls at the loop's own pace.
    bool FramesToCome() const override { return true; }
    void ShowWindows() override;
    void PresentFrame(const FrameInfo& frame) override;
    void DrawBlackFrame() override;
    void Start() override;
    std::int64_t GetDuration() const override;
    void ReleaseFrame(const FrameInfo& frame) override;
    void RequestStop() override;
    std::pair<std::string, bool> GetError() const override;
    void FollowWindowSize() override;

private:
    static int ThreadEntry(void* player);
    void DecodeLoop();
    void DecodeOne(std::vector<std::uint8_t>& buffer);
    // Runs `call` on the renderer while the player lock is held.
    template <typename Call>
    auto WithLock(Call call);

    const std::uint32_t capacity;
    std::vector<FrameInfo> ring;               // written by the decode thread at writePosition, read by the main thread at readPosition
    std::atomic<std::uint32_t> readPosition{0};  // published by the main thread
    std::atomic<std::uint32_t> writePosition{0}; // published by the decode thread
    std::atomic<std::int32_t> emptyPulls{0};     // main thread
    std::atomic<std::int32_t> stalls{0};         // main thread
    std::unique_ptr<IVideoDecoder> decoder;      // decode thread only, once started
    std::shared_ptr<IVideoRenderer> renderer;    // every call under `lock`
    std::unique_ptr<ThreadControl> control;
    SdlMutexPtr lock;                            // the player lock
    SDL_Thread* thread = nullptr;

    // Decode thread state.
    std::uint32_t loopCounter = 0;
    std::int64_t position = 0;
};

} // namespace pndw_videoplayer
