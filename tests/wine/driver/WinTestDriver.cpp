// wintestdriver: finds windows and presses buttons through Win32, for the
// tests that drive Windows programs under Wine. One command per run:
//
//   wintestdriver <command> <arguments...>
//
// Window handles are read and printed in decimal. Texts are printed as UTF-8,
// one line each ("\n"). Exit status: 0 done, 1 not found / timed out /
// refused, 2 wrong arguments. The commands are the table in main(); a new
// one is a function and a row there.

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::wstring>;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// --- output ---------------------------------------------------------------------------

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Bytes straight to the standard handle, whatever the console code page.
void Write(HANDLE handle, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Line(const std::wstring& text) {
    Write(GetStdHandle(STD_OUTPUT_HANDLE), Utf8(text) + "\n");
}

int Fail(const std::wstring& why) {
    Write(GetStdHandle(STD_ERROR_HANDLE), "wintestdriver: " + Utf8(why) + "\n");
    return kFailed;
}

// --- arguments ------------------------------------------------------------------------

bool Number(const std::wstring& text, std::uint64_t& value) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    value = std::wcstoull(text.c_str(), &end, hex ? 16 : 10);
    return end != nullptr && *end == L'\0';
}

bool Handle(const std::wstring& text, HWND& hwnd) {
    std::uint64_t value = 0;
    if (!Number(text, value)) return false;
    hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
    return IsWindow(hwnd) != FALSE;
}

std::wstring HandleText(HWND hwnd) {
    return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
}

// "-" stands for "any".
const wchar_t* Optional(const std::wstring& text) {
    return text == L"-" ? nullptr : text.c_str();
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    return name;
}

// What kind of control a window of the classes "Button" and "Static" is, by
// the type bits of its style: "default-push", "auto-check-box", "left" (a
// static text set from the left)...; "style-<n>" for a type without a name
// here, "-" for other classes.
std::wstring KindOf(HWND hwnd) {
    const std::wstring windowClass = ClassOf(hwnd);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    if (windowClass == L"Button") {
        static const wchar_t* const kButtons[] = {
            L"push",       L"default-push", L"check-box",  L"auto-check-box", L"radio",      L"3-state",
            L"auto-3-state", L"group-box",  L"user",       L"auto-radio",     L"push-box",   L"owner-draw",
            L"split",      L"default-split", L"command-link", L"default-command-link"};
        return kButtons[style & BS_TYPEMASK];
    }
    if (windowClass == L"Static") {
        switch (style & SS_TYPEMASK) {
        case SS_LEFT: return L"left";
        case SS_CENTER: return L"centre";
        case SS_RIGHT: return L"right";
        case SS_LEFTNOWORDWRAP: return L"left-no-wrap";
        default: return L"style-" + std::to_wstring(style & SS_TYPEMASK);
        }
    }
    return L"-";
}

// A window's text, also from a window of another process (WM_GETTEXT, with
// a time limit so a hung window cannot hang the driver).
std::wstring TextOf(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             5000, &copied)) {
        return {};
    }
    text.resize(copied);
    return text;
}

// Control `id` of a window, or null (with the reason printed).
HWND Control(const std::wstring& window, const std::wstring& id, int& status) {
    HWND parent = nullptr;
    std::uint64_t number = 0;
    status = kUsage;
    if (!Handle(window, parent)) {
        Fail(L"no window " + window);
        status = kFailed;
        return nullptr;
    }
    if (!Number(id, number)) return nullptr;
    HWND control = GetDlgItem(parent, static_cast<int>(number));
    if (control == nullptr) {
        Fail(L"window " + window + L" has no control " + id);
        status = kFailed;
    }
    return control;
}

// Polls for a top-level window until the time runs out.
HWND WaitFor(const wchar_t* title, const wchar_t* windowClass, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        HWND found = FindWindowW(windowClass, title);
        if (found != nullptr && IsWindowVisible(found)) return found;
        if (GetTickCount64() >= deadline) return nullptr;
        Sleep(50);
    }
}

// --- commands -------------------------------------------------------------------------

// wait-window <title|-> <class|-> <timeout ms>: prints the handle of the first
// visible top-level window with that title and class.
int WaitWindow(const Args& args) {
    std::uint64_t timeout = 0;
    if (args.size() != 3 || !Number(args[2], timeout)) return kUsage;
    HWND found = WaitFor(Optional(args[0]), Optional(args[1]), static_cast<DWORD>(timeout));
    if (found == nullptr) return Fail(L"no window \"" + args[0] + L"\" of class \"" + args[1] + L"\"");
    Line(HandleText(found));
    return kDone;
}

// children <hwnd>: one line per child window: id, class and text, separated
// by tabs.
int Children(const Args& args) {
    HWND parent = nullptr;
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], parent)) return Fail(L"no window " + args[0]);
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM) -> BOOL {
            Line(std::to_wstring(GetDlgCtrlID(child)) + L"\t" + ClassOf(child) + L"\t" + TextOf(child));
            return TRUE;
        },
        0);
    return kDone;
}

// text <hwnd> <id>: the text of a control (GetDlgItemText).
int Text(const Args& args) {
    if (args.size() != 2) return kUsage;
    int status = kDone;
    HWND control = Control(args[0], args[1], status);
    if (control == nullptr) return status;
    Line(TextOf(control));
    return kDone;
}

// window-text <hwnd>: a window's own title or text.
int WindowText(const Args& args) {
    HWND hwnd = nullptr;
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    Line(TextOf(hwnd));
    return kDone;
}

// click <hwnd> <id>: presses a button as a click would (BM_CLICK). Posted, so
// a button that opens a modal dialog or ends one does not block the driver.
int Click(const Args& args) {
    if (args.size() != 2) return kUsage;
    int status = kDone;
    HWND control = Control(args[0], args[1], status);
    if (control == nullptr) return status;
    if (!IsWindowEnabled(control)) return Fail(L"control " + args[1] + L" is disabled");
    if (!PostMessageW(control, BM_CLICK, 0, 0)) return Fail(L"BM_CLICK could not be posted");
    return kDone;
}

// set-text <hwnd> <id> <text>: puts the text into a control as typing it
// would leave it (WM_SETTEXT), for instance a file name into a file dialog.
int SetText(const Args& args) {
    if (args.size() != 3) return kUsage;
    int status = kDone;
    HWND control = Control(args[0], args[1], status);
    if (control == nullptr) return status;
    DWORD_PTR done = 0;
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[2].c_str()), SMTO_ABORTIFHUNG,
                             5000, &done) ||
        done != TRUE) {
        return Fail(L"control " + args[1] + L" did not take the text");
    }
    return kDone;
}

// system-message <code>: the system's own text for an error code
// (FormatMessage from the system table, the user's language), as it is.
int SystemMessage(const Args& args) {
    std::uint64_t code = 0;
    if (args.size() != 1 || !Number(args[0], code)) return kUsage;
    wchar_t text[2000] = {};
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code),
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 2000, nullptr) == 0) {
        return Fail(L"no text for " + args[0]);
    }
    Line(text);
    return kDone;
}

// click-wait <hwnd> <id>: the same, sent: returns once the button's window
// has handled the click (not for buttons that start a modal loop).
int ClickWait(const Args& args) {
    if (args.size() != 2) return kUsage;
    int status = kDone;
    HWND control = Control(args[0], args[1], status);
    if (control == nullptr) return status;
    if (!IsWindowEnabled(control)) return Fail(L"control " + args[1] + L" is disabled");
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 30000, &ignored)) {
        return Fail(L"BM_CLICK was not handled");
    }
    return kDone;
}

// enabled <hwnd> [id]: prints 1 or 0 (IsWindowEnabled) for the window or one
// of its controls.
int Enabled(const Args& args) {
    HWND target = nullptr;
    if (args.size() == 1) {
        if (!Handle(args[0], target)) return Fail(L"no window " + args[0]);
    } else if (args.size() == 2) {
        int status = kDone;
        target = Control(args[0], args[1], status);
        if (target == nullptr) return status;
    } else {
        return kUsage;
    }
    Line(IsWindowEnabled(target) ? L"1" : L"0");
    return kDone;
}

// foreground: the foreground window's handle, class and title (tabs).
int Foreground(const Args& args) {
    if (!args.empty()) return kUsage;
    HWND hwnd = GetForegroundWindow();
    if (hwnd == nullptr) return Fail(L"no foreground window");
    Line(HandleText(hwnd) + L"\t" + ClassOf(hwnd) + L"\t" + TextOf(hwnd));
    return kDone;
}

// close <hwnd>: asks a window to close (WM_CLOSE, posted).
int Close(const Args& args) {
    HWND hwnd = nullptr;
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    if (!PostMessageW(hwnd, WM_CLOSE, 0, 0)) return Fail(L"WM_CLOSE could not be posted");
    return kDone;
}

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// make-window <title> <timeout ms> [width height]: a top-level window (for
// instance the parent of a screen saver's preview); prints its handle, then
// runs its message loop until the window is closed (exit 0) or the time is
// up (exit 1).
int MakeWindow(const Args& args) {
    std::uint64_t timeout = 0, width = 400, height = 300;
    if (args.size() != 2 && args.size() != 4) return kUsage;
    if (!Number(args[1], timeout)) return kUsage;
    if (args.size() == 4 && (!Number(args[2], width) || !Number(args[3], height))) return kUsage;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"WinTestDriverWindow";
    RegisterClassW(&windowClass);
    HWND hwnd = CreateWindowExW(0, windowClass.lpszClassName, args[0].c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                CW_USEDEFAULT, CW_USEDEFAULT, static_cast<int>(width), static_cast<int>(height),
                                nullptr, nullptr, windowClass.hInstance, nullptr);
    if (hwnd == nullptr) return Fail(L"the window could not be made");
    Line(HandleText(hwnd));
    const ULONGLONG deadline = GetTickCount64() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return kDone;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            DestroyWindow(hwnd);
            return Fail(L"the window was not closed in time");
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    }
}

// message-box-text <title|-> <timeout ms>: waits for a message box (a dialog
// of class #32770) and prints its handle, then its text (the static control
// 0xFFFF), which may run over several lines.
int MessageBoxText(const Args& args) {
    std::uint64_t timeout = 0;
    if (args.size() != 2 || !Number(args[1], timeout)) return kUsage;
    HWND box = WaitFor(Optional(args[0]), L"#32770", static_cast<DWORD>(timeout));
    if (box == nullptr) return Fail(L"no message box \"" + args[0] + L"\"");
    HWND text = GetDlgItem(box, 0xFFFF);
    if (text == nullptr) return Fail(L"the dialog has no message text");
    Line(HandleText(box));
    Line(TextOf(text));
    return kDone;
}

// show-message-box <title> <text>: shows a message box with an OK button;
// prints and exits with the id of the button that ended it (IDOK 1).
int ShowMessageBox(const Args& args) {
    if (args.size() != 2) return kUsage;
    const int answer = MessageBoxW(nullptr, args[1].c_str(), args[0].c_str(), MB_OK | MB_ICONINFORMATION);
    Line(std::to_wstring(answer));
    return answer;
}

// checked <hwnd> <id>: prints a button's check state (BM_GETCHECK): 0, 1 or 2.
int Checked(const Args& args) {
    if (args.size() != 2) return kUsage;
    int status = kDone;
    HWND control = Control(args[0], args[1], status);
    if (control == nullptr) return status;
    DWORD_PTR state = 0;
    if (!SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state)) {
        return Fail(L"BM_GETCHECK was not answered");
    }
    Line(std::to_wstring(state));
    return kDone;
}

// A text on one line: backslash, line break, carriage return and tab as
// \\, \n, \r and \t.
std::wstring Escaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default: out += c; break;
        }
    }
    return out;
}

// controls <hwnd>: one line per child window, in creation order: handle, id,
// class, kind (KindOf), enabled (1/0), check state (BM_GETCHECK for buttons,
// else 0) and the text escaped onto one line, separated by tabs.
int Controls(const Args& args) {
    HWND parent = nullptr;
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], parent)) return Fail(L"no window " + args[0]);
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM) -> BOOL {
            DWORD_PTR state = 0;
            if (ClassOf(child) == L"Button") {
                SendMessageTimeoutW(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
            }
            Line(HandleText(child) + L"\t" + std::to_wstring(GetDlgCtrlID(child)) + L"\t" + ClassOf(child) + L"\t" +
                 KindOf(child) + L"\t" + (IsWindowEnabled(child) ? L"1" : L"0") + L"\t" + std::to_wstring(state) +
                 L"\t" + Escaped(TextOf(child)));
            return TRUE;
        },
        0);
    return kDone;
}

// owner <hwnd>: the handle of the window's owner (0 for none).
int Owner(const Args& args) {
    HWND hwnd = nullptr;
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    Line(HandleText(GetWindow(hwnd, GW_OWNER)));
    return kDone;
}

// parent <hwnd>: the handle of the window's parent (0 for a top-level window).
int Parent(const Args& args) {
    HWND hwnd = nullptr;
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    Line(HandleText((GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr));
    return kDone;
}

// close-box <hwnd>: what the close box of a window's title bar does
// (WM_SYSCOMMAND with SC_CLOSE, posted).
int CloseBox(const Args& args) {
    HWND hwnd = nullptr;
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    if (!PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0)) return Fail(L"WM_SYSCOMMAND could not be posted");
    return kDone;
}

// window-size <hwnd> / client-size <hwnd>: "<width> <height>" of the window's
// rectangle or of its client area, in pixels.
int WindowSize(const Args& args) {
    HWND hwnd = nullptr;
    RECT rect{};
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    if (!GetWindowRect(hwnd, &rect)) return Fail(L"GetWindowRect failed");
    Line(std::to_wstring(rect.right - rect.left) + L" " + std::to_wstring(rect.bottom - rect.top));
    return kDone;
}

int ClientSize(const Args& args) {
    HWND hwnd = nullptr;
    RECT rect{};
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    if (!GetClientRect(hwnd, &rect)) return Fail(L"GetClientRect failed");
    Line(std::to_wstring(rect.right - rect.left) + L" " + std::to_wstring(rect.bottom - rect.top));
    return kDone;
}

// client-rect <hwnd>: the client area's left, top, width and height, in
// screen coordinates.
int ClientRect(const Args& args) {
    HWND hwnd = nullptr;
    RECT rect{};
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    if (!GetClientRect(hwnd, &rect)) return Fail(L"GetClientRect failed");
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    Line(std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" " + std::to_wstring(rect.right - rect.left) + L" " +
         std::to_wstring(rect.bottom - rect.top));
    return kDone;
}

// window-rect <hwnd>: the window's left, top, width and height, frame
// included, in screen coordinates.
int WindowRect(const Args& args) {
    HWND hwnd = nullptr;
    RECT rect{};
    if (args.size() != 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    if (!GetWindowRect(hwnd, &rect)) return Fail(L"GetWindowRect failed");
    Line(std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" " + std::to_wstring(rect.right - rect.left) + L" " +
         std::to_wstring(rect.bottom - rect.top));
    return kDone;
}

// resize <hwnd> <client width> <client height>: sizes a window (of any
// program) so that its client area has that size, where it stands, as a
// user dragging its frame would; waits until its program has done it.
int Resize(const Args& args) {
    HWND hwnd = nullptr;
    std::uint64_t width = 0, height = 0;
    if (args.size() != 3 || !Number(args[1], width) || !Number(args[2], height)) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    if (!AdjustWindowRectEx(&rect, style, GetMenu(hwnd) != nullptr, exStyle)) return Fail(L"AdjustWindowRectEx failed");
    if (!SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return Fail(L"SetWindowPos failed: error " + std::to_wstring(GetLastError()));
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    if (client.right != static_cast<LONG>(width) || client.bottom != static_cast<LONG>(height)) {
        return Fail(L"the client area is " + std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom));
    }
    return kDone;
}

// show <hwnd> <0|1>: hides a window of any program, or shows it without
// activating it (ShowWindow).
int Show(const Args& args) {
    HWND hwnd = nullptr;
    std::uint64_t shown = 0;
    if (args.size() != 2 || !Number(args[1], shown) || shown > 1) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    ShowWindow(hwnd, shown ? SW_SHOWNA : SW_HIDE);
    if ((IsWindowVisible(hwnd) != FALSE) != (shown == 1)) return Fail(L"the window's visibility did not change");
    return kDone;
}

// watch-hidden <hwnd> <timeout ms>: while the window is hidden, looks every
// millisecond for a visible window that it owns (which would stand alone on
// the desktop in its place). Prints "watching" once it looks, and when the
// window is shown again (exit 0) or the time is up (exit 1) a line
// "<looks> <looks that found one> <longest stretch found, ms> <classes found>".
int WatchHidden(const Args& args) {
    HWND hwnd = nullptr;
    std::uint64_t timeout = 0;
    if (args.size() != 2 || !Number(args[1], timeout)) return kUsage;
    if (!Handle(args[0], hwnd)) return Fail(L"no window " + args[0]);
    if (IsWindowVisible(hwnd)) return Fail(L"the window is not hidden");
    struct Search {
        HWND owner;
        std::wstring classes;
        bool found;
    } search{hwnd, L"", false};
    Line(L"watching");
    std::uint64_t looks = 0, found = 0, longest = 0;
    ULONGLONG stretchBegan = 0;
    bool inStretch = false;
    const ULONGLONG deadline = GetTickCount64() + timeout;
    while (!IsWindowVisible(hwnd) && IsWindow(hwnd)) {
        if (GetTickCount64() >= deadline) {
            Line(std::to_wstring(looks) + L" " + std::to_wstring(found) + L" " + std::to_wstring(longest) + L" " + search.classes);
            return Fail(L"the window stayed hidden");
        }
        search.found = false;
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                if (GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window)) {
                    s->found = true;
                    const std::wstring name = ClassOf(window);
                    if (s->classes.find(name) == std::wstring::npos) s->classes += (s->classes.empty() ? L"" : L",") + name;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        ++looks;
        const ULONGLONG now = GetTickCount64();
        if (search.found) {
            ++found;
            if (!inStretch) stretchBegan = now;
            inStretch = true;
            longest = std::max<std::uint64_t>(longest, now - stretchBegan);
        } else {
            inStretch = false;
        }
        Sleep(1);
    }
    Line(std::to_wstring(looks) + L" " + std::to_wstring(found) + L" " + std::to_wstring(longest) + L" " + search.classes);
    return kDone;
}

// find-child <hwnd> <class> <timeout ms>: waits for a child window of that
// class (at any depth) and prints its handle.
int FindChild(const Args& args) {
    HWND parent = nullptr;
    std::uint64_t timeout = 0;
    if (args.size() != 3 || !Number(args[2], timeout)) return kUsage;
    if (!Handle(args[0], parent)) return Fail(L"no window " + args[0]);
    struct Search {
        const std::wstring* windowClass;
        HWND found;
    } search{&args[1], nullptr};
    const ULONGLONG deadline = GetTickCount64() + timeout;
    for (;;) {
        EnumChildWindows(
            parent,
            [](HWND child, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                if (ClassOf(child) != *s->windowClass) return TRUE;
                s->found = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) break;
        if (GetTickCount64() >= deadline) return Fail(L"no child of class " + args[1]);
        Sleep(50);
    }
    Line(HandleText(search.found));
    return kDone;
}

// short-path <path>: the 8.3 form of a path (GetShortPathNameW).
int ShortPath(const Args& args) {
    if (args.size() != 1) return kUsage;
    const DWORD needed = GetShortPathNameW(args[0].c_str(), nullptr, 0);
    if (needed == 0) return Fail(L"no short form of " + args[0]);
    std::wstring path(needed, L'\0');
    const DWORD length = GetShortPathNameW(args[0].c_str(), path.data(), needed);
    if (length == 0 || length >= needed) return Fail(L"no short form of " + args[0]);
    path.resize(length);
    Line(path);
    return kDone;
}

// run <program> [arguments...]: starts a program with exactly this command
// line (the program's path quoted as given, so it sees that path as its
// argument 0), waits for it and exits with its exit code.
int Run(const Args& args) {
    if (args.empty()) return kUsage;
    std::wstring commandLine = L"\"" + args[0] + L"\"";
    for (std::size_t i = 1; i < args.size(); ++i) commandLine += L" \"" + args[i] + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(args[0].c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return Fail(L"could not start " + args[0] + L": error " + std::to_wstring(GetLastError()));
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

struct Command {
    const wchar_t* name;
    const wchar_t* usage;
    int (*run)(const Args&);
};

const Command kCommands[] = {
    {L"wait-window", L"<title|-> <class|-> <timeout ms>", WaitWindow},
    {L"children", L"<hwnd>", Children},
    {L"text", L"<hwnd> <id>", Text},
    {L"window-text", L"<hwnd>", WindowText},
    {L"click", L"<hwnd> <id>", Click},
    {L"set-text", L"<hwnd> <id> <text>", SetText},
    {L"system-message", L"<code>", SystemMessage},
    {L"click-wait", L"<hwnd> <id>", ClickWait},
    {L"enabled", L"<hwnd> [id]", Enabled},
    {L"foreground", L"", Foreground},
    {L"close", L"<hwnd>", Close},
    {L"make-window", L"<title> <timeout ms> [width height]", MakeWindow},
    {L"message-box-text", L"<title|-> <timeout ms>", MessageBoxText},
    {L"show-message-box", L"<title> <text>", ShowMessageBox},
    {L"checked", L"<hwnd> <id>", Checked},
    {L"controls", L"<hwnd>", Controls},
    {L"owner", L"<hwnd>", Owner},
    {L"parent", L"<hwnd>", Parent},
    {L"close-box", L"<hwnd>", CloseBox},
    {L"window-size", L"<hwnd>", WindowSize},
    {L"client-size", L"<hwnd>", ClientSize},
    {L"client-rect", L"<hwnd>", ClientRect},
    {L"window-rect", L"<hwnd>", WindowRect},
    {L"resize", L"<hwnd> <client width> <client height>", Resize},
    {L"show", L"<hwnd> <0|1>", Show},
    {L"watch-hidden", L"<hwnd> <timeout ms>", WatchHidden},
    {L"find-child", L"<hwnd> <class> <timeout ms>", FindChild},
    {L"short-path", L"<path>", ShortPath},
    {L"run", L"<program> [arguments...]", Run},
};

int Usage() {
    std::wstring text = L"usage: wintestdriver <command> <arguments...>\n";
    for (const Command& command : kCommands) {
        text += L"  " + std::wstring(command.name) + L" " + command.usage + L"\n";
    }
    Write(GetStdHandle(STD_ERROR_HANDLE), Utf8(text));
    return kUsage;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const std::wstring name = argv[1];
    for (const Command& command : kCommands) {
        if (name == command.name) {
            const int status = command.run(Args(argv + 2, argv + argc));
            return status == kUsage ? Usage() : status;
        }
    }
    return Usage();
}
