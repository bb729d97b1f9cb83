/*
 * Makes a GTK widget that keeps its own list of child widgets and of the constraints it holds
 * about them, and places each child from those. addSubview and removeFromSuperview keep GTK
 * parentage, the list and the constraints in step. Each child's translates flag lives as GObject
 * data on the child, so it works for any widget. The measure and allocate overrides read the list,
 * the flag and the held constraints. ViewController creates its View lazily on first request.
 */
#include "appkit/ViewController.h"

#include <algorithm>

namespace appkit {
namespace {
// Stored as 1 for true and 2 for false, so absent data (0) reads as the default, true.
constexpr const char* kTranslatesKey = "appkit-translates-autoresizing-mask";
}

View::View() = default;

View::~View()
{
    // Each child this view set_parent'ed is unparented, so no child keeps referring to a destroyed
    // parent.
    for (Gtk::Widget* subview : subviews_)
        subview->unparent();
}

void View::addSubview(Gtk::Widget& view)
{
    if (view.get_parent())
        removeFromSuperview(view);
    view.set_parent(*this);
    subviews_.push_back(&view);
    queue_resize();
}

void View::removeFromSuperview(Gtk::Widget& view)
{
    // Only a View parent is handled; a widget under any other parent is left where it is.
    auto* superview = dynamic_cast<View*>(view.get_parent());
    if (!superview)
        return;
    // Constraints naming the view on either side are dropped, so the superview's list never keeps
    // a pointer to a widget it no longer holds.
    std::erase_if(superview->constraints_,
                  [&](const LayoutConstraint& c) { return c.item == &view || c.toItem == &view; });
    std::erase(superview->subviews_, &view);
    view.unparent();
    superview->queue_resize();
}

bool View::activateConstraints(const std::vector<LayoutConstraint>& constraints)
{
    // Checks the whole batch before storing any of it, so a refused batch adds nothing. Each
    // constraint's item must be a child of toItem, and toItem must be a View.
    for (const LayoutConstraint& c : constraints) {
        if (!c.item || !c.toItem || c.item->get_parent() != c.toItem || !dynamic_cast<View*>(c.toItem))
            return false;
    }
    for (const LayoutConstraint& c : constraints) {
        auto* holder = static_cast<View*>(c.toItem);
        // Activating an equal constraint twice keeps a single copy.
        if (std::find(holder->constraints_.begin(), holder->constraints_.end(), c) == holder->constraints_.end())
            holder->constraints_.push_back(c);
        holder->queue_resize();
    }
    return true;
}

std::vector<LayoutConstraint> View::constraints(Gtk::Widget& view)
{
    if (auto* v = dynamic_cast<View*>(&view))
        return v->constraints_;
    return {};
}

void View::removeConstraints(Gtk::Widget& view, const std::vector<LayoutConstraint>& constraints)
{
    if (auto* v = dynamic_cast<View*>(&view)) {
        std::erase_if(v->constraints_, [&](const LayoutConstraint& c) {
            return std::find(constraints.begin(), constraints.end(), c) != constraints.end();
        });
        v->queue_resize();
    }
}

void View::setTranslatesAutoresizingMaskIntoConstraints(Gtk::Widget& view, bool translates)
{
    g_object_set_data(G_OBJECT(view.gobj()), kTranslatesKey, GINT_TO_POINTER(translates ? 1 : 2));
    // Placement depends on the flag, so the parent is laid out again.
    if (auto* parent = view.get_parent())
        parent->queue_resize();
}

bool View::translatesAutoresizingMaskIntoConstraints(Gtk::Widget& view)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view.gobj()), kTranslatesKey)) != 2;
}

bool View::pinned(Gtk::Widget& view, Anchor anchor) const
{
    return std::any_of(constraints_.begin(), constraints_.end(), [&](const LayoutConstraint& c) {
        return c.item == &view && c.toItem == this && c.anchor == anchor && c.toAnchor == anchor;
    });
}

void View::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                         int& minimum_baseline, int& natural_baseline) const
{
    // Takes the largest minimum and largest natural size of any child; an empty view measures 0,
    // and no baseline is reported (-1).
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    for (Gtk::Widget* subview : subviews_) {
        int min = 0, nat = 0, mb = -1, nb = -1;
        subview->measure(orientation, for_size, min, nat, mb, nb);
        minimum = std::max(minimum, min);
        natural = std::max(natural, nat);
    }
}

void View::size_allocate_vfunc(int width, int height, int)
{
    for (Gtk::Widget* subview : subviews_) {
        int min = 0, nat = 0, mb = -1, nb = -1;
        // Natural width with no height constraint (-1), used below as the width of a child that
        // does not fill.
        subview->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, mb, nb);
        if (translatesAutoresizingMaskIntoConstraints(*subview)) {
            // Placed by its frame, which nobody set: nothing to see.
            subview->size_allocate(Gtk::Allocation(0, 0, 0, 0), -1);
            continue;
        }
        // All four edges pinned, so the child gets the whole allocation; an 800x600 view gives it
        // 800x600.
        const bool fills = pinned(*subview, Anchor::top) && pinned(*subview, Anchor::leading) &&
                           pinned(*subview, Anchor::trailing) && pinned(*subview, Anchor::bottom);
        if (fills) {
            subview->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
        } else {
            int hmin = 0, hnat = 0;
            // Otherwise the child gets its natural height for its natural width, at the top-left
            // corner, even if that overflows the view.
            subview->measure(Gtk::Orientation::VERTICAL, nat, hmin, hnat, mb, nb);
            subview->size_allocate(Gtk::Allocation(0, 0, nat, hnat), -1);
        }
    }
}

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

View& ViewController::view()
{
    if (!view_) {
        view_ = std::make_unique<View>();
        // Runs after view_ is set, so a viewDidLoad that calls view() gets the same view instead
        // of recursing.
        viewDidLoad();
    }
    return *view_;
}

} // namespace appkit
