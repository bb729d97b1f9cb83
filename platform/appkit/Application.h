#pragma once
// The application frame of a one-window app: the program hands over to
// ApplicationMain, which builds what the main interface describes (the
// delegate, the window with its controller and content), shows the window and
// runs the main loop until the running application is asked to terminate.
//
// GTK is started without a session bus: the app needs none, and a test run
// must not leave a bus daemon behind.
//
// Thread: the main thread only.

#include <functional>
#include <memory>

namespace appkit {

class WindowController;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillTerminate() {}
    virtual bool applicationSupportsSecureRestorableState() { return false; }
};

// What the main interface file of a bundle would create.
struct MainInterface {
    std::function<std::unique_ptr<ApplicationDelegate>()> makeDelegate;
    std::function<std::unique_ptr<WindowController>()> makeMainWindowController;
};

// Builds the main interface, runs the app and answers its exit status (0 after
// a terminate; 1 when no display could be opened, with a line on standard
// error).
int ApplicationMain(int argc, char** argv, const MainInterface& interface);

class RunningApplication {
public:
    static RunningApplication currentApplication();
    // Tells the delegate, then ends the main loop; ApplicationMain returns.
    // False when no application is running.
    bool terminate();
};

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
};

// The system the app believes it runs on. Here that is the version that
// GLARVEX_SYSTEM_VERSION gives ("major.minor" or "major.minor.patch"), and
// 13.0.0 when it is unset or not a version.
class ProcessInfo {
public:
    static OperatingSystemVersion operatingSystemVersion();
    static bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version);
};

} // namespace appkit
