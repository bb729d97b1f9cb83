/*
 * Builds the element trees that view bodies are made of. Each builder function returns a fresh
 * Element of one kind with its fields set. Each wrapping modifier makes the current element the
 * only child of a new node of the modifier's kind, so chained modifiers nest outward in call
 * order. transition, lineLimit and multilineTextAlignment instead copy the element and change one
 * field, adding no node. Also evaluates the spring curve behind animations and turns runtime types
 * into short names for traces.
 */
#include "swiftui/View.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>

namespace swiftui {

double Animation::value(double t) const
{
    // Before the start the spring has not moved, so negative or zero times give exactly 0.
    if (t <= 0)
        return 0;
    // A unit mass on a spring, let go one unit from rest: the distance it
    // has covered after t seconds.
    const double omega = 2 * M_PI / response;
    const double zeta = dampingFraction;
    // At or above critical damping the critically damped form is used, which rises to 1 without
    // overshooting.
    if (zeta >= 1)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    // Below critical damping the spring oscillates at this reduced frequency while its swing
    // decays, which gives the small overshoot.
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

double Animation::settleTime() const
{
    // The swing has shrunk below a thousandth of the way.
    const double omega = 2 * M_PI / response;
    // The swing decays as exp(-zeta*omega*t), so it reaches 1/1000 at ln(1000)/(zeta*omega). With
    // the defaults, omega ≈ 11.42 and zeta*omega ≈ 9.42, so it settles after about 0.73 s plus
    // blendDuration. Damping is capped at 1 to match the curve used in value().
    return std::log(1000.0) / (std::min(dampingFraction, 1.0) * omega) + blendDuration;
}

namespace {
// Apart from its one child, the new node keeps every default field value.
Element Wrap(const Element& child, ElementKind kind)
{
    Element e;
    e.kind = kind;
    e.children.push_back(child);
    return e;
}
} // namespace

Element Element::padding(double amount) const
{
    // The same amount goes on all four edges.
    Element e = Wrap(*this, ElementKind::padding);
    for (double& inset : e.insets)
        inset = amount;
    return e;
}

Element Element::frame(std::optional<double> w, std::optional<double> h) const
{
    // A size left empty stays unset on the new frame, and no maximum is set.
    Element e = Wrap(*this, ElementKind::frame);
    e.width = w;
    e.height = h;
    return e;
}

Element Element::frameMax(double maxW, double maxH) const
{
    // Only the maximums are set here, leaving width and height unset, so both frame builders make
    // the same kind of node.
    Element e = Wrap(*this, ElementKind::frame);
    e.maxWidth = maxW;
    e.maxHeight = maxH;
    return e;
}

Element Element::background(Color c) const
{
    Element e = Wrap(*this, ElementKind::background);
    e.color = c;
    return e;
}

Element Element::border(Color c, double w) const
{
    Element e = Wrap(*this, ElementKind::border);
    e.color = c;
    e.borderWidth = w;
    return e;
}

Element Element::onTapGesture(std::function<void()> a) const
{
    Element e = Wrap(*this, ElementKind::tap);
    e.action = std::move(a);
    return e;
}

Element Element::onReceive(std::shared_ptr<TimerPublisher> p, std::function<void()> a) const
{
    Element e = Wrap(*this, ElementKind::receive);
    e.publisher = std::move(p);
    e.action = std::move(a);
    return e;
}

Element Element::animation(Animation a, AnyEquatable value) const
{
    Element e = Wrap(*this, ElementKind::animation);
    e.animationCurve = a;
    e.animationValue = std::move(value);
    return e;
}

Element Element::transition(Transition t) const
{
    // The transition goes on this node itself. After a wrapping modifier, that node is the
    // outermost wrapper.
    Element e = *this;
    e.transitionStyle = t;
    return e;
}

Element Element::lineLimit(int lines) const
{
    Element e = *this;
    e.lines = lines;
    return e;
}

Element Element::multilineTextAlignment(HorizontalAlignment alignment) const
{
    Element e = *this;
    e.textAlignment = alignment;
    return e;
}

Element Text(std::string text, TextStyle style)
{
    Element e;
    e.kind = ElementKind::text;
    e.text = std::move(text);
    e.font.style = style;
    return e;
}

Element Text(std::string text, Font font, Color color)
{
    // Starts from the body style, then replaces the whole font, style included.
    Element e = Text(std::move(text));
    e.font = font;
    e.foreground = color;
    return e;
}

Element Button(Element label, std::function<void()> action)
{
    Element e;
    e.kind = ElementKind::button;
    e.children.push_back(std::move(label));
    e.action = std::move(action);
    return e;
}

Element Button(std::string title, std::function<void()> action) { return Button(Text(std::move(title)), std::move(action)); }

Element Image(std::string path, bool resizable)
{
    Element e;
    e.kind = ElementKind::image;
    e.imagePath = std::move(path);
    e.resizable = resizable;
    return e;
}

Element Spacer()
{
    Element e;
    e.kind = ElementKind::spacer;
    return e;
}

// The default Element already has kind empty and no children.
Element EmptyView() { return Element{}; }

Element VStack(HorizontalAlignment alignment, std::vector<Element> children, double spacing)
{
    Element e;
    e.kind = ElementKind::vstack;
    e.horizontal = alignment;
    e.children = std::move(children);
    e.spacing = spacing;
    return e;
}

Element VStack(std::vector<Element> children) { return VStack(HorizontalAlignment::center, std::move(children)); }

Element HStack(VerticalAlignment alignment, std::vector<Element> children, double spacing)
{
    Element e;
    e.kind = ElementKind::hstack;
    e.vertical = alignment;
    e.children = std::move(children);
    e.spacing = spacing;
    return e;
}

Element HStack(std::vector<Element> children) { return HStack(VerticalAlignment::center, std::move(children)); }

Element ZStack(std::vector<Element> children)
{
    Element e;
    e.kind = ElementKind::zstack;
    e.children = std::move(children);
    return e;
}

Element Group(std::vector<Element> children)
{
    Element e;
    e.kind = ElementKind::group;
    e.children = std::move(children);
    return e;
}

Element GeometryReader(std::function<Element(Size)> content)
{
    Element e;
    e.kind = ElementKind::geometry;
    e.geometry = std::move(content);
    return e;
}

// content runs only when the condition holds; otherwise an empty element takes its place.
Element If(bool condition, const std::function<Element()>& content) { return condition ? content() : EmptyView(); }

std::string TypeName(const std::type_info& type)
{
    int status = 0;
    // On success the demangled name is used; otherwise the raw name is kept. free accepts the null
    // that a failed demangle returns.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Template arguments are cut first, so namespaces inside them don't count: "a::b::Foo<c::Bar>"
    // becomes "a::b::Foo" and then "Foo".
    const auto angle = name.find('<');
    if (angle != std::string::npos)
        name = name.substr(0, angle);
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// typeid on *this gives the dynamic type, so the trace shows the subclass's name.
std::string View::name() const { return TypeName(typeid(*this)); }
std::string Representable::name() const { return TypeName(typeid(*this)); }

} // namespace swiftui
