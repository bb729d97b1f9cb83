#pragma once

// Whether the user has ended the screen saver. Each ShouldQuit drains SDL's
// whole event queue, even after a quitting event, and answers for all of it.

#include <cstdint>

namespace pndw_videoplayer {

class IInputController {
public:
    virtual bool ShouldQuit() = 0;
    virtual ~IInputController() = default;
};

// Run mode: almost any touch ends it. Six mouse motions of a cycle are
// forgiven (a desk that shakes), the seventh ends it.
class InputController final : public IInputController {
public:
    static constexpr std::int32_t ForgivenMotions = 6;
    bool ShouldQuit() override;

private:
    std::int32_t motions = 0;
};

// Preview mode (the small box of the system's settings page): only a quit
// request ends it; input in the box is drained and ignored.
class PreviewInputController final : public IInputController {
public:
    bool ShouldQuit() override;
};

// Whether a quit request (the session ends, the preview box closes; natively
// SIGTERM or SIGINT) is waiting in SDL's queue. It stays queued, so the next
// ShouldQuit answers for it too. Main thread only: it pumps the events.
bool QuitRequested();

// Sleeps until an event is pending or `timeoutMs` has passed, whichever comes
// first; the event stays queued for ShouldQuit. Main thread only.
void WaitForInput(std::uint32_t timeoutMs);

} // namespace pndw_videoplayer
