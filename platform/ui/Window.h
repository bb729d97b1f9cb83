#pragma once

// An application's top-level window: a title, a short text and, when asked, a
// target for files dragged onto it from other programs. A drag is reported as
// soon as it enters the window, before any drop, and again when it is dropped.
//
// Like the dialogs, a window runs in the first mode that applies when it is
// made (see Dialog.h): scripted (the answer "drag:<paths>" makes the files
// enter and then drop, "close" closes it, an exhausted script closes it), a
// real GTK window with a display, or, with neither, it is closed at once with
// a line on standard error. Every window and what happened to it is recorded
// (GLARVEX_UI_RECORD) in the scripted and no-display modes.
//
// Thread: the process's main thread only. Handlers run from RunEventLoop and
// may destroy the window or end the process.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// What a drag brings: whether it carries file names and, when it does, their
// paths in the order the drag lists them.
struct DragContent {
    bool hasFiles = false;
    std::vector<std::string> paths;
};

struct WindowHandlers {
    std::function<void(const DragContent&)> dragEntered;
    std::function<void(const DragContent&)> dropped;
    // The person asked to close the window; the window stays as it is until
    // the owner hides or destroys it.
    std::function<void()> closeRequested;
};

namespace detail {
class GtkWindowPeer;
struct GtkWindowPeerDeleter {
    void operator()(GtkWindowPeer* peer) const;
};
using GtkWindowPeerPtr = std::unique_ptr<GtkWindowPeer, GtkWindowPeerDeleter>;
} // namespace detail

class Window {
public:
    Window(std::string title, std::string text, WindowHandlers handlers);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void setTitle(std::string title);
    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }

    // Only a window that accepts file drags sees drags; only drags that carry
    // file names enter it.
    void setAcceptsFileDrags(bool accepts);
    bool acceptsFileDrags() const { return acceptsFiles_; }

    // Shows the window in front of the others.
    void show();
    void hide();
    bool isVisible() const { return visible_; }

    // How the window runs (chosen when it was made).
    bool runsOnDisplay() const { return mode_ == Mode::Gtk; }
    bool runsScripted() const { return mode_ == Mode::Scripted; }

    // Called by the mode that runs the window.
    void DeliverDragEntered(const DragContent& content);
    void DeliverDropped(const DragContent& content);
    void DeliverCloseRequest();

private:
    enum class Mode { Scripted, Gtk, NoDisplay };

    std::string title_;
    std::string text_;
    WindowHandlers handlers_;
    bool acceptsFiles_ = false;
    bool visible_ = false;
    Mode mode_;
    detail::GtkWindowPeerPtr peer_;  // GTK mode only
};

// Runs the application's events until QuitEventLoop. Without a person (the
// scripted and no-display modes) it also returns once no window is visible,
// as nothing could happen any more.
void RunEventLoop();
void QuitEventLoop();

} // namespace ui
