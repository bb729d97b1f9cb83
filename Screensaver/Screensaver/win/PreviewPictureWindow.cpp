#include "PreviewPictureWindow.h"

#include <SDL.h>

#include "PreviewHostWindow.h"

namespace pndw_videoplayer {

namespace {

// Where the box is now is looked up this often, so that the picture follows
// a settings page dragged across the screen or resized.
constexpr UINT_PTR FollowBoxTimer = 1;
constexpr UINT FollowBoxIntervalMs = 50;

int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }

} // namespace

bool PreviewPictureWindow::Needed() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

HWND PreviewPictureWindow::Create(HWND box, HINSTANCE instance) {
    const HWND picture = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"ScrClass", L"", WS_POPUP, 0, 0, 0, 0,
                                         GetAncestor(box, GA_ROOT), nullptr, instance, nullptr);
    if (picture == nullptr) return nullptr;
    SetWindowLongPtrW(picture, 0, reinterpret_cast<LONG_PTR>(box));
    PreviewPictureWindow(picture).FollowBox();
    if (SetTimer(picture, FollowBoxTimer, FollowBoxIntervalMs, nullptr) == 0) {
        DestroyWindow(picture);
        return nullptr;
    }
    // Playback shows its windows again at the start of each cycle: that must
    // not take the activation from the settings page either.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    return picture;
}

HWND PreviewPictureWindow::Box() const { return reinterpret_cast<HWND>(GetWindowLongPtrW(window, 0)); }

bool PreviewPictureWindow::BoxSeen() const {
    const HWND box = Box();
    return IsWindowVisible(box) && !IsIconic(GetAncestor(box, GA_ROOT));
}

std::optional<LRESULT> PreviewPictureWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    switch (message) {
    case WM_TIMER:
        if (wParam != FollowBoxTimer) return std::nullopt;
        // A box gone without a word (its program was killed: Wine then sends
        // the child window no WM_DESTROY) ends the preview as its closing does.
        if (!FollowBox()) RequestPreviewQuit();
        return 0;
    case WM_MOUSEACTIVATE:
        // A click on the picture leaves the settings page active, as a click
        // into its own box does.
        return MA_NOACTIVATE;
    case WM_WINDOWPOSCHANGING: {
        // Playback shows its windows at the start of each cycle, whether or
        // not the box can be seen: over a hidden box the picture would stand
        // alone on the desktop until the next tick.
        auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
        if ((position->flags & SWP_SHOWWINDOW) != 0 && !BoxSeen()) position->flags &= ~SWP_SHOWWINDOW;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool PreviewPictureWindow::FollowBox() const {
    const HWND box = Box();
    if (!IsWindow(box)) return false;

    // The box keeps filling its host's client area when the host is resized
    // (a host that is minimised has none, and the box keeps its size).
    RECT host{};
    RECT boxArea{};
    const HWND parent = GetParent(box);
    if (parent != nullptr && GetClientRect(parent, &host) && !IsRectEmpty(&host) && GetClientRect(box, &boxArea) &&
        (Width(boxArea) != Width(host) || Height(boxArea) != Height(host))) {
        SetWindowPos(box, nullptr, 0, 0, Width(host), Height(host), SWP_NOZORDER | SWP_NOACTIVATE);
    }

    RECT area{};
    if (!GetClientRect(box, &area)) return true;
    MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&area), 2);
    const bool seen = BoxSeen() && !IsRectEmpty(&area);
    const bool shown = IsWindowVisible(window) != FALSE;
    RECT now{};
    GetWindowRect(window, &now);

    // Shown only on the change from unseen to seen, hidden only on the
    // change back: a tick that finds the box where it was does nothing.
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (seen && !shown) {
        flags |= SWP_SHOWWINDOW;
    } else if (!seen && shown) {
        flags |= SWP_HIDEWINDOW;
    } else if (EqualRect(&now, &area)) {
        return true;
    }
    if (IsRectEmpty(&area)) flags |= SWP_NOMOVE | SWP_NOSIZE;
    // The picture window's size change reaches SDL as a window event, and
    // playback fits the picture to the new size at its next turn.
    SetWindowPos(window, nullptr, area.left, area.top, Width(area), Height(area), flags);
    return true;
}

} // namespace pndw_videoplayer
