#pragma once
// Video playback for the app's views over GTK's media stream (GStreamer):
// a queue player, the item it plays, a looper that keeps it playing the item
// again from its start each time it ends, and the player view with its
// controls and full-screen toggle.
//
// When GLARVEX_VIEW_TRACE is set, a player prints to standard output when its
// video first advances ("media|<file>|playing"), each time its position goes
// back to the start ("media|<file>|wrapped") and when the stream fails
// ("media|<file>|error|<text>"), so a test can see it play and loop.
//
// Thread: the main thread only.

#include <gtkmm/button.h>
#include <gtkmm/mediafile.h>
#include <gtkmm/overlay.h>
#include <gtkmm/video.h>

#include <memory>
#include <string>

namespace avkit {

class PlayerItem {
public:
    explicit PlayerItem(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Starts empty; plays what the looper supplies.
class QueuePlayer {
public:
    QueuePlayer();
    ~QueuePlayer();
    QueuePlayer(const QueuePlayer&) = delete;
    QueuePlayer& operator=(const QueuePlayer&) = delete;

    void play();
    void pause();
    bool isPlaying() const;
    Glib::RefPtr<Gtk::MediaFile> stream() const { return stream_; }

private:
    friend class PlayerLooper;
    void enqueue(const PlayerItem& item, bool repeat);

    Glib::RefPtr<Gtk::MediaFile> stream_;
    std::string name_;
    gint64 lastTimestampUs_ = 0;
    bool reportedPlaying_ = false;
};

// Keeps `player` supplied with `templateItem`, so it plays from the start
// again each time it ends, for as long as the looper lives.
class PlayerLooper {
public:
    static std::unique_ptr<PlayerLooper> playerLooperWithPlayer(std::shared_ptr<QueuePlayer> player,
                                                                const PlayerItem& templateItem);
    ~PlayerLooper();
    PlayerLooper(const PlayerLooper&) = delete;
    PlayerLooper& operator=(const PlayerLooper&) = delete;

private:
    explicit PlayerLooper(std::shared_ptr<QueuePlayer> player);
    std::shared_ptr<QueuePlayer> player_;
};

// The video with its controls and, when asked, a button in the top-trailing
// corner that puts the window in and out of full screen; both show while the
// pointer moves over the view. It takes whatever size it is given.
class PlayerView final : public Gtk::Overlay {
public:
    PlayerView();
    ~PlayerView() override;

    void setPlayer(std::shared_ptr<QueuePlayer> player);
    const std::shared_ptr<QueuePlayer>& player() const { return player_; }
    void setShowsFullScreenToggleButton(bool shows);

private:
    Gtk::Video video_;
    Gtk::Button fullScreen_;
    bool showsFullScreen_ = false;
    sigc::connection hide_;
    std::shared_ptr<QueuePlayer> player_;
};

} // namespace avkit
