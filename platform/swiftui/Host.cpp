/*
 * Turns a tree of Element values into a live GTK widget tree and keeps the two in step. Graph owns
 * the root Node, a set of nodes still alive and a queue of nodes to rebuild; invalidations from
 * state slots, observed objects and geometry sizes are gathered and flushed in one high-priority
 * idle pass. Each Node makes the widget for its element, mounts its children and later reconciles
 * them by position, animating entries and removals through the LayoutWidget overlay when an
 * animation applies. Control actions first flush pending rebuilds, then run only if their node is
 * still live and not leaving. With GLARVEX_VIEW_TRACE set, a text dump of the settled tree with
 * surface coordinates is printed.
 */
#include "swiftui/Host.h"

#include "swiftui/LayoutWidget.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <unordered_set>

namespace swiftui {

// Reads the variable once, on first call; unset, empty or "0" disables tracing, so "1" or "yes"
// enable it and "0" does not.
bool TraceEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("GLARVEX_VIEW_TRACE");
        return value && *value && std::string(value) != "0";
    }();
    return enabled;
}

// Each line is flushed at once so a reader on a pipe, where stdout is fully buffered, sees it
// without waiting for the process to exit.
void TraceLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

namespace detail {

// One element of a body as it is on screen: its widget (none for an absent
// element), its children and, for a view, the view value and what it
// observes.
class Node {
public:
    // The constructor builds the widget and the whole subtree below it; the destructor tears both
    // down and removes the widget from the parent's container.
    Node(Graph& graph, Node* parent, const Element& element);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Takes a newer element of the same kind and identity. `animation` is
    // the animation that the change runs under, if any.
    void update(const Element& element, const Animation* animation);
    // Builds the body (of a view) or the content (of a geometry reader) again.
    void rebuild(const Animation* animation);

    // Null for an empty element, so such a node takes no place in its parent's container.
    Gtk::Widget* widget() const { return widget_.get(); }
    const Element& element() const { return element_; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    Node* parent() const { return parent_; }
    // Whether it, or a view it lies in, is on its way out.
    bool isLeaving() const
    {
        // The flag is set only on the node that retire pulls out, but its descendants reach it
        // through parent_ and so report leaving too.
        for (const Node* n = this; n; n = n->parent_)
            if (n->leaving)
                return true;
        return false;
    }

    // Set by Graph::invalidate when the node is queued, and cleared when the node's body is built
    // again, so a node is queued at most once per flush.
    bool dirty = false;
    // Set by retire while the node is kept only for its exit animation.
    bool leaving = false;

private:
    void mountChildren(const std::vector<Element>& elements);
    void reconcile(const std::vector<Element>& elements, const Animation* animation);
    void attach(Node& child, Node* next);
    void detach(Node& child);
    void retire(std::unique_ptr<Node> child, const Animation* animation, std::optional<Transition> transition);
    void applyText(Gtk::Label& label, const Element& e);
    void bindView();
    void receiveWhenShown();
    std::vector<Element> bodyOf(const Element& e);

    Graph& graph_;
    Node* parent_;
    // The newest element given to this node; its action is read from here at firing time, so an
    // updated action replaces the old one without reconnecting signals.
    Element element_;
    std::unique_ptr<Gtk::Widget> widget_;
    // Non-owning views into widget_, set only when the widget is a LayoutWidget or a button;
    // attach and detach choose the container by them.
    LayoutWidget* layout_ = nullptr;
    Gtk::Button* button_ = nullptr;
    // In body order; during reconcile a slot can be null for a moment and is erased at its end.
    std::vector<std::unique_ptr<Node>> children_;
    // Retired children kept alive until their removal animation calls back.
    std::vector<std::unique_ptr<Node>> leaving_;
    std::shared_ptr<Representable> maker_;  // kept while its widget lives
    // Replaced as a whole by each bindView, so rebinding never leaves a second subscription to the
    // same object.
    std::vector<AnyCancellable> observations_;
    AnyCancellable receipt_;
    sigc::connection shown_;  // waits for the first map before receipt_ begins
    // The last size the layout reported for a geometry reader, handed to its content closure by
    // bodyOf.
    Size geometrySize_;
};

class Graph {
public:
    explicit Graph(const Element& root);
    ~Graph();

    Gtk::Widget& view() { return *root_->widget(); }

    // live_ lets callbacks holding a raw Node pointer check it is still alive before using it.
    void adopt(Node* node) { live_.insert(node); }
    void forget(Node* node) { live_.erase(node); }
    void invalidate(Node* node);
    void settled();
    // Runs the action of a control: the changes made so far are shown first,
    // as after every event, and a control that is no longer there, or on a
    // view that is leaving, does nothing.
    void runAction(Node* node);

private:
    void flush();
    void trace();
    void traceNode(const Node& node, const std::string& role, Gtk::Widget* control);
    bool moving(const Node& node) const;

    std::unordered_set<Node*> live_;
    // Nodes in the order they were invalidated.
    std::vector<Node*> dirty_;
    std::unique_ptr<Node> root_;
    // The idle callback waiting to flush, if one is scheduled.
    sigc::connection flush_;
    sigc::connection trace_;
};

namespace {

// Names a transition edge for trace lines; no edge means a fade.
const char* EdgeName(std::optional<Edge> edge)
{
    if (!edge)
        return "fade";
    switch (*edge) {
    case Edge::leading: return "leading";
    case Edge::trailing: return "trailing";
    case Edge::top: return "top";
    case Edge::bottom: return "bottom";
    }
    return "fade";
}

std::string ElementName(const Element& e)
{
    if (e.kind == ElementKind::view)
        return e.view->name();
    if (e.kind == ElementKind::representable)
        return e.representable->name();
    return "element";
}

// Decides whether reconcile updates a child in place or replaces it: two text elements match
// whatever their text, while views or representables match only when their dynamic types are the
// same.
bool Compatible(const Element& a, const Element& b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == ElementKind::view)
        return typeid(*a.view) == typeid(*b.view);
    if (a.kind == ElementKind::representable)
        return typeid(*a.representable) == typeid(*b.representable);
    return true;
}

// An explicit size wins; otherwise the style decides, and headline shares body's 13 points but is
// made bold in applyText.
double PointSize(const Font& font)
{
    if (font.size > 0)
        return font.size;
    switch (font.style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::headline:
    case TextStyle::body: return 13;
    }
    return 13;
}

} // namespace

Node::Node(Graph& graph, Node* parent, const Element& e) : graph_(graph), parent_(parent), element_(e)
{
    // Registered before anything else so that invalidate accepts this node from any callback set
    // up below.
    graph_.adopt(this);
    switch (e.kind) {
    case ElementKind::empty:
        break;
    case ElementKind::text: {
        auto label = std::make_unique<Gtk::Label>();
        applyText(*label, e);
        widget_ = std::move(label);
        break;
    }
    case ElementKind::button: {
        auto button = std::make_unique<Gtk::Button>();
        button_ = button.get();
        // The click goes through the graph so pending rebuilds are shown first and a vanished or
        // leaving node is ignored.
        button->signal_clicked().connect([this] { graph_.runAction(this); });
        widget_ = std::move(button);
        mountChildren(e.children);
        break;
    }
    case ElementKind::image: {
        auto picture = std::make_unique<Gtk::Picture>();
        picture->set_filename(e.imagePath);
        picture->set_can_shrink(e.resizable);
        if (e.resizable) {
            // Stretched to whatever frame it is given.
            picture->set_content_fit(Gtk::ContentFit::FILL);
            picture->set_hexpand(true);
            picture->set_vexpand(true);
        }
        widget_ = std::move(picture);
        break;
    }
    case ElementKind::representable:
        // maker_ stays the object that made the widget for the node's whole life, even when later
        // elements carry newer representables.
        maker_ = e.representable;
        widget_.reset(maker_->makeView());
        if (TraceEnabled())
            TraceLine("made|" + maker_->name() + "|" + std::to_string(g_get_monotonic_time() / 1000));
        break;
    // Every remaining kind is laid out by a LayoutWidget that holds the children.
    default: {
        auto layout = std::make_unique<LayoutWidget>(e);
        layout_ = layout.get();
        widget_ = std::move(layout);
        if (e.kind == ElementKind::tap) {
            auto click = Gtk::GestureClick::create();
            click->set_button(GDK_BUTTON_PRIMARY);
            click->signal_released().connect([this](int presses, double, double) {
                // Only the first release of a multi-click fires: a double click reports 1 then 2,
                // so the action runs once.
                if (presses == 1)
                    graph_.runAction(this);
            });
            layout_->add_controller(click);
        }
        if (e.kind == ElementKind::receive && e.publisher)
            receiveWhenShown();
        if (e.kind == ElementKind::geometry) {
            // Each new size is stored and the node is queued, so the content closure is called
            // again with that size.
            layout_->sizeChanged = [this](Size size) {
                geometrySize_ = size;
                graph_.invalidate(this);
            };
        }
        if (e.kind == ElementKind::view)
            bindView();
        // For a view this calls body() once now; later rebuilds call it again through reconcile.
        mountChildren(bodyOf(e));
        break;
    }
    }
}

// The subscription begins when the view appears, as SwiftUI's does: a timer
// counted from before the window is first drawn (the first window of a
// process can take the better part of a second) would be spent before
// anyone saw the view it times.
void Node::receiveWhenShown()
{
    // Disconnects the map handler first so the subscription begins only once per publisher;
    // assigning receipt_ ends any earlier one.
    const auto subscribe = [this] {
        shown_.disconnect();
        receipt_ = element_.publisher->sink([this](TimerPublisher::Date) {
            if (auto action = element_.action)
                action();
        });
    };
    if (layout_->get_mapped())
        subscribe();
    else
        shown_ = layout_->signal_map().connect(subscribe);
}

Node::~Node()
{
    // Forgotten first so invalidations from subscriptions being cancelled below are ignored.
    // Subscriptions end before the children go, and the widget leaves the parent's container
    // before it is destroyed; retiring children are destroyed at once, their animations cut short.
    graph_.forget(this);
    shown_.disconnect();
    receipt_.cancel();
    observations_.clear();
    leaving_.clear();
    children_.clear();
    if (widget_ && parent_)
        parent_->detach(*this);
    widget_.reset();
}

// A view yields its single body element, a geometry reader its content built for the last reported
// size, any other kind its own children.
std::vector<Element> Node::bodyOf(const Element& e)
{
    if (e.kind == ElementKind::view)
        return {e.view->body()};
    if (e.kind == ElementKind::geometry)
        return {e.geometry(geometrySize_)};
    return e.children;
}

void Node::bindView()
{
    for (StateSlot* slot : element_.view->stateSlots())
        slot->bind([this] { graph_.invalidate(this); });
    // Cleared before subscribing again, because bindView also runs on every update of the view.
    observations_.clear();
    for (ObservableObject* object : element_.view->observedObjects())
        observations_.push_back(object->objectWillChange.sink([this] { graph_.invalidate(this); }));
}

void Node::applyText(Gtk::Label& label, const Element& e)
{
    label.set_text(e.text);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // A positive line count limits the text with an ellipsis at the end; zero or less means as
    // many lines as needed (-1).
    label.set_lines(e.lines > 0 ? e.lines : -1);
    label.set_ellipsize(e.lines > 0 ? Pango::EllipsizeMode::END : Pango::EllipsizeMode::NONE);
    const Gtk::Justification justify = e.textAlignment == HorizontalAlignment::leading ? Gtk::Justification::LEFT
                                       : e.textAlignment == HorizontalAlignment::center
                                           ? Gtk::Justification::CENTER
                                           : Gtk::Justification::RIGHT;
    label.set_justify(justify);
    // The x alignment follows the justification so a single short line sits on the same side as
    // wrapped ones: left 0, centre 0.5, right 1.
    label.set_xalign(justify == Gtk::Justification::LEFT ? 0.0f : justify == Gtk::Justification::CENTER ? 0.5f : 1.0f);

    PangoAttrList* attributes = pango_attr_list_new();
    // The size is absolute, in Pango units: 13 points becomes 13 × 1024 = 13312.
    pango_attr_list_insert(attributes,
                           pango_attr_size_new_absolute(static_cast<int>(std::lround(PointSize(e.font) * PANGO_SCALE))));
    if (e.font.bold || e.font.style == TextStyle::headline)
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    if (e.font.serif)
        pango_attr_list_insert(attributes, pango_attr_family_new("Serif"));
    if (e.foreground) {
        // Maps 0 to 1 onto 0 to 65535; 0.5 gives lround(32767.5) = 32768.
        const auto channel = [](double v) { return static_cast<guint16>(std::lround(v * 65535.0)); };
        pango_attr_list_insert(attributes, pango_attr_foreground_new(channel(e.foreground->red), channel(e.foreground->green),
                                                                     channel(e.foreground->blue)));
    }
    gtk_label_set_attributes(label.gobj(), attributes);
    // The label holds its own reference to the list, so this one is dropped here.
    pango_attr_list_unref(attributes);
}

void Node::mountChildren(const std::vector<Element>& elements)
{
    for (const Element& e : elements) {
        children_.push_back(std::make_unique<Node>(graph_, this, e));
        // Null next means at the end, so children keep the order of elements.
        attach(*children_.back(), nullptr);
    }
}

// A child without a widget is skipped. A button holds one child, so each attach replaces it; a
// layout inserts before next's widget, or at the end when next is null.
void Node::attach(Node& child, Node* next)
{
    if (!child.widget())
        return;
    if (button_) {
        button_->set_child(*child.widget());
    } else if (layout_) {
        layout_->insertChild(*child.widget(), next ? next->widget() : nullptr);
    }
}

void Node::detach(Node& child)
{
    if (!child.widget())
        return;
    if (button_) {
        // Only unset when the button still holds this very child, so removing an older child does
        // not drop a newer one.
        if (button_->get_child() == child.widget())
            button_->unset_child();
    } else if (layout_) {
        layout_->removeChild(*child.widget());
    }
}

void Node::retire(std::unique_ptr<Node> child, const Animation* animation, std::optional<Transition> transition)
{
    // Without an animation, an overlaying layout or a widget, the child is dropped as this
    // function returns, which destroys it and detaches its widget.
    if (!animation || !layout_ || !layout_->overlays() || !child->widget())
        return;  // destroyed here
    Node* raw = child.get();
    raw->leaving = true;
    leaving_.push_back(std::move(child));
    const std::optional<Edge> edge = transition ? transition->removal : std::nullopt;
    if (TraceEnabled())
        TraceLine("move|out|" + ElementName(raw->element()) + "|" + EdgeName(edge));
    // The completion callback erases the node from leaving_, which destroys it and removes its
    // widget.
    layout_->animateOut(*raw->widget(), edge, *animation, [this, raw] {
        std::erase_if(leaving_, [raw](const std::unique_ptr<Node>& n) { return n.get() == raw; });
    });
}

void Node::reconcile(const std::vector<Element>& elements, const Animation* animation)
{
    // Children are matched by position only. Old [Text, A] against new [Text, B, Text]: slot 0
    // updates in place, A and B differ in type so A retires and B takes slot 1, and slot 2 has no
    // old child so a new Text is appended.
    const std::size_t count = std::max(elements.size(), children_.size());
    std::vector<std::unique_ptr<Node>> kept;
    for (std::size_t i = 0; i < count; ++i) {
        const bool hasOld = i < children_.size();
        const bool hasNew = i < elements.size();
        if (hasOld && hasNew && Compatible(children_[i]->element(), elements[i])) {
            children_[i]->update(elements[i], animation);
            continue;
        }
        // A view that leaves goes the way the body now says things leave
        // at its place; without a new element there, the way it came.
        std::optional<Transition> leavingTransition;
        if (hasOld)
            leavingTransition = hasNew && elements[i].transitionStyle ? elements[i].transitionStyle : children_[i]->element().transitionStyle;
        if (hasOld)
            retire(std::move(children_[i]), animation, leavingTransition);
        if (hasNew) {
            auto fresh = std::make_unique<Node>(graph_, this, elements[i]);
            // Placed before the next sibling that has a widget.
            Node* next = nullptr;
            // Later slots still hold the old children, not yet visited, so the new widget goes
            // before the first of them that has one and keeps on-screen order.
            for (std::size_t j = i + 1; j < children_.size() && !next; ++j)
                if (children_[j] && children_[j]->widget())
                    next = children_[j].get();
            attach(*fresh, next);
            // Entering children animate only under an animation and in a layout that overlays,
            // like retiring ones.
            if (animation && layout_ && layout_->overlays() && fresh->widget()) {
                const auto& t = elements[i].transitionStyle;
                const std::optional<Edge> edge = t ? t->insertion : std::nullopt;
                if (TraceEnabled())
                    TraceLine("move|in|" + ElementName(elements[i]) + "|" + EdgeName(edge));
                layout_->animateIn(*fresh->widget(), edge, *animation);
            }
            if (hasOld)
                children_[i] = std::move(fresh);
            else
                children_.push_back(std::move(fresh));
        } else {
            // retire already moved the child out; the slot is made null and erased below.
            children_[i].reset();
        }
    }
    std::erase_if(children_, [](const std::unique_ptr<Node>& n) { return !n; });
}

void Node::update(const Element& e, const Animation* animation)
{
    const Animation* inner = animation;
    // The curve applies only when the animation's value changed; otherwise the outer animation,
    // possibly none, passes through to the subtree.
    if (e.kind == ElementKind::animation && !(e.animationValue == element_.animationValue))
        inner = &e.animationCurve;

    switch (e.kind) {
    case ElementKind::text:
        if (auto* label = dynamic_cast<Gtk::Label*>(widget_.get()))
            applyText(*label, e);
        element_ = e;
        return;
    case ElementKind::image:
        if (e.imagePath != element_.imagePath)
            static_cast<Gtk::Picture*>(widget_.get())->set_filename(e.imagePath);
        element_ = e;
        return;
    // The widget made by maker_ is kept; the newer representable only updates it in place.
    case ElementKind::representable:
        // The object that made the widget stays; the newer one may update it.
        e.representable->updateView(*widget_);
        element_ = e;
        return;
    case ElementKind::empty:
        element_ = e;
        return;
    case ElementKind::view: {
        auto oldSlots = element_.view->stateSlots();
        auto newSlots = e.view->stateSlots();
        // State moves by position: new slot i takes over old slot i, and extra new slots keep
        // their own fresh state.
        for (std::size_t i = 0; i < std::min(oldSlots.size(), newSlots.size()); ++i)
            newSlots[i]->adopt(*oldSlots[i]);
        element_ = e;
        bindView();
        // Cleared because the body is rebuilt right here, so a queued flush entry for this node
        // becomes a no-op.
        dirty = false;
        reconcile(bodyOf(element_), inner);
        return;
    }
    case ElementKind::receive:
        // Only a different publisher restarts the subscription; with the same one the running
        // subscription stays and fires the action of the newest element_.
        if (e.publisher != element_.publisher) {
            receipt_.cancel();
            shown_.disconnect();
            element_.publisher = e.publisher;
            if (e.publisher)
                receiveWhenShown();
        }
        break;
    default:
        break;
    }
    element_ = e;
    // The layout takes the new element's settings before children are reconciled into it.
    if (layout_)
        layout_->configure(e);
    reconcile(bodyOf(element_), inner);
}

void Node::rebuild(const Animation* animation)
{
    dirty = false;
    reconcile(bodyOf(element_), animation);
}

Graph::Graph(const Element& root)
{
    root_ = std::make_unique<Node>(*this, nullptr, root);
    // Schedules the first trace dump when tracing is on.
    settled();
}

Graph::~Graph()
{
    // Both callbacks capture this, so they are cut before the nodes are destroyed.
    flush_.disconnect();
    trace_.disconnect();
    root_.reset();
}

void Graph::invalidate(Node* node)
{
    // Dead nodes and nodes already queued are ignored.
    if (!live_.count(node) || node->dirty)
        return;
    node->dirty = true;
    dirty_.push_back(node);
    // One idle callback serves a whole batch; PRIORITY_HIGH_IDLE runs before GTK's redraw, which
    // has a lower priority, so all changes appear in the same frame.
    if (!flush_.connected())
        flush_ = Glib::signal_idle().connect(
            [this] {
                flush();
                return false;
            },
            Glib::PRIORITY_HIGH_IDLE);
}

void Graph::runAction(Node* node)
{
    Graph& graph = *this;  // `node` may be gone after the flush
    // Flushing can destroy the node, so it is checked against live_ afterwards rather than used
    // first.
    graph.flush();
    if (!graph.live_.count(node) || node->isLeaving())
        return;
    if (auto action = node->element().action)
        action();
}

void Graph::flush()
{
    flush_.disconnect();
    if (dirty_.empty())
        return;
    // Outer views first: building them again builds the inner ones too.
    while (!dirty_.empty()) {
        // Rebuilding can invalidate further nodes, so the queue is drained until empty. Nodes
        // already rebuilt through an outer view were cleared of dirty, and destroyed ones left
        // live_, so both are skipped.
        auto pending = std::move(dirty_);
        dirty_.clear();
        for (Node* node : pending)
            if (live_.count(node) && node->dirty)
                node->rebuild(nullptr);
    }
    settled();
}

void Graph::settled()
{
    // Without tracing there is nothing to wait for.
    if (!TraceEnabled())
        return;
    trace_.disconnect();
    // Polls every 60 ms until no rebuild is queued, nothing moves and the root is mapped with a
    // width, then prints the tree once.
    trace_ = Glib::signal_timeout().connect(
        [this] {
            Gtk::Widget* view = root_->widget();
            if (!dirty_.empty() || moving(*root_) || !view->get_mapped() || view->get_width() == 0)
                return true;  // not at rest or not on screen yet: look again
            trace();
            return false;
        },
        60);
}

bool Graph::moving(const Node& node) const
{
    // Looks only at children_, not at retiring nodes.
    if (auto* layout = dynamic_cast<LayoutWidget*>(node.widget()); layout && layout->isMoving())
        return true;
    for (const auto& child : node.children())
        if (child && moving(*child))
            return true;
    return false;
}

namespace {

struct SurfaceRect {
    long x = 0, y = 0, width = 0, height = 0;
};

// Where a widget lies in its window's surface, which is where pointer events
// land; nothing when it is not in a window.
std::optional<SurfaceRect> SurfaceBounds(Gtk::Widget& widget)
{
    // Bounds relative to the native widget, shifted by the surface transform, which is where the
    // native widget lies within its surface.
    GtkWidget* raw = widget.gobj();
    GtkNative* native = gtk_widget_get_native(raw);
    graphene_rect_t bounds;
    if (!native || !gtk_widget_compute_bounds(raw, GTK_WIDGET(native), &bounds))
        return std::nullopt;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    return SurfaceRect{std::lround(bounds.origin.x + sx), std::lround(bounds.origin.y + sy),
                       std::lround(bounds.size.width), std::lround(bounds.size.height)};
}

// Whether a pointer anywhere on `area` reaches `control` (which holds it or
// is it): tried at its middle, its corners and the middles of its edges
// (each a little inside), so that a control partly under something else or
// partly outside the window does not count as reached.
bool Reaches(Gtk::Widget& control, Gtk::Widget& area)
{
    GtkWidget* raw = area.gobj();
    GtkNative* native = gtk_widget_get_native(raw);
    // Its whole box, border and padding included (its width and height
    // are those of its content alone).
    graphene_rect_t box;
    if (!native || !gtk_widget_compute_bounds(raw, raw, &box) || box.size.width <= 0 || box.size.height <= 0)
        return false;
    // For a 100 × 40 box at the origin the points are at x 2, 50, 98 and y 2, 20, 38, nine in all.
    const float inset = 2;
    for (const float fx : {0.0f, 0.5f, 1.0f}) {
        for (const float fy : {0.0f, 0.5f, 1.0f}) {
            const graphene_point_t spot = GRAPHENE_POINT_INIT(box.origin.x + inset + (box.size.width - 2 * inset) * fx,
                                                              box.origin.y + inset + (box.size.height - 2 * inset) * fy);
            graphene_point_t at;
            if (!gtk_widget_compute_point(raw, GTK_WIDGET(native), &spot, &at))
                return false;
            GtkWidget* hit = gtk_widget_pick(GTK_WIDGET(native), at.x, at.y, GTK_PICK_DEFAULT);
            // gtk_widget_pick answers the deepest widget under the point; it counts when it is the
            // control or lies inside it.
            if (!hit || (hit != control.gobj() && !gtk_widget_is_ancestor(hit, control.gobj())))
                return false;
        }
    }
    return true;
}

// Builds the number fields of a trace line: {3, 4} gives "|3|4".
std::string Numbers(std::initializer_list<long> values)
{
    std::string out;
    for (const long v : values)
        out += "|" + std::to_string(v);
    return out;
}

} // namespace

void Graph::trace()
{
    // The dump is a "tree" line, an optional "window" line, one line per traced element, then
    // "end".
    TraceLine("tree");
    if (const auto window = SurfaceBounds(*root_->widget()))
        TraceLine("window" + Numbers({window->x, window->y, window->width, window->height}));
    traceNode(*root_, "none", nullptr);
    TraceLine("end");
}

void Graph::traceNode(const Node& node, const std::string& role, Gtk::Widget* control)
{
    const Element& e = node.element();
    // Descendants inherit the role and control, so a text takes the innermost button or tap around
    // it.
    std::string childRole = role;
    if (e.kind == ElementKind::view)
        TraceLine("view|" + e.view->name());
    if (e.kind == ElementKind::button) {
        childRole = "button";
        control = node.widget();
    }
    if (e.kind == ElementKind::tap) {
        childRole = "tap";
        control = node.widget();
    }
    Gtk::Widget* w = node.widget();
    if (e.kind == ElementKind::representable && w) {
        // The size of the place it was given (the frame around it, if any),
        // and where that place lies in the window.
        Gtk::Widget* place = node.parent() && node.parent()->element().kind == ElementKind::frame
                                 ? node.parent()->widget()
                                 : w;
        const auto bounds = SurfaceBounds(*place);
        TraceLine("represent|" + e.representable->name() + "|" + std::to_string(place->get_width()) + "|" +
                  std::to_string(place->get_height()) + Numbers({bounds ? bounds->x : -1, bounds ? bounds->y : -1}));
    }
    if (e.kind == ElementKind::text && w) {
        // The centre of the text in the coordinates of the window's surface,
        // which is where a pointer event lands.
        GtkWidget* raw = w->gobj();
        GtkNative* native = gtk_widget_get_native(raw);
        graphene_point_t centre = GRAPHENE_POINT_INIT(static_cast<float>(w->get_width()) / 2.0f,
                                                      static_cast<float>(w->get_height()) / 2.0f);
        graphene_point_t out;
        double sx = 0, sy = 0;
        if (native && gtk_widget_compute_point(raw, GTK_WIDGET(native), &centre, &out)) {
            gtk_native_get_surface_transform(native, &sx, &sy);
            TraceLine("text|" + e.text + "|" + std::to_string(std::lround(out.x + sx)) + "|" +
                      std::to_string(std::lround(out.y + sy)) + "|" + childRole);
        }
        if (control) {
            // A button is pressed anywhere on it, a click target on its text.
            Gtk::Widget& area = childRole == "button" ? *control : *w;
            if (const auto bounds = SurfaceBounds(area)) {
                TraceLine("control|" + e.text + Numbers({bounds->x, bounds->y, bounds->width, bounds->height}) + "|" +
                          (Reaches(*control, area) ? "reached" : "covered"));
            }
        }
        const Node* parent = node.parent();
        auto* label = dynamic_cast<Gtk::Label*>(w);
        // Compares the left and right of the laid-out text with the frame's edges, all in surface
        // coordinates.
        if (label && parent && parent->element().kind == ElementKind::frame && parent->widget()) {
            // Where the lines are set within the frame around them.
            int offsetX = 0, offsetY = 0;
            gtk_label_get_layout_offsets(label->gobj(), &offsetX, &offsetY);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(gtk_label_get_layout(label->gobj()), nullptr, &logical);
            const auto frame = SurfaceBounds(*parent->widget());
            const auto self = SurfaceBounds(*w);
            if (frame && self) {
                const long left = self->x + offsetX + logical.x;
                TraceLine("framed|" + e.text +
                          Numbers({left, left + logical.width, frame->x, frame->x + frame->width}));
            }
        }
    }
    // Only mounted children are traced; retiring ones are not.
    for (const auto& child : node.children())
        if (child)
            traceNode(*child, childRole, control);
}

} // namespace detail

// The whole tree is built here, so the widget exists as soon as the controller does.
HostingController::HostingController(Element rootView) : graph_(std::make_unique<detail::Graph>(rootView)) {}

HostingController::~HostingController() = default;

Gtk::Widget& HostingController::view() { return graph_->view(); }

} // namespace swiftui
