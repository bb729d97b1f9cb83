// Preloaded (LD_PRELOAD) into a GTK program that a test starts, with
// SHOWN_WIDGETS_FILE naming a file: while the program's main loop runs, it
// writes what the program's windows show (ShownWidgets.h) to that file each
// time that changes, whole and at once (written beside it, then renamed), so
// a reader never sees half of it. The program itself runs as it would
// without it; the programs it starts do not get it.

#include "ShownWidgets.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Made once and never destroyed: the timer may fire while the program's
// static objects are going.
struct Target {
    std::string path;
    std::string written;
};
Target* target = nullptr;

gboolean WriteWhenChanged(gpointer)
{
    if (!gtk_is_initialized())
        return G_SOURCE_CONTINUE;
    std::string shown = testtools::FormatShownWindows(testtools::ReadShownWindows());
    if (shown == target->written)
        return G_SOURCE_CONTINUE;
    const std::string part = target->path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << shown;
        if (!out.flush())
            return G_SOURCE_CONTINUE;
    }
    if (std::rename(part.c_str(), target->path.c_str()) == 0)
        target->written = std::move(shown);
    return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void StartWriting()
{
    const char* path = std::getenv("SHOWN_WIDGETS_FILE");
    if (!path || !*path)
        return;
    target = new Target{path, {}};
    unsetenv("LD_PRELOAD");
    unsetenv("SHOWN_WIDGETS_FILE");
    g_timeout_add(50, WriteWhenChanged, nullptr);
}

} // namespace
