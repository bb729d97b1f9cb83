// The app's interface files: the main one makes the application delegate;
// "DragWindow" holds the drag window with its instruction text.

#include "AppDelegate.h"
#include "DragNSWindow.h"

#include "cocoa/InterfaceFile.h"

#include <memory>

namespace {

const cocoa::InterfaceFile::Main kMainMenu([] { return std::make_unique<AppDelegate>(); });

const cocoa::InterfaceFile::OfWindow kDragWindow("DragWindow", [] {
    return std::make_unique<DragNSWindow>(
        "Window", "To install the screen saver, drag Hatchway.app from its folder onto this window.");
});

} // namespace
