#include "PreviewHostWindow.h"

#include <SDL.h>

#include <optional>
#include <string>

#include "PreviewPictureWindow.h"
#include "WideText.h"

namespace pndw_videoplayer {

void RequestPreviewQuit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

namespace {

// The system's settings page ends a preview by destroying its preview box,
// and with it this child window (and the picture window its top-level window
// owns): that is the preview's quit request. SDL, which takes the window over
// for drawing, hands the message on to the class's procedure but makes no
// event of it, and without one the program played on unseen (and heard)
// after its box was gone.
LRESULT CALLBACK PreviewHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) RequestPreviewQuit();
    const PreviewPictureWindow picture(window);
    if (picture.IsPictureWindow()) {
        if (const std::optional<LRESULT> answered = picture.HandleMessage(message, wParam, lParam)) return *answered;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

void CreatePreviewHostWindow(int argc, const std::vector<std::wstring>& argv, HINSTANCE instance,
                             Settings& settings) {
    if (argc < 3 || argv.size() < 3) {
        return;
    }
    const HWND parent = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(Utf8FromWide(argv[2]))));

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PreviewHostProc;
    windowClass.cbWndExtra = 8; // a picture window keeps its box here
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"ScrClass";
    RegisterClassW(&windowClass); // a class left from an earlier registration serves as well

    // The child fills the parent's client area: for the system's preview box,
    // a window without a frame, that is the whole window.
    RECT client{};
    GetClientRect(parent, &client);
    HWND window = CreateWindowExW(0, L"ScrClass", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right - client.left,
                                  client.bottom - client.top, parent, nullptr, instance, nullptr);
    if (window != nullptr && PreviewPictureWindow::Needed()) {
        if (const HWND picture = PreviewPictureWindow::Create(window, instance)) window = picture;
    }
    settings.windowsSpecificSettings.previewWindow = reinterpret_cast<UINT_PTR>(window);
}

} // namespace pndw_videoplayer
