#include "MainInterface.h"

#include "AppDelegate.h"
#include "MainWindowController.h"
#include "ViewController.h"

namespace glarvex_tutorial {

appkit::MainInterface MainInterface()
{
    appkit::MainInterface interface;
    interface.makeDelegate = [] { return std::make_unique<AppDelegate>(); };
    interface.makeMainWindowController = [] {
        appkit::WindowDescription window;
        window.title = "Glarvex Tutorial";
        window.width = 960;
        window.height = 760;
        // The pages keep their sizes whatever the window's (videos of 480 by
        // 270 points, texts in 512-point frames), so the window may not get
        // smaller than the largest page: the Windows page is about 540 by
        // 585 and "Step 2. Select the Screen Saver as your export format" is
        // about 630 wide. The width also keeps the widest picture near the
        // top (the 516-point one of the Apple Silicon page) clear of "Go
        // back", which lies beneath the page in the top-leading corner.
        window.minimumWidth = 720;
        window.minimumHeight = 640;
        auto controller = std::make_unique<MainWindowController>(window, std::make_unique<ViewController>());
        controller->setWindowDelegate(controller.get());
        return std::unique_ptr<appkit::WindowController>(std::move(controller));
    };
    return interface;
}

} // namespace glarvex_tutorial
