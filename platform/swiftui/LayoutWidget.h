#pragma once
// Internal to the declarative layer: the one GTK container behind stacks,
// frames, padding, backgrounds, borders, geometry readers and views. It lays
// its children out as the element it stands for says (see View.h) and moves
// children in and out with a spring when a change is animated.
//
// Thread: the main thread only.

#include "swiftui/View.h"

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <vector>

namespace swiftui::detail {

class LayoutWidget final : public Gtk::Widget {
public:
    explicit LayoutWidget(const Element& element);
    ~LayoutWidget() override;

    // Takes the layout values of `element` (same kind as before).
    void configure(const Element& element);
    ElementKind kind() const { return kind_; }

    // Children, in drawing order. `before` null appends.
    void insertChild(Gtk::Widget& child, Gtk::Widget* before);
    void removeChild(Gtk::Widget& child);
    // Brings a child in, or takes it out and then calls `done` (which is
    // expected to remove it). Without an edge the child fades.
    void animateIn(Gtk::Widget& child, std::optional<Edge> edge, const Animation& animation);
    void animateOut(Gtk::Widget& child, std::optional<Edge> edge, const Animation& animation, std::function<void()> done);
    bool isMoving() const { return !motions_.empty(); }
    // Whether children may come and go with a transition (overlaying
    // containers; stacks place their items at once).
    bool overlays() const;

    // Whether it takes whatever size is offered in that direction.
    bool flexible(Gtk::Orientation orientation) const;

    // A geometry reader hears of each new size it is given.
    std::function<void(Size)> sizeChanged;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;
    void compute_expand_vfunc(bool& hexpand, bool& vexpand) override;

private:
    struct Child {
        Gtk::Widget* widget;
        bool leaving = false;
        double dx = 0, dy = 0;  // offset as a share of this widget's size
        double opacity = 1;
    };
    struct Motion {
        Gtk::Widget* widget;
        bool entering;
        std::optional<Edge> edge;
        Animation animation;
        std::function<void()> done;
        gint64 startUs = -1;
    };

    std::vector<const Child*> placed() const;  // the children that take part in sizing
    Child* find(Gtk::Widget& widget);
    void measureStack(bool vertical, Gtk::Orientation orientation, int forSize, int& minimum, int& natural) const;
    void allocateStack(bool vertical, int width, int height);
    void allocateOverlay(int width, int height, bool fill);
    void startTicking();
    bool tick(const Glib::RefPtr<Gdk::FrameClock>& clock);

    ElementKind kind_;
    HorizontalAlignment horizontal_ = HorizontalAlignment::center;
    VerticalAlignment vertical_ = VerticalAlignment::center;
    double spacing_ = 0;
    double insets_[4] = {0, 0, 0, 0};
    std::optional<double> width_, height_, maxWidth_, maxHeight_;
    Color color_;
    double borderWidth_ = 0;

    std::vector<Child> children_;
    std::vector<Motion> motions_;
    guint tickId_ = 0;
    Size lastSize_{-1, -1};
};

} // namespace swiftui::detail
