// The looping video view on its own in a window: the spinner first, in a
// frame of exactly the asked size, the player in its place about 0.4 s later
// at the same size; built with `loading` false, the player at once.

#include "Video.h"

#include "swiftui/Host.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include "../support/MainLoop.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;
using glarvex_tutorial::Video;

namespace {

using testtools::Spin;

template <typename W>
W* Find(Gtk::Widget& root)
{
    if (auto* w = dynamic_cast<W*>(&root))
        return w;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (W* found = Find<W>(*child))
            return found;
    return nullptr;
}

std::string Clip()
{
    return (std::filesystem::path(GLARVEX_BINARY_DIR) / "Glarvex_Tutorial" / "GlarvexTutorial.app" / "Contents" /
            "Resources" / "ScreenSaver.mp4")
        .string();
}

class VideoGui : public testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || !gtk_init_check())
            GTEST_SKIP() << "no display";
        Gtk::init_gtkmm_internals();
        ASSERT_TRUE(std::filesystem::exists(Clip()));
    }
    void Show(swiftui::Element video)
    {
        host = std::make_unique<swiftui::HostingController>(std::move(video));
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(700, 500);
        window->set_child(host->view());
        window->present();
    }
    void TearDown() override
    {
        if (window)
            window->unset_child();
        window.reset();
        host.reset();
    }
    std::unique_ptr<swiftui::HostingController> host;
    std::unique_ptr<Gtk::Window> window;
};

} // namespace

TEST_F(VideoGui, SpinnerFirstThenThePlayerAtTheSameSize)
{
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{480, 270}, Case{300, 150}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto start = std::chrono::steady_clock::now();
        Show(swiftui::Make<Video>(Clip(), swiftui::Size{double(c.width), double(c.height)}));
        // The spinner comes first, in a frame that asks for exactly that size.
        auto* spinner = Find<Gtk::Spinner>(host->view());
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(Find<avkit::PlayerView>(host->view()), nullptr);
        Gtk::Widget* frame = spinner->get_parent();
        int minimum = 0, natural = 0, ignored = 0;
        frame->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        EXPECT_EQ(natural, c.width);
        frame->measure(Gtk::Orientation::VERTICAL, c.width, minimum, natural, ignored, ignored);
        EXPECT_EQ(natural, c.height);

        // Then the player in its place, never before 0.4 s, however late a
        // busy machine brings it. Whenever the spinner was drawn, it stood in
        // the middle of its frame.
        avkit::PlayerView* player = nullptr;
        ASSERT_TRUE(testtools::SpinUntil([&] {
            if (Gtk::Spinner* shown = Find<Gtk::Spinner>(host->view()); shown && shown->get_width() > 0) {
                EXPECT_EQ(shown->get_parent()->get_width(), c.width);
                EXPECT_NEAR(shown->get_allocation().get_x() + shown->get_width() / 2.0, c.width / 2.0, 1);
            }
            player = Find<avkit::PlayerView>(host->view());
            return player != nullptr;
        })) << "the player never came";
        EXPECT_GE(std::chrono::steady_clock::now() - start, 390ms);
        EXPECT_EQ(Find<Gtk::Spinner>(host->view()), nullptr);
        testtools::SpinUntil([&] { return player->get_width() > 0; });
        EXPECT_EQ(player->get_width(), c.width);
        EXPECT_EQ(player->get_height(), c.height);
        // It plays, and loops: the stream starts again from the beginning.
        ASSERT_TRUE(player->player());
        auto stream = player->player()->stream();
        EXPECT_TRUE(stream->get_loop());
        gint64 last = 0;
        EXPECT_TRUE(testtools::SpinUntil([&] {
            const gint64 now = stream->get_timestamp();
            const bool wrapped = now < last;
            last = now;
            return wrapped;
        }, 60s)) << "the 2 s clip never started again";
        EXPECT_TRUE(stream->get_playing());
        TearDown();
    }
}

TEST_F(VideoGui, BuiltWithoutLoadingItShowsThePlayerAtOnce)
{
    Show(swiftui::Make<Video>(Clip(), swiftui::Size{480, 270}, false));
    for (int i = 0; i < 60; ++i) {
        Spin(10ms);
        EXPECT_EQ(Find<Gtk::Spinner>(host->view()), nullptr);
    }
    EXPECT_NE(Find<avkit::PlayerView>(host->view()), nullptr);
}
