#include "ConfigDialog.h"

#include <SDL.h>
#include <shellapi.h>

#include <string>

#include "WideText.h"
#include "resource.h"

namespace pndw_videoplayer {

ConfigDialogGlobals& DialogGlobals() {
    static ConfigDialogGlobals globals;
    return globals;
}

void RunConfigDialog(int showCommand, bool disableOwner) {
    const HWND owner = GetForegroundWindow();
    const HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CONFIG_DIALOG), owner,
                                           ConfigDialogProc, 0);
    ShowWindow(dialog, showCommand);
    if (disableOwner) {
        EnableWindow(owner, FALSE);
        DialogGlobals().disabledOwner = owner;
    }

    // Ends with WM_QUIT (the dialog was destroyed) or -1 (the loop broke).
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    if (disableOwner) {
        DialogGlobals().disabledOwner = nullptr;
        EnableWindow(owner, TRUE);
        SetFocus(owner);
    }
}

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    ConfigDialogGlobals& globals = DialogGlobals();
    switch (message) {
    case WM_INITDIALOG:
        globals.applyEnabled = false;
        InitConfigDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            SaveConfigDialog(dialog);
            SendMessageW(dialog, WM_CLOSE, 0, 0);
            return TRUE;
        case IDCANCEL:
            SendMessageW(dialog, WM_CLOSE, 0, 0);
            return TRUE;
        case IDC_APPLY:
            EnableWindow(GetDlgItem(dialog, IDC_APPLY), FALSE);
            SaveConfigDialog(dialog);
            return TRUE;
        case IDC_PLAY_AUDIO:
        case IDC_FIT_STRETCH:
        case IDC_FIT_FIT:
        case IDC_FIT_CROP:
            if (!globals.applyEnabled) {
                EnableWindow(GetDlgItem(dialog, IDC_APPLY), TRUE);
            }
            globals.applyEnabled = true;
            return TRUE;
        case IDC_ABOUT:
            if (HIWORD(wParam) == BN_CLICKED) {
                // A missing or unopenable document is not worth a message.
                ShellExecuteW(nullptr, L"open", globals.aboutFilePath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        if (globals.disabledOwner) {
            EnableWindow(globals.disabledOwner, TRUE);
        }
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

void InitConfigDialog(HWND dialog) {
    ConfigDialogGlobals& globals = DialogGlobals();
    // pathsFromRegistry is 0 here: the file's own paths are read, and written
    // back unchanged on saving. A file that cannot be read leaves the
    // defaults, with one video entry.
    try {
        globals.settings.LoadFile(Utf8FromWide(globals.settingsFilePath));
    } catch (...) {
    }

    CheckDlgButton(dialog, IDC_PLAY_AUDIO, globals.settings.audioSettings.playAudio ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_FIT_STRETCH, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_FIT_FIT, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_FIT_CROP, BST_UNCHECKED);
    switch (globals.settings.windowsSpecificSettings.fitMode) {
    case 2: CheckDlgButton(dialog, IDC_FIT_FIT, BST_CHECKED); break;
    case 3: CheckDlgButton(dialog, IDC_FIT_CROP, BST_CHECKED); break;
    default: CheckDlgButton(dialog, IDC_FIT_STRETCH, BST_CHECKED); break;
    }
}

void SaveConfigDialog(HWND dialog) {
    ConfigDialogGlobals& globals = DialogGlobals();
    Settings& settings = globals.settings;
    switch (IsDlgButtonChecked(dialog, IDC_PLAY_AUDIO)) {
    case BST_CHECKED: settings.audioSettings.playAudio = true; break;
    case BST_UNCHECKED: settings.audioSettings.playAudio = false; break;
    default: break; // an indeterminate box leaves the setting as it was
    }
    if (IsDlgButtonChecked(dialog, IDC_FIT_FIT) == BST_CHECKED) {
        settings.windowsSpecificSettings.fitMode = 2;
    } else if (IsDlgButtonChecked(dialog, IDC_FIT_CROP) == BST_CHECKED) {
        settings.windowsSpecificSettings.fitMode = 3;
    } else {
        settings.windowsSpecificSettings.fitMode = 1;
    }
    if (settings.videoSettings.empty()) {
        settings.videoSettings.emplace_back(); // the writer takes entry 0
    }
    settings.SaveFile(Utf8FromWide(globals.settingsFilePath));
    globals.applyEnabled = false;
}

namespace {

// The overlay's timer: where the box is now is looked up this often, so that
// the picture follows a settings page dragged across the screen.
constexpr UINT_PTR FollowBoxTimer = 1;
constexpr UINT FollowBoxIntervalMs = 50;

// The box an overlay covers, kept in the class's extra window bytes (0 in the
// box itself).
HWND CoveredBox(HWND window) { return reinterpret_cast<HWND>(GetWindowLongPtrW(window, 0)); }

void PushQuit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit); // refused harmlessly when SDL's events are not running
}

// Puts the overlay over the box's client area, shown only while the box can
// be seen (it is visible and its top-level window not minimised). A box that
// is gone without a word (its program was killed: Wine then sends the child
// window here no WM_DESTROY) ends the preview as its closing does.
void FollowBox(HWND overlay) {
    const HWND box = CoveredBox(overlay);
    if (!IsWindow(box)) {
        PushQuit();
        return;
    }
    RECT area{};
    if (!GetClientRect(box, &area)) return;
    MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&area), 2);
    const bool seen = IsWindowVisible(box) && !IsIconic(GetAncestor(box, GA_ROOT));
    RECT now{};
    GetWindowRect(overlay, &now);
    if (EqualRect(&now, &area) && (IsWindowVisible(overlay) != FALSE) == seen) return;
    SetWindowPos(overlay, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (seen ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// The system's settings page ends a preview by destroying its preview box,
// and with it this child window (and the overlay its top-level window owns):
// that is the preview's quit request. SDL, which takes the window over for
// drawing, hands the message on to the class's procedure but makes no event
// of it, and without one the program played on unseen (and heard) after its
// box was gone.
LRESULT CALLBACK PreviewHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PushQuit();
        break;
    case WM_TIMER:
        if (wParam == FollowBoxTimer && CoveredBox(window) != nullptr) {
            FollowBox(window);
            return 0;
        }
        break;
    case WM_MOUSEACTIVATE:
        // A click on the picture leaves the settings page active, as a click
        // into its own box does.
        if (CoveredBox(window) != nullptr) return MA_NOACTIVATE;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Wine shows nothing that one program draws into a child window of another
// program's window, whether through GDI, Direct3D or OpenGL: the top-level
// window's picture is kept in the process that owns it, and what others draw
// is dropped. A preview box is always another program's, so under Wine the
// picture goes into a borderless window of this program's own, owned by the
// box's top-level window (which keeps it above that window) and kept over
// the box. On Windows the child window itself is drawn into.
bool ChildWindowsOfOtherProgramsShowNothing() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The overlay over `box`, or nullptr when none could be made.
HWND CreateOverlay(HWND box, HINSTANCE instance) {
    const HWND overlay = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"ScrClass", L"", WS_POPUP, 0, 0, 0, 0,
                                         GetAncestor(box, GA_ROOT), nullptr, instance, nullptr);
    if (overlay == nullptr) return nullptr;
    SetWindowLongPtrW(overlay, 0, reinterpret_cast<LONG_PTR>(box));
    FollowBox(overlay);
    if (SetTimer(overlay, FollowBoxTimer, FollowBoxIntervalMs, nullptr) == 0) {
        DestroyWindow(overlay);
        return nullptr;
    }
    // Playback shows its windows again at each loop of the clip: that must
    // not take the activation from the settings page either.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    return overlay;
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
    windowClass.cbWndExtra = 8;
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
    if (window != nullptr && ChildWindowsOfOtherProgramsShowNothing()) {
        if (const HWND overlay = CreateOverlay(window, instance)) window = overlay;
    }
    settings.windowsSpecificSettings.previewWindow = reinterpret_cast<UINT_PTR>(window);
}

} // namespace pndw_videoplayer
