#pragma once
// A top-level window with its controller and its content view controller.
// Closing the window (the title bar's close button, or the window manager's
// close request) tells the window's delegate first and then closes it.
//
// Thread: the main thread only.

#include <gtkmm/window.h>

#include <memory>
#include <string>

namespace appkit {

class ViewController;

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual void windowWillClose() {}
};

struct WindowDescription {
    std::string title;
    int width = 0;
    int height = 0;
    int minimumWidth = 0;
    int minimumHeight = 0;
};

class WindowController {
public:
    // The window is made from the description; the controller owns it and the
    // content view controller.
    WindowController(const WindowDescription& description, std::unique_ptr<ViewController> content);
    virtual ~WindowController();
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    Gtk::Window& window() { return window_; }
    ViewController& contentViewController() { return *content_; }
    // The window tells this object of its closing (the controller itself
    // when it adopts the delegate role).
    void setWindowDelegate(WindowDelegate* delegate) { delegate_ = delegate; }

    // Loads the content (its viewDidLoad runs once) and shows the window.
    void showWindow();

private:
    Gtk::Window window_;
    std::unique_ptr<ViewController> content_;
    WindowDelegate* delegate_ = nullptr;
};

} // namespace appkit
