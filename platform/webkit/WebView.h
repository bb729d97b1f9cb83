#pragma once
// A web view (WebKitGTK for GTK 4) that shows a page given as text, with the
// page's relative references resolved against a base address.
//
// When GLARVEX_VIEW_TRACE is set, the view prints to standard output when a
// page has loaded: "web|title|<title>", "web|stylesheet|<address>" for each
// style sheet that loaded, and "web|image|<src>|<w>x<h>" for each image with
// the size it arrived in (0x0 when it did not load).
//
// Thread: the main thread only.

#include <gtkmm/widget.h>

#include <optional>
#include <string>

namespace webkit {

class WebView {
public:
    WebView();
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    Gtk::Widget& widget() { return *widget_; }
    // `baseURL` is a file:// or other absolute address; none loads the page
    // against about:blank.
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);

private:
    Gtk::Widget* widget_;  // owned through the GTK reference below
};

} // namespace webkit
