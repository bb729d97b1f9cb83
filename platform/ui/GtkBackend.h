#pragma once

// Internal to ui_standin: the GTK 4 windows behind ui::RunDialog and
// ui::RunOpenFile. Main thread only; the dialog mutex is held by the caller.

#include "ui/Dialog.h"

#include <optional>
#include <string>
#include <vector>

namespace ui::detail {

// Initialises GTK on first use; false when no display could be opened.
bool GtkAvailable();
int GtkRunDialog(const DialogRequest& request);
std::optional<std::vector<std::string>> GtkRunOpenFile(const OpenFileRequest& request);

} // namespace ui::detail
