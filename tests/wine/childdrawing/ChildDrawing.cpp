// childdrawing.exe: the smallest program that shows how Wine treats drawing
// into a child window of another program's window, the way the system's
// settings page hosts a screen saver's preview.
//   childdrawing <hwnd> <ms>
// Makes a child window over the left half of <hwnd>'s client area and a
// borderless window of its own, owned by <hwnd>, over the right half; prints
// their two handles on one line; then paints both red through GDI, in the
// same loop, again and again (as a player draws its frames) for <ms>.
// Exit status 0, or 1 when a window could not be made, 2 for wrong arguments.

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

void PaintRed(HWND window, HBRUSH red) {
    RECT area{};
    GetClientRect(window, &area);
    const HDC dc = GetDC(window);
    FillRect(dc, &area, red);
    ReleaseDC(window, dc);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const HWND host = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[1], nullptr, 10)));
    const DWORD milliseconds = wcstoul(argv[2], nullptr, 10);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ChildDrawing";
    RegisterClassW(&windowClass);
    RECT client{};
    if (!GetClientRect(host, &client)) return 1;
    const int half = client.right / 2;
    const HWND child = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, half, client.bottom, host,
                                       nullptr, windowClass.hInstance, nullptr);
    POINT corner{half, 0};
    ClientToScreen(host, &corner);
    const HWND over = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, windowClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE,
                                      corner.x, corner.y, client.right - half, client.bottom, host, nullptr, windowClass.hInstance,
                                      nullptr);
    if (child == nullptr || over == nullptr) return 1;
    std::printf("%llu %llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(child)),
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(over)));
    std::fflush(stdout);

    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    for (const ULONGLONG end = GetTickCount64() + milliseconds; GetTickCount64() < end;) {
        PaintRed(child, red);
        PaintRed(over, red);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(50);
    }
    DeleteObject(red);
    return 0;
}
