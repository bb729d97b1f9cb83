/*
 * Runs the settings dialog as a modeless dialog with its own message loop. RunConfigDialog creates
 * it, can disable the foreground window that owns it, and pumps messages until WM_DESTROY posts
 * the quit. ConfigDialogProc fills the controls from the settings file when the dialog opens,
 * enables Apply on any option change, and saves on OK or Apply. The loaded settings, file paths,
 * Apply state and disabled owner live in one shared globals object, so saving writes back every
 * field the dialog does not edit as it was loaded.
 */
#include "ConfigDialog.h"

#include <shellapi.h>

#include <string>

#include "WideText.h"
#include "resource.h"

namespace pndw_videoplayer {

// A function-local static, made on the first call and shared by the message loop and the dialog
// procedure.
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

    // WM_CLOSE has already enabled the owner; doing it again here also covers a loop that ended on
    // -1. Clearing disabledOwner first stops a later dialog from enabling a window it never
    // disabled.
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
        // Cleared so that the first option change after opening enables the Apply button.
        globals.applyEnabled = false;
        InitConfigDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            SaveConfigDialog(dialog);
            // Closing through WM_CLOSE lets OK and Cancel share one path that enables the owner
            // and destroys the window.
            SendMessageW(dialog, WM_CLOSE, 0, 0);
            return TRUE;
        case IDCANCEL:
            SendMessageW(dialog, WM_CLOSE, 0, 0);
            return TRUE;
        case IDC_APPLY:
            // SaveConfigDialog clears applyEnabled, so the next option change enables the button
            // again.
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
        // The owner is enabled before DestroyWindow so that Windows can give it the activation
        // back.
        if (globals.disabledOwner) {
            EnableWindow(globals.disabledOwner, TRUE);
        }
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        // Posting the quit ends the GetMessageW loop in RunConfigDialog.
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
    // Only 2 and 3 pick Fit and Crop; any other stored value shows Stretch, and saving then writes
    // it as 1.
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
    // The settings keep at least one video entry, even if the file held none.
    if (settings.videoSettings.empty()) {
        settings.videoSettings.emplace_back(); // the writer takes entry 0
    }
    settings.SaveFile(Utf8FromWide(globals.settingsFilePath));
    globals.applyEnabled = false;
}

} // namespace pndw_videoplayer
