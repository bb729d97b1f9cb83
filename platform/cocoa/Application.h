#pragma once

// The application object, as NSApplication, NSApplicationMain and
// NSRunningApplication: launching calls the delegate's
// applicationDidFinishLaunching:, then the application runs its windows'
// events (ui::RunEventLoop) until it is terminated. Terminating tells the
// delegate and ends the process with status 0. Main thread only.

#include "cocoa/Notification.h"

namespace cocoa {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching(const Notification&) {}
    virtual void applicationWillTerminate(const Notification&) {}
};

class Application {
public:
    static Application& sharedApplication();

    // The delegate is not owned (a weak reference, as on the platform).
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationDelegate* delegate() const { return delegate_; }

    // Finishes launching, then serves events. Returns only when nothing more
    // can happen: no person is there (scripted or no display) and no window
    // is left on the screen.
    void run();

    // applicationWillTerminate:, NSApplicationWillTerminateNotification, then
    // the process ends with status 0.
    [[noreturn]] void terminate(const void* sender);

private:
    Application() = default;
    ApplicationDelegate* delegate_ = nullptr;
};

enum : unsigned long {
    NSApplicationActivateAllWindows = 1,
    NSApplicationActivateIgnoringOtherApps = 2,
};

class RunningApplication {
public:
    static RunningApplication& currentApplication();
    // Brings the app to the front. Its alerts come to the front whenever they
    // are shown, so there is nothing more to do here; answers YES.
    bool activateWithOptions(unsigned long options);

private:
    RunningApplication() = default;
};

// NSApplicationMain: makes the shared application, loads the main interface
// file (which makes the delegate) and runs. Never returns: the application
// ends by terminating, also when its run ends because nothing more can
// happen. A Foundation exception that nothing caught ends the process as the
// platform does (a line on standard error, then abort).
[[noreturn]] int ApplicationMain(int argc, char** argv);

} // namespace cocoa
