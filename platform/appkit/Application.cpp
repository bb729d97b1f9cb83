/*
 * Starts GTK, builds the delegate and the main window controller that the MainInterface describes,
 * shows the window and runs a Glib main loop until RunningApplication::terminate quits it. The
 * file-scope pointer gRunning is what links the two: it points at ApplicationMain's local state
 * only while that function is inside its loop section. ProcessInfo answers a version taken from an
 * environment variable, with 13.0.0 as the fallback.
 */
#include "appkit/Application.h"

#include "appkit/Window.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace appkit {
namespace {

// The running application: its delegate and main loop while ApplicationMain runs.
struct Running {
    ApplicationDelegate* delegate = nullptr;
    Glib::RefPtr<Glib::MainLoop> loop;
};
// Non-null only between the assignment before the window is built and the reset after the loop
// returns; outside that span terminate answers false.
Running* gRunning = nullptr;

} // namespace

int ApplicationMain(int argc, char** argv, const MainInterface& interface)
{
    (void)argc;
    (void)argv;
    if (!gtk_init_check()) {
        std::fprintf(stderr, "%s: cannot open a display\n", argc > 0 ? argv[0] : "app");
        return 1;
    }
    Gtk::init_gtkmm_internals();
    Running running;
    running.loop = Glib::MainLoop::create();
    std::unique_ptr<ApplicationDelegate> delegate = interface.makeDelegate ? interface.makeDelegate() : nullptr;
    running.delegate = delegate.get();
    gRunning = &running;
    {
        // Scoped so that the controller and its window are destroyed once the loop ends, while
        // gRunning still points at live state and before the delegate goes.
        std::unique_ptr<WindowController> controller = interface.makeMainWindowController();
        controller->showWindow();
        if (delegate)
            delegate->applicationDidFinishLaunching();
        running.loop->run();
    }
    gRunning = nullptr;
    return 0;
}

RunningApplication RunningApplication::currentApplication() { return {}; }

bool RunningApplication::terminate()
{
    if (!gRunning)
        return false;
    if (gRunning->delegate)
        gRunning->delegate->applicationWillTerminate();
    gRunning->loop->quit();
    return true;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion()
{
    const OperatingSystemVersion fallback{13, 0, 0};
    const char* value = std::getenv("GLARVEX_SYSTEM_VERSION");
    if (!value)
        return fallback;
    static const std::regex form(R"(^(\d{1,4})\.(\d{1,4})(?:\.(\d{1,4}))?$)");
    std::cmatch m;
    if (!std::regex_match(value, m, form))
        return fallback;
    return {std::stoi(m[1]), std::stoi(m[2]), m[3].matched ? std::stoi(m[3]) : 0};
}

bool ProcessInfo::isOperatingSystemAtLeastVersion(const OperatingSystemVersion& v)
{
    const OperatingSystemVersion s = operatingSystemVersion();
    // Compares major, then minor, then patch. For example, 13.0.0 against 12.9.9 is decided by
    // major alone (true); equal versions count as at least.
    if (s.majorVersion != v.majorVersion)
        return s.majorVersion > v.majorVersion;
    if (s.minorVersion != v.minorVersion)
        return s.minorVersion > v.minorVersion;
    return s.patchVersion >= v.patchVersion;
}

} // namespace appkit
