/*
 * Shows a still spinner until the timer first fires, then swaps in a looping player; the loading
 * flag lives in view state, so the swap survives rebuilds of the body.
 */
#include "Video.h"

#include "cocoa/Bundle.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stylecontext.h>

namespace glarvex_tutorial {

using namespace std::chrono_literals;

// The timer has a 400 ms interval, and loading defaults to true, so a new video first shows the
// spinner.
Video::Video(std::string url, swiftui::Size size, bool loading)
    : url(std::move(url)), size(size), timer(swiftui::TimerPublisher::publish(400ms, 0ms)), loading(loading)
{
}

swiftui::Element Video::body() const
{
    using namespace swiftui;
    if (loading.get()) {
        // The first tick sets loading to false, which rebuilds the body with the player; later
        // ticks set the same value again.
        return MakeRepresentable<Loading>().frame(size).onReceive(timer, [loading = loading] { loading.set(false); });
    }
    return MakeRepresentable<VideoRepresentable>(url).frame(size);
}

Gtk::Widget* Loading::makeView()
{
    // A spinning indicator whose animation is not started. GTK's theme hides
    // a spinner that does not spin; this one is shown still, at the size of
    // a regular indicator.
    static const bool styled = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data("spinner.still { opacity: 1; }");
        Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return true;
    }();
    (void)styled;
    // Returned as a raw pointer to the caller, which takes it into the view tree.
    auto* spinner = new Gtk::Spinner();
    spinner->add_css_class("still");
    spinner->set_size_request(32, 32);
    return spinner;
}

Gtk::Widget* VideoRepresentable::makeView()
{
    auto* view = new avkit::PlayerView();
    view->setPlayer(std::make_shared<avkit::QueuePlayer>());
    const avkit::PlayerItem item(url);
    // Kept in the member because the loop lasts only as long as the looper lives; the player is
    // started right after.
    looper = avkit::PlayerLooper::playerLooperWithPlayer(view->player(), item);
    view->player()->play();
    view->setShowsFullScreenToggleButton(true);
    return view;
}

std::string VideoURL(const std::string& name)
{
    // The bundle path of name with the extension mp4.
    return cocoa::Bundle::mainBundle().pathForResource(name, "mp4");
}

} // namespace glarvex_tutorial
