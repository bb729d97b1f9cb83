/*
 * Reads what GTK toplevel windows show from their widget trees into ShownWindow records, and turns
 * those records into a line-based text and back. ReadShownWindows walks each mapped toplevel's
 * content with Collect, which gathers label texts and, through ButtonTitle, button titles.
 * ReadShownWindowsFromMainLoop queues that same walk on the default main context and waits for its
 * result on a condition variable. FormatShownWindows writes one escaped "key value" line per
 * field, and ParseShownWindows rebuilds the records from such text.
 */
#include "ShownWidgets.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>

namespace testtools {
namespace {

// Declared ahead because Collect and ButtonTitle call each other.
std::string ButtonTitle(GtkWidget* button);

// Labels and buttons below `widget` that are on screen, in the tree's order.
void Collect(GtkWidget* widget, ShownWindow& into)
{
    // An unmapped widget and everything below it give nothing, so hidden parts of a window are
    // left out.
    if (!gtk_widget_get_mapped(widget))
        return;
    // A button is one entry under its title; the walk stops here, so labels inside it never reach
    // texts.
    if (GTK_IS_BUTTON(widget)) {
        into.buttons.push_back(ButtonTitle(widget));
        return;
    }
    if (GTK_IS_LABEL(widget))
        into.texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        Collect(child, into);
}

// A button's own title, else the text of the first label inside it.
std::string ButtonTitle(GtkWidget* button)
{
    // The label is null when the button holds its own child widgets; then a box holding an icon
    // and a label "OK" gives "OK".
    if (const char* label = gtk_button_get_label(GTK_BUTTON(button)))
        return label;
    ShownWindow inside;
    for (GtkWidget* child = gtk_widget_get_first_child(button); child; child = gtk_widget_get_next_sibling(child))
        Collect(child, inside);
    // A button with neither a label nor a mapped label inside it gives "".
    return inside.texts.empty() ? std::string() : inside.texts.front();
}

// Backslashes are doubled and newlines and tabs become a backslash and a letter, so every field
// stays on one line and Unescape can undo it.
std::string Escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept; any other escaped character stands for itself,
        // so a doubled backslash gives one.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

} // namespace

std::vector<ShownWindow> ReadShownWindows()
{
    std::vector<ShownWindow> shown;
    GListModel* toplevels = gtk_window_get_toplevels();
    // Each item comes with a new reference, released below for every window, mapped or not.
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (gtk_widget_get_mapped(GTK_WIDGET(window))) {
            ShownWindow w;
            if (const char* title = gtk_window_get_title(window))
                w.title = title;
#ifdef GDK_WINDOWING_X11
            GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
            // Off X11 the xid stays 0.
            if (surface && GDK_IS_X11_SURFACE(surface))
                w.xid = gdk_x11_surface_get_xid(surface);
#endif
            // The content only: a title bar drawn by GTK is not the window's.
            if (GtkWidget* child = gtk_window_get_child(window))
                Collect(child, w);
            GtkWidget* byDefault = gtk_window_get_default_widget(window);
            // A default widget that is not a button leaves defaultButton "".
            if (byDefault && GTK_IS_BUTTON(byDefault))
                w.defaultButton = ButtonTitle(byDefault);
            shown.push_back(std::move(w));
        }
        g_object_unref(window);
    }
    return shown;
}

std::optional<std::vector<ShownWindow>> ReadShownWindowsFromMainLoop(std::chrono::milliseconds limit)
{
    struct Request {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::vector<ShownWindow>> shown;
    };
    // Shared with the queued read, which may run after a waiter gave up.
    auto request = std::make_shared<Request>();
    // This heap copy belongs to the idle source and is deleted by its destroy notify, so the
    // Request outlives a waiter that timed out and returned.
    auto* held = new std::shared_ptr<Request>(request);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& r = **static_cast<std::shared_ptr<Request>*>(data);
            // The walk runs before the lock is taken, so the mutex is held only while the result
            // is stored.
            auto shown = ReadShownWindows();
            std::lock_guard lock(r.mutex);
            r.shown = std::move(shown);
            r.done.notify_all();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); });
    std::unique_lock lock(request->mutex);
    // The predicate guards against spurious wakeups; on timeout shown is still empty and nothing
    // is returned.
    request->done.wait_for(lock, limit, [&] { return request->shown.has_value(); });
    return request->shown;
}

// The first match wins; an xid of 0 matches every window read off X11.
const ShownWindow* FindWindow(const std::vector<ShownWindow>& windows, unsigned long xid)
{
    for (const ShownWindow& w : windows)
        if (w.xid == xid)
            return &w;
    return nullptr;
}

std::string FormatShownWindows(const std::vector<ShownWindow>& windows)
{
    std::string out;
    for (const ShownWindow& w : windows) {
        // Every block opens with "window", which starts a new record when parsed; "default" is
        // written even when empty.
        out += "window " + std::to_string(w.xid) + "\n";
        out += "title " + Escape(w.title) + "\n";
        for (const auto& text : w.texts)
            out += "text " + Escape(text) + "\n";
        for (const auto& button : w.buttons)
            out += "button " + Escape(button) + "\n";
        out += "default " + Escape(w.defaultButton) + "\n";
    }
    return out;
}

std::vector<ShownWindow> ParseShownWindows(const std::string& text)
{
    std::vector<ShownWindow> windows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line without a space has an empty value; std::stoul throws when a "window" value is
        // not a number.
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : Unescape(line.substr(space + 1));
        if (key == "window") {
            windows.emplace_back().xid = std::stoul(value);
            continue;
        }
        // Lines before the first "window" line are dropped, as are unknown keys.
        if (windows.empty())
            continue;
        ShownWindow& w = windows.back();
        if (key == "title")
            w.title = value;
        else if (key == "text")
            w.texts.push_back(value);
        else if (key == "button")
            w.buttons.push_back(value);
        else if (key == "default")
            w.defaultButton = value;
    }
    return windows;
}

std::string Describe(const ShownWindow& window)
{
    return FormatShownWindows({window});
}

} // namespace testtools
