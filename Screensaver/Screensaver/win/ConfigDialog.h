#pragma once

// The configuration dialog of the Configure and None modes. Everything here
// runs on the program's main thread.

#include <windows.h>

#include <string>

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

} // namespace pndw_videoplayer
