#pragma once

// Under Wine, the window the preview's picture is drawn into: Wine shows
// nothing that one program draws into a child window of another program's
// window, and the preview box is always another program's. So the picture
// goes into a borderless "ScrClass" window of this program's own, owned by
// the box's top-level window (which keeps it above that window), that covers
// exactly the box's client area: moved and sized with it at each tick of a
// timer, shown when the box comes into sight and hidden when it goes, and
// never shown while the box cannot be seen, whoever asks. The box here is the
// engine's child window, which fills its host's client area and is sized
// with it. On Windows the child window itself is drawn into, and nothing here
// is made. Main thread only.

#include <windows.h>

#include <optional>

namespace pndw_videoplayer {

class PreviewPictureWindow {
public:
    // Whether this system shows nothing drawn into a child window of another
    // program's window (it is Wine: ntdll's wine_get_version).
    static bool Needed();

    // Makes the picture window over `box` and starts its timer; nullptr when
    // it could not be made. The class "ScrClass" must be registered with 8
    // extra window bytes and a procedure that hands its messages to
    // HandleMessage. The window lives until the program ends.
    static HWND Create(HWND box, HINSTANCE instance);

    // A view of `window` (which it does not own): a picture window, or any
    // other window, whose Box() is then nullptr.
    explicit PreviewPictureWindow(HWND window) : window(window) {}

    // The box this window covers (kept in its extra window bytes), or nullptr.
    HWND Box() const;
    bool IsPictureWindow() const { return Box() != nullptr; }

    // The messages a picture window answers itself, with the answer; nothing
    // for those its class's default procedure is to take (WM_WINDOWPOSCHANGING
    // goes on to it, once a show while the box cannot be seen is taken out).
    std::optional<LRESULT> HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) const;

private:
    // Fits the box to its host's client area and this window over the box,
    // shown only while the box can be seen. False when the box is gone.
    bool FollowBox() const;
    // The box is visible and its top-level window not minimised.
    bool BoxSeen() const;

    HWND window;
};

} // namespace pndw_videoplayer
