#pragma once

// Windows, their controllers and drags onto them, as NSWindow,
// NSWindowController and the dragging-destination methods. A window here is
// what the app's interface files make: a title and one line of text, shown
// through ui::Window (a GTK window, scripted drags in tests, or closed at once
// without a display).
//
// A window registered for NSFilenamesPboardType sees drags that carry file
// names: draggingEntered: as soon as one enters, then, when it is dropped,
// prepareForDragOperation: and, when that answers YES,
// performDragOperation:. Main thread only.

#include "cocoa/URL.h"
#include "ui/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace cocoa {

inline const std::string NSFilenamesPboardType = "NSFilenamesPboardType";

using NSDragOperation = unsigned long;
enum : NSDragOperation {
    NSDragOperationNone = 0,
    NSDragOperationCopy = 1,
    NSDragOperationLink = 2,
    NSDragOperationGeneric = 4,
};

// The pasteboard of a drag: its types and the files it carries.
class Pasteboard {
public:
    Pasteboard(std::vector<std::string> types, std::vector<URL> files)
        : types_(std::move(types)), files_(std::move(files)) {}
    const std::vector<std::string>& types() const { return types_; }
    // readObjectsForClasses:@[NSURL.class] options:@{}: the dragged files as
    // file URLs, in the drag's order; empty when it carries none.
    std::vector<URL> readURLObjects() const { return files_; }

private:
    std::vector<std::string> types_;
    std::vector<URL> files_;
};

class DraggingInfo {
public:
    explicit DraggingInfo(Pasteboard pasteboard) : pasteboard_(std::move(pasteboard)) {}
    const Pasteboard& draggingPasteboard() const { return pasteboard_; }

private:
    Pasteboard pasteboard_;
};

class Window {
public:
    // A window whose content is `contentText`; not shown until ordered front.
    Window(std::string title, std::string contentText);
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void setTitle(std::string title) { window_.setTitle(std::move(title)); }
    const std::string& title() const { return window_.title(); }
    const std::string& contentText() const { return window_.text(); }

    void makeKeyAndOrderFront(const void* sender);
    void setIsVisible(bool visible);
    bool isVisible() const { return window_.isVisible(); }
    // Posts NSWindowWillCloseNotification (object: this window), then takes
    // the window off the screen. Closing by the person does the same.
    void close();

    void registerForDraggedTypes(const std::vector<std::string>& types);

    // The dragging destination; by default a window takes no drag.
    virtual NSDragOperation draggingEntered(const DraggingInfo& sender);
    virtual bool prepareForDragOperation(const DraggingInfo& sender);
    virtual bool performDragOperation(const DraggingInfo& sender);

private:
    static DraggingInfo InfoFor(const ui::DragContent& content);

    std::vector<std::string> draggedTypes_;
    ui::Window window_;
};

// A window controller loading its window from the interface file of that
// name (initWithWindowNibName:).
class WindowController {
public:
    explicit WindowController(std::string windowNibName) : windowNibName_(std::move(windowNibName)) {}
    virtual ~WindowController() = default;
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    const std::string& windowNibName() const { return windowNibName_; }
    // Loads the interface file on first use (then windowDidLoad); nullptr when
    // no interface file of that name exists.
    Window* window();
    // Loads the window and orders it front.
    void showWindow(const void* sender);

    virtual std::string windowTitleForDocumentDisplayName(const std::string& displayName) { return displayName; }
    virtual void windowDidLoad() {}

private:
    std::string windowNibName_;
    std::unique_ptr<Window> window_;
    bool loaded_ = false;
};

} // namespace cocoa
