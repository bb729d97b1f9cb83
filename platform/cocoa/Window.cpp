/*
 * Connects ui::Window's drag and close callbacks to the overridable dragging-destination methods,
 * and loads controller windows lazily. A drop turns the dragged paths into file URLs on a
 * pasteboard, then calls prepareForDragOperation and, only when it answers true,
 * performDragOperation. File drags reach the window only after NSFilenamesPboardType is
 * registered.
 */
#include "cocoa/Window.h"

#include "cocoa/InterfaceFile.h"
#include "cocoa/Notification.h"

#include <algorithm>

namespace cocoa {

// The handlers are, in order, drag entered, drop and close request. They capture this, which stays
// valid because a Window cannot be copied.
Window::Window(std::string title, std::string contentText)
    : window_(std::move(title), std::move(contentText),
              ui::WindowHandlers{
                  [this](const ui::DragContent& content) { draggingEntered(InfoFor(content)); },
                  [this](const ui::DragContent& content) {
                      // One DraggingInfo is shared by both calls, so prepare and perform see the
                      // same files.
                      const DraggingInfo info = InfoFor(content);
                      if (prepareForDragOperation(info))
                          performDragOperation(info);
                  },
                  [this] { close(); },
              })
{
}

DraggingInfo Window::InfoFor(const ui::DragContent& content)
{
    std::vector<std::string> types;
    std::vector<URL> files;
    // A path that gives a nil URL, such as an empty one, is left out, but the pasteboard still
    // lists the filenames type.
    if (content.hasFiles) {
        types.push_back(NSFilenamesPboardType);
        for (const std::string& path : content.paths)
            if (URL url = URL::fileURLWithPath(path))
                files.push_back(url);
    }
    return DraggingInfo(Pasteboard(std::move(types), std::move(files)));
}

void Window::makeKeyAndOrderFront(const void*)
{
    window_.show();
}

void Window::setIsVisible(bool visible)
{
    if (visible)
        window_.show();
    else
        window_.hide();
}

void Window::close()
{
    // The notification is posted before the hide, so observers still find the window visible.
    NotificationCenter::defaultCenter().postNotification({NSWindowWillCloseNotification, this});
    window_.hide();
}

void Window::registerForDraggedTypes(const std::vector<std::string>& types)
{
    // Duplicates are skipped, and registering never turns file drags off once they are on.
    for (const std::string& type : types)
        if (std::find(draggedTypes_.begin(), draggedTypes_.end(), type) == draggedTypes_.end())
            draggedTypes_.push_back(type);
    window_.setAcceptsFileDrags(std::find(draggedTypes_.begin(), draggedTypes_.end(), NSFilenamesPboardType) !=
                                draggedTypes_.end());
}

NSDragOperation Window::draggingEntered(const DraggingInfo&)
{
    return NSDragOperationNone;
}

bool Window::prepareForDragOperation(const DraggingInfo&)
{
    return false;
}

bool Window::performDragOperation(const DraggingInfo&)
{
    return false;
}

Window* WindowController::window()
{
    if (!loaded_) {
        // The flag is set before loading, so a missing interface file is not retried and
        // windowDidLoad runs at most once.
        loaded_ = true;
        window_ = InterfaceFile::LoadWindow(windowNibName_);
        if (window_)
            windowDidLoad();
    }
    return window_.get();
}

void WindowController::showWindow(const void* sender)
{
    if (Window* loaded = window())
        loaded->makeKeyAndOrderFront(sender);
}

} // namespace cocoa
