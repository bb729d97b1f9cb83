// The view layer in a real GTK window (Xvfb in the test run): what is laid
// out where, what keeps its state when a body is built again, what a change
// replaces, how an animated change moves views in and out, and that the
// object that made a hosted widget lives as long as the widget.

#include "swiftui/Host.h"
#include "swiftui/View.h"

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include "../support/MainLoop.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace swiftui;
using namespace std::chrono_literals;

namespace {

using testtools::Spin;

Gtk::Widget* FindLabel(Gtk::Widget& root, const std::string& text)
{
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw() == text)
        return label;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (Gtk::Widget* found = FindLabel(*child, text))
            return found;
    return nullptr;
}

int CountLabels(Gtk::Widget& root, const std::string& text)
{
    int n = dynamic_cast<Gtk::Label*>(&root) && static_cast<Gtk::Label&>(root).get_text().raw() == text ? 1 : 0;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        n += CountLabels(*child, text);
    return n;
}

// Bounds of a widget in the window's coordinates.
graphene_rect_t Bounds(Gtk::Widget& widget, Gtk::Widget& window)
{
    graphene_rect_t out;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), window.gobj(), &out));
    return out;
}

class HostGui : public testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || !gtk_init_check())
            GTEST_SKIP() << "no display";
        Gtk::init_gtkmm_internals();
    }

    // Shows `root` in a window of the given size and lets it settle.
    void Show(Element root, int width = 600, int height = 400)
    {
        host = std::make_unique<HostingController>(std::move(root));
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(width, height);
        window->set_child(host->view());
        window->present();
        Spin(400ms);
    }

    void TearDown() override
    {
        if (window) {
            window->unset_child();
            window.reset();
        }
        host.reset();
    }

    std::unique_ptr<HostingController> host;
    std::unique_ptr<Gtk::Window> window;
};

// A model with one published number.
struct Counter : ObservableObject {
    Published<int> value{*this, 0};
};

// Shows its own count; a click on "more" counts up.
struct Clicker final : View {
    explicit Clicker(std::string tag) : tag(std::move(tag)) {}
    std::string tag;
    State<int> count{0};
    Element body() const override
    {
        return VStack({Text(tag + " " + std::to_string(count.get())),
                       Button("more", [count = count] { count.set(count.get() + 1); })});
    }
    std::vector<StateSlot*> stateSlots() override { return {&count}; }
};
struct OtherClicker final : View {
    Element body() const override { return Text("other"); }
};

// Shows the model's number and a Clicker or, at 2, something else.
struct Screen final : View {
    explicit Screen(std::shared_ptr<Counter> model) : model(std::move(model)) {}
    std::shared_ptr<Counter> model;
    Element body() const override
    {
        const int v = model->value.get();
        return VStack({Text("value " + std::to_string(v)),
                       v == 2 ? Make<OtherClicker>() : Make<Clicker>("clicker")});
    }
    std::vector<ObservableObject*> observedObjects() const override { return {model.get()}; }
};

} // namespace

TEST_F(HostGui, FramesStacksAndAlignment)
{
    Show(VStack(HorizontalAlignment::leading,
                {
                    Text("short"),
                    Text("a much longer line of text").frame(300, 100),
                    Text("tail"),
                }),
         800, 600);
    Gtk::Widget* shortLabel = FindLabel(host->view(), "short");
    Gtk::Widget* longLabel = FindLabel(host->view(), "a much longer line of text");
    Gtk::Widget* tail = FindLabel(host->view(), "tail");
    ASSERT_TRUE(shortLabel && longLabel && tail);
    const auto frame = Bounds(*longLabel->get_parent(), *window);
    EXPECT_EQ(frame.size.width, 300);
    EXPECT_EQ(frame.size.height, 100);
    // The stack is as wide as its widest item and centred in the window.
    EXPECT_FLOAT_EQ(frame.origin.x, (800 - 300) / 2.0f);
    // Leading alignment: the short texts start where the frame starts.
    EXPECT_FLOAT_EQ(Bounds(*shortLabel, *window).origin.x, frame.origin.x);
    EXPECT_FLOAT_EQ(Bounds(*tail, *window).origin.x, frame.origin.x);
    // The text sits in the middle of its frame; items are kDefaultSpacing apart.
    const auto text = Bounds(*longLabel, *window);
    EXPECT_NEAR(text.origin.x + text.size.width / 2, frame.origin.x + 150, 1);
    EXPECT_NEAR(text.origin.y + text.size.height / 2, frame.origin.y + 50, 1);
    const auto s = Bounds(*shortLabel, *window);
    EXPECT_NEAR(frame.origin.y - (s.origin.y + s.size.height), kDefaultSpacing, 0.5);
}

TEST_F(HostGui, PaddingAndAFlexibleFrameThatStopsAtItsLargestSize)
{
    Show(HStack({Text("padded").padding(), Text("capped").frameMax(120, 40)}), 800, 600);
    Gtk::Widget* padded = FindLabel(host->view(), "padded");
    Gtk::Widget* capped = FindLabel(host->view(), "capped");
    ASSERT_TRUE(padded && capped);
    const auto p = Bounds(*padded, *window);
    const auto outer = Bounds(*padded->get_parent(), *window);
    EXPECT_FLOAT_EQ(p.origin.x - outer.origin.x, kDefaultPadding);
    EXPECT_FLOAT_EQ(outer.size.height - p.size.height, 2 * kDefaultPadding);
    const auto cap = Bounds(*capped->get_parent(), *window);
    EXPECT_EQ(cap.size.width, 120);
    EXPECT_EQ(cap.size.height, 40);
}

// A text that wraps is as wide as its longest line, not as the room it was
// offered: in a wider frame it sits in the middle, lines still broken where
// that room breaks them; in a leading stack it starts at the stack's edge.
TEST_F(HostGui, AWrappedTextIsAsWideAsItsLongestLine)
{
    const std::string words = "Wrapped words of different lengths, so that no line fills the width it was given";
    Show(VStack(HorizontalAlignment::leading,
                {
                    Text(words)
                        .multilineTextAlignment(HorizontalAlignment::leading)
                        .lineLimit(4)
                        .frame(200, std::nullopt),
                    Text("also " + words),
                }),
         300, 400);
    auto* framed = dynamic_cast<Gtk::Label*>(FindLabel(host->view(), words));
    auto* plain = dynamic_cast<Gtk::Label*>(FindLabel(host->view(), "also " + words));
    ASSERT_TRUE(framed && plain);
    const auto frame = Bounds(*framed->get_parent(), *window);
    const auto text = Bounds(*framed, *window);
    EXPECT_EQ(frame.size.width, 200);
    EXPECT_LT(text.size.width, 200);
    const float rightGap = frame.origin.x + frame.size.width - (text.origin.x + text.size.width);
    EXPECT_NEAR(text.origin.x - frame.origin.x, rightGap, 1);
    // The same breaks as at the frame's full width.
    PangoLayout* full = pango_layout_copy(gtk_label_get_layout(framed->gobj()));
    pango_layout_set_width(full, 200 * PANGO_SCALE);
    EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(framed->gobj())), pango_layout_get_line_count(full));
    EXPECT_GE(pango_layout_get_line_count(full), 2);
    g_object_unref(full);
    // The window is narrower than the plain text: it wraps within the
    // window and starts at the stack's leading edge, as the frame does.
    const auto p = Bounds(*plain, *window);
    EXPECT_GE(pango_layout_get_line_count(gtk_label_get_layout(plain->gobj())), 2);
    EXPECT_LE(p.size.width, 300);
    EXPECT_FLOAT_EQ(p.origin.x, frame.origin.x);
}

TEST_F(HostGui, StateSurvivesRebuildsUntilTheViewIsReplaced)
{
    auto model = std::make_shared<Counter>();
    Show(Make<Screen>(model));
    auto* more = dynamic_cast<Gtk::Button*>(FindLabel(host->view(), "more")->get_parent());
    ASSERT_NE(more, nullptr);
    // Two clicks, each handled before the next.
    g_signal_emit_by_name(more->gobj(), "clicked");
    Spin(50ms);
    more = dynamic_cast<Gtk::Button*>(FindLabel(host->view(), "more")->get_parent());
    g_signal_emit_by_name(more->gobj(), "clicked");
    Spin(100ms);
    EXPECT_NE(FindLabel(host->view(), "clicker 2"), nullptr);

    // The model changes: the screen is built again and the clicker keeps its count.
    model->value = 1;
    EXPECT_EQ(FindLabel(host->view(), "value 1"), nullptr);  // not before the event is over
    Spin(100ms);
    EXPECT_NE(FindLabel(host->view(), "value 1"), nullptr);
    EXPECT_NE(FindLabel(host->view(), "clicker 2"), nullptr);

    // Another type in its place replaces it; coming back starts afresh.
    model->value = 2;
    Spin(100ms);
    EXPECT_NE(FindLabel(host->view(), "other"), nullptr);
    EXPECT_EQ(FindLabel(host->view(), "clicker 2"), nullptr);
    model->value = 3;
    Spin(100ms);
    EXPECT_NE(FindLabel(host->view(), "clicker 0"), nullptr);
}

TEST_F(HostGui, SeveralChangesInOneEventMakeOneRebuild)
{
    auto model = std::make_shared<Counter>();
    int builds = 0;
    struct Counting final : View {
        Counting(std::shared_ptr<Counter> m, int* b) : model(std::move(m)), builds(b) {}
        std::shared_ptr<Counter> model;
        int* builds;
        Element body() const override
        {
            ++*builds;
            return Text("n " + std::to_string(model->value.get()));
        }
        std::vector<ObservableObject*> observedObjects() const override { return {model.get()}; }
    };
    Show(Make<Counting>(model, &builds));
    const int before = builds;
    model->value = 1;
    model->value = 2;
    model->value = 3;
    Spin(100ms);
    EXPECT_EQ(builds, before + 1);
    EXPECT_NE(FindLabel(host->view(), "n 3"), nullptr);
}

TEST_F(HostGui, AnAnimatedChangeSlidesTheOldViewOutAndTheNewOneIn)
{
    auto model = std::make_shared<Counter>();
    struct Pager final : View {
        explicit Pager(std::shared_ptr<Counter> m) : model(std::move(m)) {}
        std::shared_ptr<Counter> model;
        Element body() const override
        {
            const int v = model->value.get();
            Element page = v == 0 ? Make<OtherClicker>() : Make<Clicker>("page");
            return Group({page.transition(Transition::asymmetric(Edge::trailing, Edge::leading))})
                .frame(600, 400)
                .animation(Animation::spring(), v);
        }
        std::vector<ObservableObject*> observedObjects() const override { return {model.get()}; }
    };
    Show(Make<Pager>(model));
    Gtk::Widget* old = FindLabel(host->view(), "other");
    ASSERT_NE(old, nullptr);
    const float oldX = Bounds(*old, *window).origin.x;

    // Where both pages stood on each frame drawn while both were there, and
    // that frame's time. The slide is judged by what each frame showed for
    // its own time, never by how long the test looked: a busy machine draws
    // fewer frames (perhaps only the first), but each shows the slide as it
    // stood at that frame's time.
    struct Seen {
        gint64 timeUs;
        float leavingX;
        float comingX;
    };
    std::vector<Seen> frames;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
    ASSERT_NE(clock, nullptr);
    std::function<void()> record = [&] {
        Gtk::Widget* leaving = FindLabel(host->view(), "other");
        Gtk::Widget* coming = FindLabel(host->view(), "page 0");
        if (leaving && coming)
            frames.push_back({gdk_frame_clock_get_frame_time(clock), Bounds(*leaving, *window).origin.x,
                              Bounds(*coming, *window).origin.x});
    };
    const gulong painted = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](std::function<void()>* f) { (*f)(); }), &record);

    model->value = 1;
    const bool settled = testtools::SpinUntil([&] {
        return FindLabel(host->view(), "other") == nullptr && FindLabel(host->view(), "page 0") != nullptr;
    });
    g_signal_handler_disconnect(clock, painted);
    ASSERT_TRUE(settled) << "the old page never left";
    EXPECT_EQ(CountLabels(host->view(), "page 0"), 1);
    const float endX = Bounds(*FindLabel(host->view(), "page 0"), *window).origin.x;

    // The slide starts on the first frame: the old page where it was, the
    // new one a whole offset right of its place. On every later frame both
    // have gone the spring's share of that offset to the left, and the old
    // page is gone once the spring has settled.
    ASSERT_FALSE(frames.empty()) << "no frame showed both pages";
    const float offset = frames.front().comingX - endX;
    EXPECT_GT(offset, 20) << "the new page did not come from the right";
    const Animation spring = Animation::spring();
    for (const Seen& f : frames) {
        const double seconds = static_cast<double>(f.timeUs - frames.front().timeUs) / 1e6;
        EXPECT_LT(seconds, spring.settleTime());
        const double share = spring.value(seconds);
        EXPECT_NEAR(f.leavingX, oldX - offset * share, 1.5) << "at " << seconds << " s";
        EXPECT_NEAR(f.comingX, endX + offset * (1 - share), 1.5) << "at " << seconds << " s";
    }
}

// A timer's action counts from when its view appears, not from when the view
// was built: a window not yet on screen spends none of it.
TEST_F(HostGui, ATimerCountsFromWhenItsViewAppears)
{
    auto timer = TimerPublisher::publish(200ms, 0ms);
    int fired = 0;
    gint64 firstFiredUs = 0;
    host = std::make_unique<HostingController>(Make<OtherClicker>().onReceive(timer, [&] {
        if (fired++ == 0)
            firstFiredUs = g_get_monotonic_time();
    }));
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(300, 200);
    window->set_child(host->view());
    Spin(500ms);
    EXPECT_EQ(fired, 0) << "it fired before the window was shown";
    EXPECT_FALSE(timer->isRunning());
    // The timer cannot start before the window is asked to show, so its first
    // tick comes a whole interval after this moment at the earliest, however
    // long a busy machine takes to get there.
    const gint64 presentedUs = g_get_monotonic_time();
    window->present();
    ASSERT_TRUE(testtools::SpinUntil([&] { return fired >= 1; })) << "it never fired once shown";
    EXPECT_GE(firstFiredUs - presentedUs, 200'000);
}

TEST_F(HostGui, TheMakerOfAHostedWidgetLivesAsLongAsTheWidget)
{
    static int alive = 0;
    static int made = 0;
    struct Maker final : Representable {
        Maker() { ++alive; }
        ~Maker() override { --alive; }
        Gtk::Widget* makeView() override
        {
            ++made;
            return new Gtk::Label("hosted");
        }
    };
    auto model = std::make_shared<Counter>();
    struct Holder final : View {
        explicit Holder(std::shared_ptr<Counter> m) : model(std::move(m)) {}
        std::shared_ptr<Counter> model;
        Element body() const override
        {
            return VStack({Text("n " + std::to_string(model->value.get())), MakeRepresentable<Maker>()});
        }
        std::vector<ObservableObject*> observedObjects() const override { return {model.get()}; }
    };
    Show(Make<Holder>(model));
    EXPECT_EQ(made, 1);
    for (int i = 1; i <= 3; ++i) {
        model->value = i;
        Spin(60ms);
    }
    // Asked for its widget once; the one that made it is still there.
    EXPECT_EQ(made, 1);
    EXPECT_GE(alive, 1);
    host.reset();
    window.reset();
    EXPECT_EQ(alive, 0);
}
