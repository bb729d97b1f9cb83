/*
 * Wraps a WebKitGTK view in a gtkmm widget and, when tracing is on, runs a script after each
 * finished load that lists the page title, style sheets and images. ProbeDone splits the result
 * into trace lines. The constructor takes the view's floating reference, and the destructor
 * detaches the view from any parent before releasing it.
 */
#include "webkit/WebView.h"

#include "swiftui/Host.h"

#include <webkit/webkit.h>

namespace webkit {
namespace {

// The script returns one newline-joined string that ProbeDone splits again; a style sheet without
// an href is reported as "inline".
constexpr const char* kProbe =
    "['title|' + document.title].concat("
    "Array.from(document.styleSheets).map(s => 'stylesheet|' + (s.href || 'inline')),"
    "Array.from(document.images).map(i => 'image|' + i.getAttribute('src') + '|' + i.naturalWidth + 'x' + "
    "i.naturalHeight)).join('\\n')";

void ProbeDone(GObject* source, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        swiftui::TraceLine(std::string("web|error|") + (error ? error->message : "no value"));
        if (error)
            g_error_free(error);
        return;
    }
    char* text = jsc_value_to_string(value);
    std::string all = text ? text : "";
    g_free(text);
    g_object_unref(value);
    // Every segment is traced, including an empty one: "a\nb" gives "web|a" and "web|b", and an
    // empty result gives a single "web|".
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        swiftui::TraceLine("web|" + line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    // Only a finished load is probed, and only while tracing is enabled.
    if (event != WEBKIT_LOAD_FINISHED || !swiftui::TraceEnabled())
        return;
    webkit_web_view_evaluate_javascript(view, kProbe, -1, nullptr, nullptr, nullptr, &ProbeDone, nullptr);
}

} // namespace

WebView::WebView()
{
    GtkWidget* raw = webkit_web_view_new();
    // Sinking the floating reference makes this object an owner, so the view outlives any
    // container that drops it until the destructor's g_object_unref.
    g_object_ref_sink(raw);
    g_signal_connect(raw, "load-changed", G_CALLBACK(&LoadChanged), nullptr);
    widget_ = Glib::wrap(raw);
}

WebView::~WebView()
{
    GtkWidget* raw = widget_->gobj();
    if (gtk_widget_get_parent(raw))
        gtk_widget_unparent(raw);
    g_object_unref(raw);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL)
{
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(widget_->gobj()), html.c_str(), baseURL ? baseURL->c_str() : nullptr);
}

} // namespace webkit
