#pragma once

// The configuration dialog (Configure and None modes) and the preview host
// window (Preview mode): the engine's windows outside playback. Everything
// here runs on the program's main thread.

#include <windows.h>

#include <string>
#include <vector>

#include "Settings.h"

namespace pndw_videoplayer {

// What the dialog works on, alive for the whole program. WinMain fills in the
// two paths before the dialog runs.
struct ConfigDialogGlobals {
    Settings settings;            // read when the dialog opens, written on OK and Apply
    std::wstring settingsFilePath; // from the registry value settingsFilePath
    std::wstring aboutFilePath;    // from the registry value aboutFilePath
    bool applyEnabled = false;     // a setting changed since the dialog opened or Apply
    HWND disabledOwner = nullptr;  // the owner RunConfigDialog disabled, while it is
};
ConfigDialogGlobals& DialogGlobals();

// Shows the modeless dialog (template 101) owned by the foreground window and
// runs its message loop until the dialog is gone. With `disableOwner` the
// owner takes no input while the dialog is open, and gets it back and the
// focus afterwards, however the loop ended. The owner is enabled again just
// before the dialog is destroyed: Windows gives the activation back to the
// owner of a closing window only when it is enabled, and a window of another
// program (the system's settings page) cannot be given the focus from here
// afterwards.
void RunConfigDialog(int showCommand, bool disableOwner);

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void InitConfigDialog(HWND dialog);
void SaveConfigDialog(HWND dialog);

// Makes a child window of class "ScrClass" filling the window whose decimal
// handle is argument 2, and stores it in settings' previewWindow (0 when none
// was made; nothing happens with fewer than 3 arguments). Under Wine, which
// shows nothing drawn into that child, previewWindow is instead a borderless
// "ScrClass" window that stays over the child (see the source for why).
// Argument 2 is read with std::stoull, whose std::invalid_argument or
// std::out_of_range end the program quietly.
void CreatePreviewHostWindow(int argc, const std::vector<std::wstring>& argv, HINSTANCE instance,
                             Settings& settings);

} // namespace pndw_videoplayer
