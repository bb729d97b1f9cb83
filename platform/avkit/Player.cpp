/*
 * Wraps one Gtk::MediaFile in QueuePlayer. enqueue swaps the file and its loop flag while keeping
 * the playing state. When tracing is on at construction, timestamp and error changes go out as
 * trace lines tagged with the file name. PlayerLooper turns looping on through enqueue and off
 * again in its destructor, and it shares ownership of the player. PlayerView shows the player's
 * stream in a Gtk::Video, with a fullscreen toggle overlaid that a motion controller reveals on a
 * three-second timer.
 */
#include "avkit/Player.h"

#include "swiftui/Host.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/window.h>

namespace avkit {

QueuePlayer::QueuePlayer() : stream_(Gtk::MediaFile::create())
{
    // The handlers are connected only if tracing is on now; enabling it later adds none.
    if (!swiftui::TraceEnabled())
        return;
    stream_->property_timestamp().signal_changed().connect([this] {
        const gint64 now = stream_->get_timestamp();
        // Reported once per QueuePlayer: the flag is never reset, not even by enqueue.
        if (!reportedPlaying_ && now > 0 && stream_->get_playing()) {
            reportedPlaying_ = true;
            swiftui::TraceLine("media|" + name_ + "|playing");
        }
        // Any backward step is traced. For example, a loop restart going from 4,900,000 µs to
        // 40,000 µs counts, and so does a newly enqueued file that starts below the previous
        // file's last timestamp.
        if (now < lastTimestampUs_)
            swiftui::TraceLine("media|" + name_ + "|wrapped");
        lastTimestampUs_ = now;
    });
    stream_->property_error().signal_changed().connect([this] {
        if (const GError* error = gtk_media_stream_get_error(GTK_MEDIA_STREAM(stream_->gobj())))
            swiftui::TraceLine("media|" + name_ + "|error|" + error->message);
    });
}

QueuePlayer::~QueuePlayer()
{
    stream_->pause();
    stream_->clear();
}

void QueuePlayer::enqueue(const PlayerItem& item, bool repeat)
{
    const auto slash = item.path().rfind('/');
    // The last path component, so "a/b/clip.webm" gives "clip.webm"; a path with no slash is used
    // whole.
    name_ = slash == std::string::npos ? item.path() : item.path().substr(slash + 1);
    stream_->set_loop(repeat);
    // Loading a new file is followed by play only if the old one was playing, so a swap keeps
    // playback running and a paused player stays paused.
    const bool wasPlaying = stream_->get_playing();
    stream_->set_filename(item.path());
    if (wasPlaying)
        stream_->play();
}

void QueuePlayer::play() { stream_->play(); }

void QueuePlayer::pause() { stream_->pause(); }

bool QueuePlayer::isPlaying() const { return stream_->get_playing(); }

std::unique_ptr<PlayerLooper> PlayerLooper::playerLooperWithPlayer(std::shared_ptr<QueuePlayer> player,
                                                                   const PlayerItem& templateItem)
{
    player->enqueue(templateItem, true);
    return std::unique_ptr<PlayerLooper>(new PlayerLooper(std::move(player)));
}

PlayerLooper::PlayerLooper(std::shared_ptr<QueuePlayer> player) : player_(std::move(player)) {}

// Only the loop flag is cleared; the shared player keeps its file and playing state.
PlayerLooper::~PlayerLooper()
{
    // The player keeps what it plays but no longer starts it again.
    player_->stream()->set_loop(false);
}

PlayerView::PlayerView()
{
    set_child(video_);
    fullScreen_.set_icon_name("view-fullscreen-symbolic");
    fullScreen_.set_halign(Gtk::Align::END);
    fullScreen_.set_valign(Gtk::Align::START);
    fullScreen_.set_margin(6);
    fullScreen_.add_css_class("osd");
    fullScreen_.set_visible(false);
    fullScreen_.signal_clicked().connect([this] {
        // Does nothing until the view sits in a Gtk::Window.
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
            window->is_fullscreen() ? window->unfullscreen() : window->fullscreen();
    });
    add_overlay(fullScreen_);
    // Like the video's own controls, the toggle shows while the pointer moves
    // over the view and goes a few seconds after it stops or leaves.
    auto motion = Gtk::EventControllerMotion::create();
    // Does nothing while the toggle is disabled. Each call replaces the pending timer, so the
    // button hides three seconds after the last motion; returning false ends the timeout after one
    // firing.
    const auto reveal = [this] {
        if (!showsFullScreen_)
            return;
        fullScreen_.set_visible(true);
        hide_.disconnect();
        hide_ = Glib::signal_timeout().connect_seconds(
            [this] {
                fullScreen_.set_visible(false);
                return false;
            },
            3);
    };
    motion->signal_enter().connect([reveal](double, double) { reveal(); });
    motion->signal_motion().connect([reveal](double, double) { reveal(); });
    // Leaving hides the button at once and cancels any pending timer.
    motion->signal_leave().connect([this] {
        hide_.disconnect();
        fullScreen_.set_visible(false);
    });
    add_controller(motion);
    // Hosted views take the size of the frame they are put in.
    set_hexpand(true);
    set_vexpand(true);
}

PlayerView::~PlayerView()
{
    // Stops a pending timeout from touching the button after the view is gone.
    hide_.disconnect();
    video_.set_media_stream({});
}

void PlayerView::setPlayer(std::shared_ptr<QueuePlayer> player)
{
    player_ = std::move(player);
    // A null player detaches any stream from the video.
    video_.set_media_stream(player_ ? player_->stream() : Glib::RefPtr<Gtk::MediaFile>());
}

void PlayerView::setShowsFullScreenToggleButton(bool shows)
{
    showsFullScreen_ = shows;
    // Disabling hides the button at once; a timer that is still pending only hides it again.
    if (!shows)
        fullScreen_.set_visible(false);
}

} // namespace avkit
