/*
 * Runs the application's life. ApplicationMain loads the delegate from the main interface file.
 * run tells the delegate, then the default notification center, that launching finished, and then
 * enters the event loop. terminate does the same with the will-terminate notice and then exits the
 * process.
 */
#include "cocoa/Application.h"

#include "cocoa/Exception.h"
#include "cocoa/InterfaceFile.h"
#include "ui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace cocoa {

Application& Application::sharedApplication()
{
    // Made on the first call and shared for the rest of the process.
    static Application application;
    return application;
}

void Application::run()
{
    const Notification launched{NSApplicationDidFinishLaunchingNotification, this};
    if (delegate_)
        delegate_->applicationDidFinishLaunching(launched);
    NotificationCenter::defaultCenter().postNotification(launched);
    ui::RunEventLoop();
}

void Application::terminate(const void*)
{
    const Notification terminating{NSApplicationWillTerminateNotification, this};
    if (delegate_)
        delegate_->applicationWillTerminate(terminating);
    NotificationCenter::defaultCenter().postNotification(terminating);
    // Flushes every open C output stream before the process exits.
    std::fflush(nullptr);
    std::exit(0);
}

RunningApplication& RunningApplication::currentApplication()
{
    static RunningApplication application;
    return application;
}

bool RunningApplication::activateWithOptions(unsigned long)
{
    // The options are ignored.
    return true;
}

int ApplicationMain(int, char**)
{
    Application& application = Application::sharedApplication();
    try {
        // The main interface file's objects live as long as the application.
        static std::unique_ptr<ApplicationDelegate> delegate;
        delegate = InterfaceFile::LoadMain();
        application.setDelegate(delegate.get());
        application.run();
    } catch (const Exception& exception) {
        std::fprintf(stderr, "*** Terminating app due to uncaught exception '%s', reason: '%s'\n",
                     exception.name.c_str(), exception.reason.c_str());
        // Only a cocoa::Exception is caught here; any other thrown object leaves through this try
        // unchanged.
        std::abort();
    }
    // Reached when run returns, so the delegate still hears applicationWillTerminate and the
    // process ends with status 0.
    application.terminate(nullptr);
}

} // namespace cocoa
