#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace pndw_videoplayer {

// Plays the sound. The setters, RequestStop and GetError come from the main
// thread at any time.
class IAudioPlayer {
public:
    virtual bool HasDuration() const = 0;
    virtual std::int64_t GetDuration() const = 0;      // ns of one pass through the file
    virtual bool IsReady() const = 0;                  // the device has called back once
    virtual std::int64_t GetClockTime() const = 0;     // ns
    virtual std::uint64_t GetStartTicks() const = 0;   // ms, at the first callback
    virtual void SetVideoTime(std::int64_t ns) = 0;
    virtual void SetVideoFrameDuration(std::int64_t ns) = 0;
    virtual void SetSyncToVideo(bool sync) = 0;
    // Starts the decode thread, gives it half a second to fill the ring, then
    // unpauses the device. `stopAsked` is asked every few ms meanwhile: when it
    // answers true the start ends there and gives false (the device stays
    // paused; destroying the player ends the thread).
    virtual bool Start(const std::function<bool()>& stopAsked) = 0;
    virtual void StartThread() = 0;
    virtual void Unpause() = 0;
    virtual void RequestStop() = 0;
    virtual std::pair<std::string, bool> GetError() const = 0;
    virtual ~IAudioPlayer() = default;
};

} // namespace pndw_videoplayer
