#pragma once
// A view controller and the container view it fills its window with. A
// subview is placed by its constraints: one whose top, leading, trailing and
// bottom anchors are all held equal to its superview's covers the superview
// exactly and follows its size; one still placed by its frame (the default
// until setTranslatesAutoresizingMaskIntoConstraints(false)) keeps its frame,
// which is empty unless set; any other sits at its natural size in the
// top-leading corner.
//
// Thread: the main thread only.

#include <gtkmm/widget.h>

#include <memory>
#include <vector>

namespace appkit {

enum class Anchor { top, leading, trailing, bottom };

// item.anchor == toItem.anchor, no constant, multiplier 1, required.
struct LayoutConstraint {
    Gtk::Widget* item;
    Anchor anchor;
    Gtk::Widget* toItem;
    Anchor toAnchor;
    friend bool operator==(const LayoutConstraint&, const LayoutConstraint&) = default;
};

class View final : public Gtk::Widget {
public:
    View();
    ~View() override;

    void addSubview(Gtk::Widget& view);
    // Takes `view` out of its superview (a View) together with the
    // constraints that the superview holds about it.
    static void removeFromSuperview(Gtk::Widget& view);
    const std::vector<Gtk::Widget*>& subviews() const { return subviews_; }

    // A constraint is held by the superview of its two items; activating
    // one whose items do not have that relation is refused (false).
    static bool activateConstraints(const std::vector<LayoutConstraint>& constraints);
    // The constraints this widget holds (a View's list; none for others).
    static std::vector<LayoutConstraint> constraints(Gtk::Widget& view);
    static void removeConstraints(Gtk::Widget& view, const std::vector<LayoutConstraint>& constraints);

    static void setTranslatesAutoresizingMaskIntoConstraints(Gtk::Widget& view, bool translates);
    static bool translatesAutoresizingMaskIntoConstraints(Gtk::Widget& view);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    bool pinned(Gtk::Widget& view, Anchor anchor) const;

    std::vector<Gtk::Widget*> subviews_;
    std::vector<LayoutConstraint> constraints_;
};

class ViewController {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view; viewDidLoad runs once, the first time it is asked for.
    View& view();
    virtual void viewDidLoad() {}

private:
    std::unique_ptr<View> view_;
};

} // namespace appkit
