#pragma once

// Internal to ui_standin: the GTK 4 windows behind ui::RunDialog and
// ui::RunOpenFile. Main thread only; the dialog mutex is held by the caller.

#include "ui/Dialog.h"
#include "ui/Window.h"


#include <optional>
#include <string>
#include <vector>

namespace ui::detail {

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool HasDisplay();
// Initialises GTK on first use; false when no display could be opened.
bool GtkAvailable();
int GtkRunDialog(const DialogRequest& request);
std::optional<std::vector<std::string>> GtkRunOpenFile(const OpenFileRequest& request);

// The GTK window behind a ui::Window, which it reports drags and close
// requests to. GtkDropWindow.cpp.
GtkWindowPeerPtr MakeGtkWindowPeer(Window& owner);
void GtkSetTitle(GtkWindowPeer& peer, const std::string& title);
void GtkSetAcceptsFileDrags(GtkWindowPeer& peer, bool accepts);
void GtkShow(GtkWindowPeer& peer);
void GtkHide(GtkWindowPeer& peer);
// The application's main loop: runs until GtkQuitMainLoop (which does nothing
// while it is not running).
void GtkRunMainLoop();
void GtkQuitMainLoop();

} // namespace ui::detail
