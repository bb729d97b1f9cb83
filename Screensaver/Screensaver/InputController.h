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

} // namespace pndw_videoplayer
