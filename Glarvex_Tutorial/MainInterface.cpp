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
        window.minimumWidth = 640;
        window.minimumHeight = 480;
        auto controller = std::make_unique<MainWindowController>(window, std::make_unique<ViewController>());
        controller->setWindowDelegate(controller.get());
        return std::unique_ptr<appkit::WindowController>(std::move(controller));
    };
    return interface;
}

} // namespace glarvex_tutorial
