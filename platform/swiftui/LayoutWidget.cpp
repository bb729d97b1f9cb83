/*
 * Lays out the children of one declarative element as a GTK widget, by the element's kind:
 * vertical and horizontal stacks, padding, frames, spacers, a geometry reader, and kinds that lay
 * their children over one another (background, border and the rest). GTK asks for sizes through
 * measure_vfunc in height-for-width mode and places children through size_allocate_vfunc, and both
 * lean on the same helpers so that what is measured matches what is placed. Each child carries an
 * offset and an opacity: animateIn and animateOut set them and queue a motion, and a frame-clock
 * tick moves them each frame until the motion settles. Allocation shifts children by that offset
 * and snapshot_vfunc draws them with that opacity. configure can be called again on a live widget
 * to take new element values; the kind stays fixed.
 */
#include "swiftui/LayoutWidget.h"

#include <gtk/gtk.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

namespace swiftui::detail {
namespace {

// The smallest and the natural size GTK reports for a widget in one orientation.
struct Measure {
    int minimum = 0;
    int natural = 0;
};

// Asks GTK for the size in `orientation` given the size in the other one (-1 when there is none);
// baselines are dropped.
Measure MeasureOf(Gtk::Widget& widget, Gtk::Orientation orientation, int forSize)
{
    Measure m;
    int minimumBaseline = -1, naturalBaseline = -1;
    widget.measure(orientation, forSize, m.minimum, m.natural, minimumBaseline, naturalBaseline);
    return m;
}

// Whether a widget takes more than its natural size when given more room along `orientation`.
bool Flexible(Gtk::Widget& widget, Gtk::Orientation orientation)
{
    if (auto* layout = dynamic_cast<LayoutWidget*>(&widget))
        return layout->flexible(orientation);
    // A leaf is flexible only where it was told to be (resizable images).
    if (orientation == Gtk::Orientation::HORIZONTAL)
        return widget.get_hexpand_set() && widget.get_hexpand();
    return widget.get_vexpand_set() && widget.get_vexpand();
}

// The perpendicular orientation.
Gtk::Orientation Other(Gtk::Orientation o)
{
    return o == Gtk::Orientation::HORIZONTAL ? Gtk::Orientation::VERTICAL : Gtk::Orientation::HORIZONTAL;
}

// How wide a text that wraps is when it may take `available`: as wide as
// its longest line there, as the declarative layer's text is, rather than
// all of `available`. A frame or stack wider than that then places it by
// its own alignment (a 512-point frame centres it) instead of the lines
// starting at its leading edge.
int WrappedWidth(Gtk::Label& label, int available)
{
    // A copy, so that setting width, line count and ellipsizing here leaves the layout the label
    // draws with untouched; it is released below.
    PangoLayout* layout = pango_layout_copy(gtk_label_get_layout(label.gobj()));
    pango_layout_set_width(layout, available * PANGO_SCALE);
    // A negative height in Pango limits the number of lines per paragraph, as the label's own line
    // limit does.
    if (label.get_lines() > 0)
        pango_layout_set_height(layout, -label.get_lines());
    pango_layout_set_ellipsize(layout, static_cast<PangoEllipsizeMode>(label.get_ellipsize()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Whole pixels that hold every line, so that the lines break in the
    // same places when the label is given that width.
    return PANGO_PIXELS_CEIL(logical.x + logical.width) - PANGO_PIXELS_FLOOR(logical.x);
}

// The size a child takes across a stack of the given cross size.
int CrossSize(Gtk::Widget& child, Gtk::Orientation crossOrientation, int available)
{
    // The natural size is measured with no constraint and then fitted: with no size offered it is
    // taken whole; a flexible child takes at least all of `available`; otherwise it is clamped to
    // `available` but never below its minimum. For example, natural 120, minimum 100 and available
    // 80 give 100, which overflows.
    const Measure m = MeasureOf(child, crossOrientation, -1);
    if (available < 0)
        return m.natural;
    if (Flexible(child, crossOrientation))
        return std::max(available, m.minimum);
    // A wrapping label wider than the room takes the width of its wrapped lines: natural 300,
    // available 200, lines that wrap to 180 give 180 rather than 200.
    if (m.natural > available && crossOrientation == Gtk::Orientation::HORIZONTAL) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&child); label && label->get_wrap())
            return std::max(m.minimum, std::min(available, WrappedWidth(*label, available)));
    }
    return std::max(m.minimum, std::min(m.natural, available));
}

// The share of free space put before an item: 0 for leading or top, 0.5 for centre, 1 for the
// rest, so a centred item with 40 free points starts 20 in.
double AlignShare(HorizontalAlignment a)
{
    return a == HorizontalAlignment::leading ? 0.0 : a == HorizontalAlignment::center ? 0.5 : 1.0;
}
double AlignShare(VerticalAlignment a)
{
    return a == VerticalAlignment::top ? 0.0 : a == VerticalAlignment::center ? 0.5 : 1.0;
}

// The direction an edge lies in, as a share of width and height (left to
// right layout: leading is the left edge).
void EdgeDirection(std::optional<Edge> edge, double& dx, double& dy)
{
    // No edge gives no direction; such a motion is a fade.
    dx = dy = 0;
    if (!edge)
        return;
    switch (*edge) {
    case Edge::leading: dx = -1; break;
    case Edge::trailing: dx = 1; break;
    case Edge::top: dy = -1; break;
    case Edge::bottom: dy = 1; break;
    }
}

} // namespace

// The kind is fixed here for the widget's life; everything else comes from configure.
LayoutWidget::LayoutWidget(const Element& element) : kind_(element.kind)
{
    configure(element);
}

// The tick callback is removed so that it cannot run after the widget is gone, and every child is
// unparented so none stays attached to it.
LayoutWidget::~LayoutWidget()
{
    if (tickId_ != 0)
        remove_tick_callback(tickId_);
    for (const Child& child : children_)
        child.widget->unparent();
}

void LayoutWidget::configure(const Element& e)
{
    horizontal_ = e.horizontal;
    vertical_ = e.vertical;
    // Only stacks use spacing; other kinds ignore the element's value.
    spacing_ = e.kind == ElementKind::vstack || e.kind == ElementKind::hstack ? e.spacing : 0;
    // Insets are read as left, top, right, bottom: indices 0 and 2 are horizontal, 1 and 3
    // vertical.
    std::copy(std::begin(e.insets), std::end(e.insets), std::begin(insets_));
    width_ = e.width;
    height_ = e.height;
    maxWidth_ = e.maxWidth;
    maxHeight_ = e.maxHeight;
    color_ = e.color;
    borderWidth_ = e.borderWidth;
    // New sizes take effect only after GTK measures and allocates again.
    queue_resize();
}

// True for every kind but the two stacks: those kinds lay their children over one another.
bool LayoutWidget::overlays() const
{
    return kind_ != ElementKind::vstack && kind_ != ElementKind::hstack;
}

// The GTK sibling order is kept the same as children_, which is also drawing order, so a later
// child is drawn over an earlier one. A missing or unknown `before` appends at the end.
void LayoutWidget::insertChild(Gtk::Widget& child, Gtk::Widget* before)
{
    auto at = children_.end();
    if (before) {
        at = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.widget == before; });
    }
    if (at == children_.end())
        child.set_parent(*this);
    else
        child.insert_before(*this, *before);
    children_.insert(at, Child{&child});
    queue_resize();
}

void LayoutWidget::removeChild(Gtk::Widget& child)
{
    // Motions for the child are dropped first so that no later tick touches a widget that is no
    // longer a child here.
    std::erase_if(motions_, [&](const Motion& m) { return m.widget == &child; });
    const auto before = children_.size();
    std::erase_if(children_, [&](const Child& c) { return c.widget == &child; });
    // Only a widget that was a child here is unparented.
    if (children_.size() != before)
        child.unparent();
    queue_resize();
}

LayoutWidget::Child* LayoutWidget::find(Gtk::Widget& widget)
{
    for (Child& c : children_)
        if (c.widget == &widget)
            return &c;
    return nullptr;
}

void LayoutWidget::animateIn(Gtk::Widget& child, std::optional<Edge> edge, const Animation& animation)
{
    // A widget that is not a child here is not animated.
    Child* c = find(child);
    if (!c)
        return;
    // The child starts a whole width or height off towards the edge, e.g. dx = -1 for the leading
    // edge, and the tick brings the offset back to 0.
    EdgeDirection(edge, c->dx, c->dy);
    // A slide stays opaque; a fade starts invisible.
    c->opacity = edge ? 1 : 0;
    motions_.push_back(Motion{&child, true, edge, animation, {}});
    startTicking();
}

void LayoutWidget::animateOut(Gtk::Widget& child, std::optional<Edge> edge, const Animation& animation,
                              std::function<void()> done)
{
    Child* c = find(child);
    if (!c) {
        // Not a child here: `done` runs at once so the caller's cleanup still happens.
        done();
        return;
    }
    c->leaving = true;
    // What is on its way out takes no more clicks: a second click on the
    // same spot must not act on a page that is already going.
    child.set_can_target(false);
    // Any earlier motion of this child, such as one still bringing it in, is replaced so that only
    // the outgoing one moves it.
    std::erase_if(motions_, [&](const Motion& m) { return m.widget == &child; });
    motions_.push_back(Motion{&child, false, edge, animation, std::move(done)});
    startTicking();
}

void LayoutWidget::startTicking()
{
    // One tick callback serves every motion of this widget; an id of 0 means none is installed.
    if (tickId_ == 0)
        tickId_ = add_tick_callback(sigc::mem_fun(*this, &LayoutWidget::tick));
    queue_allocate();
}

bool LayoutWidget::tick(const Glib::RefPtr<Gdk::FrameClock>& clock)
{
    // Each motion's share of the edge offset follows its animation curve: entering goes from 1 to
    // 0, leaving from 0 to 1. Entering from the leading edge at progress 0.25 gives share 0.75 and
    // dx = -0.75, three quarters of the width to the left of its place; a fade's opacity is 1 -
    // share.
    const gint64 now = clock->get_frame_time();
    // Completion callbacks are gathered and run after the loop because they may remove children,
    // and removeChild erases from motions_.
    std::vector<std::function<void()>> finished;
    for (auto it = motions_.begin(); it != motions_.end();) {
        Motion& m = *it;
        // A motion takes the time of its first frame as its start, so its clock begins with the
        // first frame it is drawn in.
        if (m.startUs < 0)
            m.startUs = now;
        const double seconds = static_cast<double>(now - m.startUs) / 1e6;
        const double progress = m.animation.value(seconds);
        // Once the settle time has passed, the child is put exactly at its end state and the
        // motion is dropped.
        const bool over = seconds >= m.animation.settleTime();
        Child* c = find(*m.widget);
        double dx = 0, dy = 0;
        EdgeDirection(m.edge, dx, dy);
        if (c) {
            const double share = over ? (m.entering ? 0.0 : 1.0) : (m.entering ? 1.0 - progress : progress);
            c->dx = dx * share;
            c->dy = dy * share;
            c->opacity = m.edge ? 1.0 : std::clamp(1.0 - share, 0.0, 1.0);
        }
        if (over) {
            if (m.done)
                finished.push_back(std::move(m.done));
            it = motions_.erase(it);
        } else {
            ++it;
        }
    }
    queue_allocate();
    queue_draw();
    const bool more = !motions_.empty();
    // Returning false removes this callback, so the id is cleared first; a `done` that starts a
    // new motion then installs a fresh callback through startTicking.
    if (!more)
        tickId_ = 0;
    for (auto& done : finished)
        done();  // may remove children of this widget
    return more;
}

// The children that take part in stacking, padding and measuring: visible and not on their way
// out.
std::vector<const LayoutWidget::Child*> LayoutWidget::placed() const
{
    std::vector<const Child*> out;
    for (const Child& c : children_)
        if (!c.leaving && c.widget->get_visible())
            out.push_back(&c);
    return out;
}

// A container is flexible along `o` when any placed child is, except for spacers, geometry readers
// and frames with a fixed or largest size, which answer for themselves.
bool LayoutWidget::flexible(Gtk::Orientation o) const
{
    const bool horizontal = o == Gtk::Orientation::HORIZONTAL;
    switch (kind_) {
    case ElementKind::spacer: {
        // A spacer grows along the stack it is in (either way elsewhere).
        const auto* stack = dynamic_cast<const LayoutWidget*>(get_parent());
        if (stack && stack->kind_ == ElementKind::vstack)
            return !horizontal;
        if (stack && stack->kind_ == ElementKind::hstack)
            return horizontal;
        return true;
    }
    case ElementKind::geometry:
        return true;
    case ElementKind::frame:
        // A fixed frame is its size; a frame with a largest size asks for
        // that size and gives all of it up when room is short (its minimum
        // is 0), so it never grows past it.
        if (horizontal ? width_.has_value() || maxWidth_.has_value() : height_.has_value() || maxHeight_.has_value())
            return false;
        break;
    default:
        break;
    }
    // For example, a vertical stack holding a spacer is itself vertically flexible, so it grows
    // within its own parent too.
    for (const Child* c : placed())
        if (Flexible(*c->widget, o))
            return true;
    return false;
}

Gtk::SizeRequestMode LayoutWidget::get_request_mode_vfunc() const
{
    // Heights are measured for a given width, as wrapped text needs.
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void LayoutWidget::compute_expand_vfunc(bool& hexpand, bool& vexpand)
{
    // GTK's own expansion plays no part: flexibility is worked out above.
    hexpand = vexpand = false;
}

// Along the main axis the children's sizes are summed with the gaps added; across it, the largest
// child wins. Three children of natural height 20, 30 and 10 with spacing 8 give 60 + 16 = 76.
void LayoutWidget::measureStack(bool vertical, Gtk::Orientation o, int forSize, int& minimum, int& natural) const
{
    const Gtk::Orientation mainAxis = vertical ? Gtk::Orientation::VERTICAL : Gtk::Orientation::HORIZONTAL;
    const auto kids = placed();
    minimum = natural = 0;
    if (o == mainAxis) {
        for (const Child* c : kids) {
            // In a vertical stack each child's height is measured at the width CrossSize would
            // give it, so wrapped text is measured as it will be placed; a horizontal stack
            // measures widths unconstrained.
            const int cross = vertical ? CrossSize(*c->widget, Other(o), forSize) : -1;
            const Measure m = MeasureOf(*c->widget, o, cross);
            minimum += m.minimum;
            natural += m.natural;
        }
        if (kids.size() > 1) {
            // The gaps together are rounded once: spacing 7.5 between three children gives
            // lround(15) = 15.
            const int gaps = static_cast<int>(std::lround(spacing_ * static_cast<double>(kids.size() - 1)));
            minimum += gaps;
            natural += gaps;
        }
    } else {
        for (const Child* c : kids) {
            int forMain = -1;
            // A horizontal stack measures each child's height at that child's natural width rather
            // than at a share of `forSize`.
            if (!vertical && forSize >= 0)
                forMain = MeasureOf(*c->widget, Other(o), -1).natural;
            const Measure m = MeasureOf(*c->widget, o, vertical ? -1 : forMain);
            minimum = std::max(minimum, m.minimum);
            natural = std::max(natural, m.natural);
        }
    }
}

void LayoutWidget::measure_vfunc(Gtk::Orientation o, int forSize, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const
{
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    const bool horizontal = o == Gtk::Orientation::HORIZONTAL;
    switch (kind_) {
    case ElementKind::vstack:
        measureStack(true, o, forSize, minimum, natural);
        return;
    case ElementKind::hstack:
        measureStack(false, o, forSize, minimum, natural);
        return;
    case ElementKind::spacer:
        return;
    case ElementKind::padding: {
        // `along` is the insets in the measured direction, `across` the ones in the other. Insets
        // {16, 8, 16, 8} add 32 to the width, and a height for width 300 measures the child at 268
        // and adds 16.
        const int along = static_cast<int>(horizontal ? insets_[0] + insets_[2] : insets_[1] + insets_[3]);
        const int across = static_cast<int>(horizontal ? insets_[1] + insets_[3] : insets_[0] + insets_[2]);
        for (const Child* c : placed()) {
            // Clamped at 0 so that insets wider than the offered size never give a negative width.
            const Measure m = MeasureOf(*c->widget, o, forSize < 0 ? -1 : std::max(0, forSize - across));
            minimum = std::max(minimum, m.minimum);
            natural = std::max(natural, m.natural);
        }
        minimum += along;
        natural += along;
        return;
    }
    case ElementKind::frame: {
        const auto& fixed = horizontal ? width_ : height_;
        const auto& most = horizontal ? maxWidth_ : maxHeight_;
        // A fixed frame reports its own size, rounded, whatever its content is.
        if (fixed) {
            minimum = natural = static_cast<int>(std::lround(*fixed));
            return;
        }
        if (most) {
            minimum = 0;
            natural = static_cast<int>(std::lround(*most));
            return;
        }
        // The other direction may be fixed: the child is measured at the
        // size it will get there.
        int across = forSize;
        // When the width is fixed, a height is measured at that width, not at what GTK offers.
        if (!horizontal && width_)
            across = static_cast<int>(std::lround(*width_));
        for (const Child* c : placed()) {
            const int childAcross = across < 0 ? -1 : CrossSize(*c->widget, Other(o), across);
            const Measure m = MeasureOf(*c->widget, o, childAcross);
            minimum = std::max(minimum, m.minimum);
            natural = std::max(natural, m.natural);
        }
        return;
    }
    case ElementKind::geometry:
        // Takes what it is offered; asks for what its content would like.
        for (const Child* c : placed())
            natural = std::max(natural, MeasureOf(*c->widget, o, -1).natural);
        // A geometry reader can be squeezed to nothing.
        minimum = 0;
        return;
    default:
        // The other kinds report their largest child, each measured at the width it would take of
        // `forSize`.
        for (const Child* c : placed()) {
            const int across = forSize < 0 ? -1 : CrossSize(*c->widget, Other(o), forSize);
            const Measure m = MeasureOf(*c->widget, o, across);
            minimum = std::max(minimum, m.minimum);
            natural = std::max(natural, m.natural);
        }
        return;
    }
}

// Fits each child across, takes natural main sizes, gives extra room to flexible children or
// shrinks everyone when short, then places the items as a block aligned across.
void LayoutWidget::allocateStack(bool vertical, int width, int height)
{
    const Gtk::Orientation mainAxis = vertical ? Gtk::Orientation::VERTICAL : Gtk::Orientation::HORIZONTAL;
    const Gtk::Orientation crossAxis = Other(mainAxis);
    const int mainSize = vertical ? height : width;
    const int crossSize = vertical ? width : height;
    const auto kids = placed();
    const std::size_t n = kids.size();
    std::vector<int> cross(n), along(n), least(n);
    int contentCross = 0;
    bool crossFlexible = false;
    for (std::size_t i = 0; i < n; ++i) {
        cross[i] = CrossSize(*kids[i]->widget, crossAxis, crossSize);
        contentCross = std::max(contentCross, cross[i]);
        crossFlexible = crossFlexible || Flexible(*kids[i]->widget, crossAxis);
    }
    // When any child stretches across, the block spans the whole cross size, so alignment is
    // measured within all of it.
    if (crossFlexible)
        contentCross = std::max(contentCross, crossSize);
    int total = n > 1 ? static_cast<int>(std::lround(spacing_ * static_cast<double>(n - 1))) : 0;
    std::vector<std::size_t> flexibleKids;
    for (std::size_t i = 0; i < n; ++i) {
        const Measure m = MeasureOf(*kids[i]->widget, mainAxis, vertical ? cross[i] : -1);
        along[i] = m.natural;
        least[i] = m.minimum;
        total += m.natural;
        if (Flexible(*kids[i]->widget, mainAxis))
            flexibleKids.push_back(i);
    }
    int extra = mainSize - total;
    if (extra > 0 && !flexibleKids.empty()) {
        // Extra room is split evenly among flexible children, with the last taking the remainder:
        // 10 among three gives 3, 3 and 4.
        const int share = extra / static_cast<int>(flexibleKids.size());
        for (std::size_t k = 0; k < flexibleKids.size(); ++k)
            along[flexibleKids[k]] += k + 1 == flexibleKids.size() ? extra - share * static_cast<int>(k) : share;
        // Flexible children have used up the room, so the block starts at 0.
        extra = 0;
    } else if (extra < 0) {
        // Too little room: every item gives up part of what it has above
        // its minimum, in proportion.
        long long spare = 0;
        for (std::size_t i = 0; i < n; ++i)
            spare += along[i] - least[i];
        if (spare > 0) {
            const long long take = std::min<long long>(-extra, spare);
            long long taken = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // Cuts follow each item's room above its minimum: extra -30 with spare 40 and 20
                // cuts 20 and 10. Integer division may leave `taken` short of `take`, and when
                // spare is smaller than the shortfall items end at their minimum with extra still
                // negative.
                const long long cut = (along[i] - least[i]) * take / spare;
                along[i] -= static_cast<int>(cut);
                taken += cut;
            }
            extra += static_cast<int>(taken);
        }
    }
    // The items as a block, centred in what the stack was given.
    int position = extra / 2;
    const int crossStart = (crossSize - contentCross) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double share = vertical ? AlignShare(horizontal_) : AlignShare(vertical_);
        // The block is centred across, and each item is aligned within the block: block 200, item
        // 120, trailing gives an offset of 80.
        const int crossPosition = crossStart + static_cast<int>(std::lround((contentCross - cross[i]) * share));
        Gtk::Allocation a = vertical ? Gtk::Allocation(crossPosition, position, cross[i], along[i])
                                     : Gtk::Allocation(position, crossPosition, along[i], cross[i]);
        kids[i]->widget->size_allocate(a, -1);
        // Each gap is the spacing rounded to whole pixels.
        position += along[i] + static_cast<int>(std::lround(spacing_));
    }
}

// Every visible child is centred in the widget, including one on its way out so that it keeps
// moving, and is then shifted by its offset times the widget's size. With `fill` each child gets
// the whole size; otherwise its width comes from CrossSize and its height, for that width, is
// clamped to the room or stretched when flexible.
void LayoutWidget::allocateOverlay(int width, int height, bool fill)
{
    for (const Child& c : children_) {
        if (!c.widget->get_visible())
            continue;
        int w = width, h = height;
        if (!fill) {
            w = CrossSize(*c.widget, Gtk::Orientation::HORIZONTAL, width);
            const Measure mh = MeasureOf(*c.widget, Gtk::Orientation::VERTICAL, w);
            h = Flexible(*c.widget, Gtk::Orientation::VERTICAL) ? std::max(height, mh.minimum)
                                                                 : std::max(mh.minimum, std::min(mh.natural, height));
        } else {
            // GTK expects a widget to be measured before it is allocated; the result is not needed
            // here.
            MeasureOf(*c.widget, Gtk::Orientation::HORIZONTAL, -1);
        }
        // Width 400, child 100 and dx = -0.5 give x = 150 - 200 = -50.
        const int x = (width - w) / 2 + static_cast<int>(std::lround(c.dx * width));
        const int y = (height - h) / 2 + static_cast<int>(std::lround(c.dy * height));
        c.widget->size_allocate(Gtk::Allocation(x, y, w, h), -1);
    }
}

// The baseline GTK passes is not used.
void LayoutWidget::size_allocate_vfunc(int width, int height, int)
{
    switch (kind_) {
    case ElementKind::vstack:
        allocateStack(true, width, height);
        break;
    case ElementKind::hstack:
        allocateStack(false, width, height);
        break;
    case ElementKind::padding: {
        // The child gets the rectangle inside the insets, clamped at 0.
        const int x = static_cast<int>(insets_[0]), y = static_cast<int>(insets_[1]);
        const int w = std::max(0, width - x - static_cast<int>(insets_[2]));
        const int h = std::max(0, height - y - static_cast<int>(insets_[3]));
        for (const Child* c : placed()) {
            // Measured only because GTK expects a measure before an allocation.
            MeasureOf(*c->widget, Gtk::Orientation::HORIZONTAL, -1);
            c->widget->size_allocate(Gtk::Allocation(x, y, w, h), -1);
        }
        break;
    }
    case ElementKind::geometry: {
        // The content is offered exactly this size.
        allocateOverlay(width, height, true);
        const Size now{static_cast<double>(width), static_cast<double>(height)};
        // The callback runs only when the size differs from the last one, since animation ticks
        // queue a new allocation every frame. It runs during allocation.
        if (!(now == lastSize_)) {
            lastSize_ = now;
            if (sizeChanged)
                sizeChanged(now);
        }
        break;
    }
    default:
        allocateOverlay(width, height, false);
        break;
    }
}

void LayoutWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
    // The colour is always drawn fully opaque.
    const GdkRGBA rgba{static_cast<float>(color_.red), static_cast<float>(color_.green),
                       static_cast<float>(color_.blue), 1.0f};
    GtkSnapshot* raw = snapshot->gobj();
    // The background is filled before the children, so they lie over it.
    if (kind_ == ElementKind::background) {
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
        gtk_snapshot_append_color(raw, &rgba, &bounds);
    }
    for (const Child& c : children_) {
        // A child below full opacity is drawn inside an opacity group, so overlapping parts of it
        // fade as one.
        if (c.opacity < 1.0) {
            gtk_snapshot_push_opacity(raw, c.opacity);
            snapshot_child(*c.widget, snapshot);
            gtk_snapshot_pop(raw);
        } else {
            snapshot_child(*c.widget, snapshot);
        }
    }
    // The border is drawn after the children, so it lies over them.
    if (kind_ == ElementKind::border && borderWidth_ > 0) {
        // Drawn along the inside of the edge, over what lies beneath.
        GskRoundedRect outline;
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
        gsk_rounded_rect_init_from_rect(&outline, &bounds, 0);
        const float bw = static_cast<float>(borderWidth_);
        // The same width and colour on all four sides.
        const float widths[4] = {bw, bw, bw, bw};
        const GdkRGBA colors[4] = {rgba, rgba, rgba, rgba};
        gtk_snapshot_append_border(raw, &outline, widths, colors);
    }
}

bool LayoutWidget::contains_vfunc(double x, double y) const
{
    // Only what is drawn takes clicks; layout containers let them through
    // to what lies beneath, as the empty parts of a frame do.
    if (kind_ == ElementKind::background || kind_ == ElementKind::border)
        return x >= 0 && y >= 0 && x < get_width() && y < get_height();
    return false;
}

} // namespace swiftui::detail
