#pragma once
// Views described as values. A view's body is an `Element` tree built anew on
// every call; the hosting layer (Host.h) keeps the GTK widgets that a body
// became and, when state changes, builds the body again and brings the
// widgets in line with it: an element of the same kind (and, for views, the
// same type) in the same place keeps its widget and its state, anything else
// is replaced, with its transition when the change is animated.
//
// Layout follows the declarative model rather than GTK's: a stack gives each
// item the size it asks for, placed by the stack's alignment, and centres
// itself in whatever it is given; a frame of a fixed size is that size
// whatever its content; spacers, resizable images and geometry readers take
// what is offered.
//
// Thread: the main thread only.

#include "swiftui/Combine.h"

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace swiftui {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };
enum class Edge { leading, trailing, top, bottom };

// The named text styles, in points (the values of the system being stood in
// for: body 13, headline 13 bold, title 22, large title 26).
enum class TextStyle { body, headline, title, largeTitle };

// The standard amounts of the layer: what `padding()` with no arguments adds
// on each edge and the gap between the items of a stack.
inline constexpr double kDefaultPadding = 16;
inline constexpr double kDefaultSpacing = 8;

// sRGB with opacity 1.
struct Color {
    double red = 0, green = 0, blue = 0;
    static Color rgb255(double r, double g, double b) { return {r / 255.0, g / 255.0, b / 255.0}; }
};

struct Font {
    TextStyle style = TextStyle::body;
    // A font of its own instead of a style: size in points, bold, serif.
    double size = 0;
    bool bold = false;
    bool serif = false;
    static Font system(double size, bool bold, bool serif) { return {TextStyle::body, size, bold, serif}; }
};

// How an element enters and leaves when its change is animated: a move from
// or over an edge, or (without one) a fade.
struct Transition {
    std::optional<Edge> insertion;
    std::optional<Edge> removal;
    static Transition asymmetric(Edge insertion, Edge removal) { return {insertion, removal}; }
};

// A spring: `response` is the period of the undamped oscillation in seconds,
// `dampingFraction` the share of critical damping.
struct Animation {
    double response = 0.55;
    double dampingFraction = 0.825;
    double blendDuration = 0;
    static Animation spring() { return {}; }
    static Animation spring(double response, double dampingFraction, double blendDuration)
    {
        return {response, dampingFraction, blendDuration};
    }
    // Progress 0..1 (it overshoots a little) after `seconds`.
    double value(double seconds) const;
    // When the spring has come to rest for the eye.
    double settleTime() const;
};

class View;
class Representable;

// A value of any type with equality, for what an animation is keyed to.
class AnyEquatable {
public:
    AnyEquatable() = default;
    template <typename T>
    AnyEquatable(T value) : box_(std::make_shared<Box<T>>(std::move(value)))
    {
    }
    friend bool operator==(const AnyEquatable& a, const AnyEquatable& b)
    {
        if (!a.box_ || !b.box_)
            return !a.box_ && !b.box_;
        return a.box_->equals(*b.box_);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual bool equals(const Base& other) const = 0;
    };
    template <typename T>
    struct Box final : Base {
        explicit Box(T v) : value(std::move(v)) {}
        bool equals(const Base& other) const override
        {
            const auto* same = dynamic_cast<const Box*>(&other);
            return same && same->value == value;
        }
        T value;
    };
    std::shared_ptr<const Base> box_;
};

enum class ElementKind {
    empty,
    text,
    button,
    image,
    spacer,
    vstack,
    hstack,
    zstack,
    group,
    geometry,
    representable,
    view,
    // modifiers: one child each
    padding,
    frame,
    background,
    border,
    tap,
    receive,
    animation,
};

// One node of a body. Build them with the functions below.
struct Element {
    ElementKind kind = ElementKind::empty;
    std::vector<Element> children;

    // text, button label, image
    std::string text;
    Font font;
    int lines = 0;  // 0: no limit
    HorizontalAlignment textAlignment = HorizontalAlignment::leading;
    std::optional<Color> foreground;
    std::string imagePath;
    bool resizable = false;
    std::function<void()> action;  // button, tap

    // stacks
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    double spacing = kDefaultSpacing;

    // padding: leading, top, trailing, bottom
    double insets[4] = {0, 0, 0, 0};
    // frame: fixed sizes, or the largest size a flexible frame takes
    std::optional<double> width, height, maxWidth, maxHeight;
    // background, border
    Color color;
    double borderWidth = 0;

    std::function<Element(Size)> geometry;
    std::shared_ptr<Representable> representable;
    std::shared_ptr<View> view;
    std::shared_ptr<TimerPublisher> publisher;
    std::optional<Transition> transitionStyle;
    Animation animationCurve;
    AnyEquatable animationValue;  // the animation runs when this changes

    // Modifiers: each wraps this element in a new one.
    Element padding(double amount = kDefaultPadding) const;
    Element frame(std::optional<double> width, std::optional<double> height) const;
    Element frame(Size size) const { return frame(size.width, size.height); }
    Element frameMax(double maxWidth, double maxHeight) const;
    Element background(Color color) const;
    Element border(Color color, double width) const;
    Element onTapGesture(std::function<void()> action) const;
    Element onReceive(std::shared_ptr<TimerPublisher> publisher, std::function<void()> action) const;
    Element animation(Animation animation, AnyEquatable value) const;
    Element transition(Transition transition) const;
    Element lineLimit(int lines) const;
    Element multilineTextAlignment(HorizontalAlignment alignment) const;
};

Element Text(std::string text, TextStyle style = TextStyle::body);
Element Text(std::string text, Font font, Color color);
Element Button(std::string title, std::function<void()> action);
Element Button(Element label, std::function<void()> action);
Element Image(std::string path, bool resizable);
Element Spacer();
Element EmptyView();
Element VStack(HorizontalAlignment alignment, std::vector<Element> children, double spacing = kDefaultSpacing);
Element VStack(std::vector<Element> children);
Element HStack(VerticalAlignment alignment, std::vector<Element> children, double spacing = kDefaultSpacing);
Element HStack(std::vector<Element> children);
Element ZStack(std::vector<Element> children);
Element Group(std::vector<Element> children);
Element GeometryReader(std::function<Element(Size)> content);
// Present or absent: an absent element keeps its place, so its neighbours
// keep their identity.
Element If(bool condition, const std::function<Element()>& content);

// State kept by the hosting layer for as long as the view keeps its identity:
// a view built again adopts the storage of the one it replaces. Setting it
// builds the view's body again (on the main loop, after the current event).
class StateSlot {
public:
    virtual ~StateSlot() = default;
    virtual void adopt(const StateSlot& previous) = 0;
    virtual void bind(std::function<void()> invalidate) = 0;
};

template <typename T>
class State final : public StateSlot {
public:
    explicit State(T initial) : box_(std::make_shared<Box>(Box{std::move(initial), {}})) {}
    const T& get() const { return box_->value; }
    // Like the state of a value-type view, it can be set from a const body.
    void set(T value) const
    {
        box_->value = std::move(value);
        if (box_->invalidate)
            box_->invalidate();
    }
    void adopt(const StateSlot& previous) override { box_ = static_cast<const State&>(previous).box_; }
    void bind(std::function<void()> invalidate) override { box_->invalidate = std::move(invalidate); }

private:
    struct Box {
        T value;
        std::function<void()> invalidate;
    };
    std::shared_ptr<Box> box_;
};

// A view: a value whose body describes what it shows.
class View {
public:
    virtual ~View() = default;
    virtual Element body() const = 0;
    // Its state, in a fixed order (adopted slot by slot).
    virtual std::vector<StateSlot*> stateSlots() { return {}; }
    // The objects whose announcements build its body again.
    virtual std::vector<ObservableObject*> observedObjects() const { return {}; }
    // A readable name for traces.
    virtual std::string name() const;
};

template <typename V, typename... Args>
Element Make(Args&&... args)
{
    Element e;
    e.kind = ElementKind::view;
    e.view = std::make_shared<V>(std::forward<Args>(args)...);
    return e;
}

// A GTK widget hosted as a view. makeView is asked once per identity and
// hands over a new widget; updateView is asked on every later build with the
// widget it made. The hosting layer keeps the object that made the widget for
// as long as the widget lives.
class Representable {
public:
    virtual ~Representable() = default;
    virtual Gtk::Widget* makeView() = 0;
    virtual void updateView(Gtk::Widget& view) { (void)view; }
    virtual std::string name() const;
};

template <typename R, typename... Args>
Element MakeRepresentable(Args&&... args)
{
    Element e;
    e.kind = ElementKind::representable;
    e.representable = std::make_shared<R>(std::forward<Args>(args)...);
    return e;
}

// The class name without namespace, for traces.
std::string TypeName(const std::type_info& type);

} // namespace swiftui
