#pragma once

// What GTK windows really show, read back from their widget trees: the title,
// every label on screen and every button, so that a test can compare a real
// window with the texts it was meant to show, word for word.
//
// Two ways in:
//   - inside the test's own process: ReadShownWindows on the main thread, or
//     ReadShownWindowsFromMainLoop from a helper thread while the main thread
//     runs a GLib main loop (a modal dialog's, for instance);
//   - inside a program the test starts: ShownWidgetsPreload.cpp, preloaded
//     with SHOWN_WIDGETS_FILE naming a file, writes what the program's
//     windows show to that file whenever it changes; ParseShownWindows reads
//     it back.
// Nothing here is part of a product: the product runs unchanged.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testtools {

struct ShownWindow {
    unsigned long xid = 0;  // the X window (what xdotool names); 0 off X11
    std::string title;
    // The labels on screen outside buttons, in the tree's order (top to
    // bottom in a column, left to right in a row).
    std::vector<std::string> texts;
    // The buttons' titles in the tree's order (left to right in a row).
    std::vector<std::string> buttons;
    std::string defaultButton;  // the window's default button, "" for none

    bool operator==(const ShownWindow&) const = default;
};

// Every toplevel window on screen. Main thread only, GTK initialised.
std::vector<ShownWindow> ReadShownWindows();

// The same from another thread: the read is queued on the default main
// context, which the main thread must be running; nothing when it has not
// run within `limit` (only there to end a broken run).
std::optional<std::vector<ShownWindow>> ReadShownWindowsFromMainLoop(
    std::chrono::milliseconds limit = std::chrono::seconds(20));

// The window with this X id, if it is among `windows`.
const ShownWindow* FindWindow(const std::vector<ShownWindow>& windows, unsigned long xid);

// One block per window, one line per field; texts escape "\\", "\n", "\t".
std::string FormatShownWindows(const std::vector<ShownWindow>& windows);
std::vector<ShownWindow> ParseShownWindows(const std::string& text);

// For a failure's message.
std::string Describe(const ShownWindow& window);

} // namespace testtools
