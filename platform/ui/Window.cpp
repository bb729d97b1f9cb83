#include "ui/Window.h"

#include "ui/GtkBackend.h"
#include "ui/Script.h"
#include "ui/ScriptState.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace ui {
namespace {

// Every window alive, in the order they were last shown: the last visible one
// is in front. Main thread only. Never destroyed: an app may keep a window in
// a global that goes only when the process exits, after this list would have.
std::vector<Window*>& Windows()
{
    static auto* windows = new std::vector<Window*>;
    return *windows;
}

bool& QuitRequested()
{
    static bool quit = false;
    return quit;
}

bool Alive(const Window* window)
{
    const auto& all = Windows();
    return std::find(all.begin(), all.end(), window) != all.end();
}

Window* Frontmost()
{
    const auto& all = Windows();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

// One event for the front window when no person is there: the next scripted
// answer, or closing it. A window that stays open after being asked to close
// is hidden, so that a run without a person always comes to an end.
void ServeWithoutPerson(Window& window, bool scripted)
{
    std::optional<script::Answer> answer;
    if (scripted)
        answer = detail::NextScriptedAnswer();
    else
        std::cerr << "[window] " << window.title() << ": no display, closed\n";

    if (answer && answer->kind == script::Answer::Kind::Drag) {
        if (!window.acceptsFileDrags())
            throw std::logic_error("ui script: the window \"" + window.title() + "\" takes no file drags");
        detail::RecordWindow(window.title(), window.text(), answer->paths);
        const DragContent content{true, answer->paths};
        window.DeliverDragEntered(content);
        if (Alive(&window) && window.isVisible())
            window.DeliverDropped(content);
        return;
    }
    if (answer && answer->kind != script::Answer::Kind::Close)
        throw std::logic_error("ui script: \"" + answer->ToLine() + "\" does not answer a window");
    detail::RecordWindow(window.title(), window.text(), std::nullopt);
    window.DeliverCloseRequest();
    if (Alive(&window) && window.isVisible())
        window.hide();
}

} // namespace

Window::Window(std::string title, std::string text, WindowHandlers handlers)
    : title_(std::move(title)), text_(std::move(text)), handlers_(std::move(handlers))
{
    if (detail::Scripted())
        mode_ = Mode::Scripted;
    else if (detail::HasDisplay() && detail::GtkAvailable())
        mode_ = Mode::Gtk;
    else
        mode_ = Mode::NoDisplay;
    if (mode_ == Mode::Gtk)
        peer_ = detail::MakeGtkWindowPeer(*this);
    Windows().push_back(this);
}

Window::~Window()
{
    std::erase(Windows(), this);
}

void Window::setTitle(std::string title)
{
    title_ = std::move(title);
    if (peer_)
        detail::GtkSetTitle(*peer_, title_);
}

void Window::setAcceptsFileDrags(bool accepts)
{
    acceptsFiles_ = accepts;
    if (peer_)
        detail::GtkSetAcceptsFileDrags(*peer_, accepts);
}

void Window::show()
{
    std::erase(Windows(), this);
    Windows().push_back(this);
    visible_ = true;
    if (peer_)
        detail::GtkShow(*peer_);
}

void Window::hide()
{
    visible_ = false;
    if (peer_)
        detail::GtkHide(*peer_);
}

// Each handler is copied before it runs: it may destroy this window.
void Window::DeliverDragEntered(const DragContent& content)
{
    if (auto handler = handlers_.dragEntered)
        handler(content);
}

void Window::DeliverDropped(const DragContent& content)
{
    if (auto handler = handlers_.dropped)
        handler(content);
}

void Window::DeliverCloseRequest()
{
    if (auto handler = handlers_.closeRequested)
        handler();
}

void RunEventLoop()
{
    QuitRequested() = false;
    const bool anyGtk = std::any_of(Windows().begin(), Windows().end(),
                                    [](const Window* window) { return window->isVisible() && window->runsOnDisplay(); });
    if (anyGtk) {
        detail::GtkRunMainLoop();
        return;
    }
    while (!QuitRequested()) {
        Window* front = Frontmost();
        if (!front)
            return;
        ServeWithoutPerson(*front, front->runsScripted());
    }
}

void QuitEventLoop()
{
    QuitRequested() = true;
    detail::GtkQuitMainLoop();
}

} // namespace ui
