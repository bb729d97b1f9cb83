#pragma once
// Putting a view into a view controller's root view, pinned to its four
// edges, and taking it out again.

#include "appkit/ViewController.h"

namespace glarvex_tutorial {

// The view covers the root view exactly and follows its size.
void add(appkit::ViewController& controller, Gtk::Widget& view);
// Drops the constraints the view itself holds and takes it out of its superview.
void remove(appkit::ViewController& controller, Gtk::Widget& view);

} // namespace glarvex_tutorial
