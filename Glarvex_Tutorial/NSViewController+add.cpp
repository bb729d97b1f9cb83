/*
 * Pins a view to all four edges of a view controller's root view with layout constraints, and
 * undoes that by dropping the view's own constraints before detaching it from its superview.
 */
#include "NSViewController+add.h"

namespace glarvex_tutorial {

using appkit::Anchor;
using appkit::View;

void add(appkit::ViewController& controller, Gtk::Widget& view)
{
    View& root = controller.view();
    root.addSubview(view);
    // Turned off so the view gets no constraints from its autoresizing mask, which could conflict
    // with the four edge pins below.
    View::setTranslatesAutoresizingMaskIntoConstraints(view, false);
    View::activateConstraints({
        {&view, Anchor::top, &root, Anchor::top},
        {&view, Anchor::leading, &root, Anchor::leading},
        {&view, Anchor::trailing, &root, Anchor::trailing},
        {&view, Anchor::bottom, &root, Anchor::bottom},
    });
}

void remove(appkit::ViewController& controller, Gtk::Widget& view)
{
    (void)controller;
    View::removeConstraints(view, View::constraints(view));
    View::removeFromSuperview(view);
}

} // namespace glarvex_tutorial
