// The view controller's container view in a real window: a view put in with
// add(view:) covers it edge to edge and follows its size; one placed by its
// (unset) frame shows nothing; remove(view:) takes it out with the
// constraints that held it; viewDidLoad runs once.

#include "NSViewController+add.h"

#include "appkit/ViewController.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include "../support/MainLoop.h"

#include <chrono>
#include <cstdlib>

using namespace std::chrono_literals;
using appkit::Anchor;
using appkit::View;

namespace {

using testtools::Spin;

struct CountingController final : appkit::ViewController {
    int loads = 0;
    void viewDidLoad() override { ++loads; }
};

class ViewControllerGui : public testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || !gtk_init_check())
            GTEST_SKIP() << "no display";
        Gtk::init_gtkmm_internals();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(500, 300);
        window->set_child(controller.view());
        window->present();
        Spin(200ms);
    }
    void TearDown() override
    {
        if (window)
            window->unset_child();
    }

    CountingController controller;
    std::unique_ptr<Gtk::Window> window;
};

} // namespace

TEST_F(ViewControllerGui, AnAddedViewCoversTheRootViewAndFollowsItsSize)
{
    EXPECT_EQ(controller.loads, 1);
    Gtk::Label pinned("pinned");
    glarvex_tutorial::add(controller, pinned);
    EXPECT_EQ(controller.loads, 1);
    // Laid out on the next frame, whenever a busy machine draws it.
    testtools::SpinUntil([&] { return pinned.get_width() > 0 && pinned.get_width() == controller.view().get_width(); });
    EXPECT_EQ(pinned.get_width(), controller.view().get_width());
    EXPECT_EQ(pinned.get_height(), controller.view().get_height());
    EXPECT_GT(pinned.get_width(), 0);
    // Four constraints, held by the root view, in the order top, leading,
    // trailing, bottom.
    const auto held = View::constraints(controller.view());
    ASSERT_EQ(held.size(), 4u);
    const Anchor order[] = {Anchor::top, Anchor::leading, Anchor::trailing, Anchor::bottom};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(held[i].item, &pinned);
        EXPECT_EQ(held[i].anchor, order[i]);
        EXPECT_EQ(held[i].toItem, &controller.view());
        EXPECT_EQ(held[i].toAnchor, order[i]);
    }

    const int before = controller.view().get_width();
    window->set_size_request(before + 200, 450);  // the window has to grow
    testtools::SpinUntil([&] {
        return controller.view().get_width() >= before + 200 && pinned.get_width() == controller.view().get_width();
    });
    EXPECT_GE(controller.view().get_width(), before + 200);
    EXPECT_EQ(pinned.get_width(), controller.view().get_width());
    EXPECT_EQ(pinned.get_height(), controller.view().get_height());

    // A subview that still goes by its frame, which nobody set, is not seen.
    Gtk::Label framed("framed");
    controller.view().addSubview(framed);
    Spin(100ms);
    EXPECT_EQ(framed.get_width(), 0);

    glarvex_tutorial::remove(controller, pinned);
    EXPECT_EQ(pinned.get_parent(), nullptr);
    EXPECT_TRUE(View::constraints(controller.view()).empty());
    controller.view().removeFromSuperview(framed);
    EXPECT_TRUE(controller.view().subviews().empty());
}

TEST_F(ViewControllerGui, ConstraintsBetweenViewsThatAreNotSuperviewAndSubviewAreRefused)
{
    Gtk::Label loose("loose");
    EXPECT_FALSE(View::activateConstraints({{&loose, Anchor::top, &controller.view(), Anchor::top}}));
    EXPECT_TRUE(View::constraints(controller.view()).empty());
}
