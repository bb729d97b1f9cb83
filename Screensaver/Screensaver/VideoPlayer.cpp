#include "VideoPlayer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "PlayerExceptions.h"

namespace pndw_videoplayer {

namespace {

// The ring keeps one place empty to tell full from empty, so it needs two
// places to hold one frame; a setting of 0 or 1 still plays, one frame at a time.
std::uint32_t RingCapacity(std::uint64_t frameBufferCount) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(frameBufferCount, 2, UINT32_MAX));
}

} // namespace

VideoPlayer::VideoPlayer(std::unique_ptr<IVideoDecoder> videoDecoder, std::shared_ptr<IVideoRenderer> sharedRenderer,
                         std::uint64_t frameBufferCount, std::unique_ptr<ThreadControl> threadControl)
    : capacity(RingCapacity(frameBufferCount)),
      ring(capacity),
      decoder(std::move(videoDecoder)),
      renderer(std::move(sharedRenderer)),
      control(std::move(threadControl)),
      lock(SDL_CreateMutex()) {
    // Pictures are uploaded whole into textures of the renderer's picture
    // size; a renderer that could not hold this video's picture made them
    // for the fallback picture, and black frames take the video's place.
    if (!renderer->HoldsPicture(decoder->GetWidth(), decoder->GetHeight()))
        throw std::runtime_error("the renderer cannot hold the video's picture");
    if (!lock) throw std::runtime_error(std::string("could not create mutex: ") + SDL_GetError());
}

VideoPlayer::~VideoPlayer() {
    control->RequestStop();
    if (thread != nullptr) {
        control->WaitForFinish();
        SDL_WaitThread(thread, nullptr);
    }
}

template <typename Call>
auto VideoPlayer::WithLock(Call call) {
    if (SDL_LockMutex(lock.get()) != 0) throw std::runtime_error(std::string("could not lock mutext: ") + SDL_GetError());
    struct Unlock {
        SDL_mutex* mutex;
        ~Unlock() { SDL_UnlockMutex(mutex); }
    } unlock{lock.get()};
    return call();
}

std::pair<bool, FrameInfo> VideoPlayer::NextFrame() {
    const std::uint32_t read = readPosition.load();
    if (read == writePosition.load()) {
        if (++emptyPulls > EmptyPullLimit) {
            if (control->Finished()) throw VideoPlayerException("video thread finished prematurely");
            if (++stalls <= EmptyPullLimit) {
                // A decode thread that missed its wake-up gets another one.
                control->Signal();
                emptyPulls = 0;
            } else {
                throw VideoPlayerException("video thread is either crashed or not responding");
            }
        }
        return {false, FrameInfo{}};
    }
    const FrameInfo frame = ring[read];
    readPosition.store(read + 1 == capacity ? 0 : read + 1);
    emptyPulls = 0;
    stalls = 0;
    control->Signal();
    return {true, frame};
}

void VideoPlayer::ShowWindows() { renderer->ShowWindows(); }

void VideoPlayer::PresentFrame(const FrameInfo& frame) {
    WithLock([&] { renderer->DrawFrame(frame.textureSlot); });
    control->Signal();
}

void VideoPlayer::FollowWindowSize() {
    WithLock([&] { renderer->FollowWindowSize(); });
}

void VideoPlayer::DrawBlackFrame() {
    WithLock([&] { renderer->DrawBlackFrame(); });
}

void VideoPlayer::Start() {
    thread = SDL_CreateThread(&VideoPlayer::ThreadEntry, "DecodeVideo", this);
    // Without a thread the player reports itself ended, and the cycle's
    // error check puts black frames in its place.
    if (thread == nullptr) control->Finish(true, std::string("error creating video thread: ") + SDL_GetError());
}

std::int64_t VideoPlayer::GetDuration() const { return decoder->GetDuration(); }

void VideoPlayer::ReleaseFrame(const FrameInfo& frame) {
    WithLock([&] { renderer->ReleaseSlot(frame.textureSlot); });
}

void VideoPlayer::RequestStop() { control->RequestStop(); }

std::pair<std::string, bool> VideoPlayer::GetError() const { return control->GetError(); }

int VideoPlayer::ThreadEntry(void* player) {
    static_cast<VideoPlayer*>(player)->DecodeLoop();
    return 0;
}

void VideoPlayer::DecodeLoop() {
    std::vector<std::uint8_t> buffer;
    std::uint32_t failuresInARow = 0;
    bool failed = false;
    std::string message;
    while (!control->StopRequested()) {
        try {
            DecodeOne(buffer);
            failuresInARow = 0;
        } catch (const std::exception& error) {
            // A failed frame is dropped. Only failures with no frame decoded
            // between them count: a loop that comes back to the same damaged
            // frame has played every other frame on the way.
            if (++failuresInARow >= FailuresInARowLimit) {
                failed = true;
                message = std::string("Error in Decode Video Thread: ") + error.what();
                break;
            }
        }
    }
    control->Finish(failed, message);
}

void VideoPlayer::DecodeOne(std::vector<std::uint8_t>& buffer) {
    const FrameHeader header = decoder->ReadFrameHeader();
    if (header.looped) ++loopCounter;
    decoder->ReadFrame(buffer, header.size);
    decoder->DecodeFrame(buffer, header.size);
    const Image image = decoder->GetImage();
    position = header.presentationTime;

    std::pair<bool, std::uint32_t> upload{false, 0};
    while (!control->StopRequested()) {
        upload = WithLock([&] { return renderer->UploadFrame(image); });
        if (upload.first) break;
        control->WaitOnce(); // every presented or released frame signals
    }
    if (!upload.first) return;

    const FrameInfo frame{position, loopCounter, header.duration, upload.second};
    while (!control->StopRequested()) {
        const std::uint32_t write = writePosition.load();
        const std::uint32_t next = write + 1 == capacity ? 0 : write + 1;
        if (next != readPosition.load()) {
            ring[write] = frame;
            writePosition.store(next);
            return;
        }
        control->WaitOnce(); // every pull signals
    }
}

} // namespace pndw_videoplayer
