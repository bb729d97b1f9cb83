#pragma once
// The looping video of an instruction page: a spinner for a short moment,
// then the player, both in a frame of exactly the given size.

#include "avkit/Player.h"
#include "swiftui/View.h"

#include <memory>
#include <string>

namespace glarvex_tutorial {

class Video final : public swiftui::View {
public:
    Video(std::string url, swiftui::Size size, bool loading = true);

    std::string url;  // file path of the video
    swiftui::Size size;
    // Fires every 0.4 s on the main loop once something listens; one per value.
    const std::shared_ptr<swiftui::TimerPublisher> timer;
    swiftui::State<bool> loading;

    swiftui::Element body() const override;
    std::vector<swiftui::StateSlot*> stateSlots() override { return {&loading}; }
};

// The spinner.
class Loading final : public swiftui::Representable {
public:
    Gtk::Widget* makeView() override;
};

// The player view, playing `url` in a loop for as long as this object lives.
class VideoRepresentable final : public swiftui::Representable {
public:
    explicit VideoRepresentable(std::string url) : url(std::move(url)) {}

    std::string url;
    std::unique_ptr<avkit::PlayerLooper> looper;

    Gtk::Widget* makeView() override;
};

// The bundle's video `name` with the extension "mp4", as a page hands it to Video.
std::string VideoURL(const std::string& name);

} // namespace glarvex_tutorial
