#pragma once
// The hosting controller: keeps the GTK widgets that a root view's body
// became and brings them in line with the body each time the state the
// views read announces a change.
//
// Rebuilds run on the main loop after the event that changed the state, so
// a change announced before it is stored is read after it is stored, and
// several changes of one event make one rebuild.
//
// When GLARVEX_VIEW_TRACE is set, the controller prints to standard output
// "made|<name>|<ms>" each time a hosted widget is made (with the time on the
// monotonic clock, in milliseconds), "move|in|<name>|<edge>" and
// "move|out|<name>|<edge>" when an animated change brings a view in from an
// edge or takes it out over one ("fade" without an edge), and, each time the window
// has come to rest after a change, the tree on screen between "tree" and
// "end": "window|<x>|<y>|<w>|<h>" with where the root view lies in the
// window, "view|<name>" per view, "represent|<name>|<w>|<h>|<x>|<y>" per
// hosted widget with the size of its place and where that place lies, and
// "text|<text>|<x>|<y>|<role>" per text with its centre in the window's
// coordinates and what a click there reaches
// ("button", "tap" or "none"). A text of a control is followed by
// "control|<text>|<x>|<y>|<w>|<h>|<reach>": the area a click acts on (the
// whole button; the text of a click target) and whether a pointer anywhere
// on it reaches the control ("reached") or not ("covered": partly under
// something else or outside the window). A text set in a frame is followed by
// "framed|<text>|<left>|<right>|<frame left>|<frame right>": the horizontal
// extent of its lines and of the frame. All in the window's coordinates. A
// test drives the window with that; a person never sees it.
//
// Thread: the main thread only.

#include "swiftui/View.h"

#include <gtkmm/widget.h>

#include <memory>

namespace swiftui {

namespace detail {
class Node;
class Graph;
} // namespace detail

class HostingController {
public:
    explicit HostingController(Element rootView);
    ~HostingController();
    HostingController(const HostingController&) = delete;
    HostingController& operator=(const HostingController&) = delete;

    // The widget that shows the root view; it lives as long as the controller.
    Gtk::Widget& view();

private:
    std::unique_ptr<detail::Graph> graph_;
};

// Whether GLARVEX_VIEW_TRACE asks for trace lines.
bool TraceEnabled();
// Prints one trace line and flushes it.
void TraceLine(const std::string& line);

} // namespace swiftui
