#pragma once

#include <cstdint>

namespace pndw_videoplayer {

// The clock of the audio handed to the device, advanced by SDL's audio
// callback and read by it; `GetTime` is the time of the buffer being played.
class IAudioTimestampMaster {
public:
    virtual std::int64_t GetTime() const = 0;          // ns
    virtual void Advance(std::uint64_t frames) = 0;    // stereo frames handed out
    virtual ~IAudioTimestampMaster() = default;
};

// 48 kHz in whole nanoseconds: 20833 ns a frame, plus 333 ns once per call
// after more than a thousand frames have been counted.
class AudioTimestampMaster final : public IAudioTimestampMaster {
public:
    explicit AudioTimestampMaster(std::int64_t startNs) : now(startNs), next(startNs) {}
    std::int64_t GetTime() const override { return now; }
    void Advance(std::uint64_t frames) override;

private:
    std::int64_t now;
    std::int64_t next;
    std::uint64_t count = 0;
};

} // namespace pndw_videoplayer
