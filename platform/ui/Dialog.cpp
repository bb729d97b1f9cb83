#include "ui/Dialog.h"

#include "ui/Script.h"
#include "ui/ScriptState.h"
#include "ui/GtkBackend.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace ui {
namespace {

// One dialog at a time, whichever mode runs it.
std::mutex& DialogMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Nobody can see the question, so nobody can have agreed to its default: a
// choice between buttons takes the cancel choice (the Escape button, else the
// last one), never a destructive default such as "Replace". A lone button is
// only an acknowledgement and is taken as it is.
int FallbackDialog(const DialogRequest& request, const char* why)
{
    int chosen = 0;
    bool cancelled = false;
    if (request.buttons.size() > 1) {
        chosen = CancelButtonIndex(request);
        if (chosen < 0)
            chosen = static_cast<int>(request.buttons.size()) - 1;
        cancelled = true;
    } else if (DefaultButtonIndex(request) >= 0) {
        chosen = DefaultButtonIndex(request);
    }
    std::cerr << "[alert]";
    if (!request.title.empty())
        std::cerr << " " << request.title;
    std::cerr << "\n";
    if (!request.message.empty())
        std::cerr << request.message << "\n";
    if (!request.informative.empty())
        std::cerr << request.informative << "\n";
    std::cerr << "[buttons]";
    for (const auto& button : request.buttons)
        std::cerr << " \"" << button.title << "\"";
    std::cerr << " -> \"" << request.buttons[static_cast<size_t>(chosen)].title << "\"";
    if (cancelled)
        std::cerr << " (" << why << ": cancelled)";
    std::cerr << "\n";
    return chosen;
}

// A display that is named but cannot be opened is told apart from none at
// all: the person at that display is the one to look into it.
const char* WhyNobodyCanBeAsked()
{
    return detail::HasDisplay() ? "the display could not be opened" : "no display to ask";
}

} // namespace

bool detail::HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool Unattended()
{
    return !detail::Scripted() && !detail::HasDisplay();
}

int DefaultButtonIndex(const DialogRequest& request)
{
    for (size_t i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].keyEquivalent == kKeyReturn)
            return static_cast<int>(i);
    return -1;
}

int CancelButtonIndex(const DialogRequest& request)
{
    for (size_t i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].keyEquivalent == kKeyEscape)
            return static_cast<int>(i);
    return -1;
}

int RunDialog(const DialogRequest& request)
{
    if (request.buttons.empty())
        throw std::invalid_argument("ui::RunDialog: a dialog needs at least one button");

    std::lock_guard lock(DialogMutex());
    int chosen = -1;
    if (auto answer = detail::NextScriptedAnswer()) {
        chosen = detail::ResolveDialogAnswer(request, *answer);
    } else if (detail::Scripted()) {
        // An exhausted script behaves like a run without a person.
        chosen = DefaultButtonIndex(request) < 0 ? 0 : DefaultButtonIndex(request);
    } else if (detail::HasDisplay() && detail::GtkAvailable()) {
        chosen = detail::GtkRunDialog(request);
    } else {
        chosen = FallbackDialog(request, WhyNobodyCanBeAsked());
    }
    detail::RecordDialog(request, chosen);
    return chosen;
}

std::optional<std::vector<std::string>> RunOpenFile(const OpenFileRequest& request)
{
    std::lock_guard lock(DialogMutex());
    std::optional<std::vector<std::string>> chosen;
    if (auto answer = detail::NextScriptedAnswer()) {
        chosen = detail::ResolveOpenAnswer(*answer);
    } else if (detail::Scripted()) {
        chosen.reset();
    } else if (detail::HasDisplay() && detail::GtkAvailable()) {
        chosen = detail::GtkRunOpenFile(request);
    } else {
        std::cerr << "[open panel] " << WhyNobodyCanBeAsked() << ": cancelled\n";
    }
    detail::RecordOpenFile(request, chosen);
    return chosen;
}

} // namespace ui
