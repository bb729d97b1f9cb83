#pragma once

// The one toolkit behind every stand-in alert and file dialog. A dialog runs
// in one of four ways, chosen per call in this order:
//   1. scripted in-process (ui::script::Begin() was called): the next queued
//      answer is taken and the dialog is recorded, nothing is shown;
//   2. scripted through the environment (GLARVEX_UI_SCRIPT names a file of
//      answers, one a line, consumed from the top): the same across process
//      and module boundaries, e.g. for a plug-in loaded by the stand-in editor;
//   3. a real GTK 4 window when a display is there (DISPLAY/WAYLAND_DISPLAY);
//   4. otherwise the text goes to standard error; a dialog with one button
//      takes it, one with several takes its cancel choice (the Escape
//      button, else the last) and says so; a file dialog counts as cancelled.
// In every mode, when GLARVEX_UI_RECORD names a file, what was shown and the
// answer are appended to it (see Script.h for the format).
//
// Thread: call on the process's main thread (cocoa::MainThread hands work
// there); one dialog runs at a time.

#include <optional>
#include <string>
#include <vector>

namespace ui {

// Key equivalents as the alert API names them: Return chooses the default
// button, Escape the cancel button; any other single character chooses the
// button that carries it.
inline constexpr const char* kKeyReturn = "\r";
inline constexpr const char* kKeyEscape = "\033";

enum class DialogStyle { Warning, Informational, Critical };

struct DialogButton {
    std::string title;
    std::string keyEquivalent;
};

struct DialogRequest {
    std::string title;        // window title; may be empty
    std::string message;      // headline in bold; may be empty
    std::string informative;  // body text; may be empty
    std::vector<DialogButton> buttons;  // shown in this order; at least one
    DialogStyle style = DialogStyle::Warning;
};

// Index of the first button whose key equivalent is Return (the default) or
// Escape (the cancel button), -1 when there is none.
int DefaultButtonIndex(const DialogRequest& request);
int CancelButtonIndex(const DialogRequest& request);

// True when nobody answers a dialog shown now: no script (in-process or
// through the environment) and no display named. Its answer is then taken by
// itself (mode 4 above), so nothing may follow from it that reaches outside
// the program, such as a page opened in a browser. Any thread.
bool Unattended();

// Shows the dialog modally; answers the index of the chosen button.
// Throws std::invalid_argument for a request without buttons and
// std::logic_error when a scripted answer does not fit the dialog.
int RunDialog(const DialogRequest& request);

struct OpenFileRequest {
    std::string title;
    std::vector<std::string> allowedFileTypes;  // extensions without dot; empty = any
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
};

// Shows a modal open dialog; answers the chosen paths, or nothing when it was
// cancelled.
std::optional<std::vector<std::string>> RunOpenFile(const OpenFileRequest& request);

} // namespace ui
