#include "swiftui/Combine.h"

#include <glib.h>

namespace swiftui {

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept
{
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
}

void AnyCancellable::cancel()
{
    if (auto cancel = std::exchange(cancel_, {}))
        cancel();
}

std::shared_ptr<TimerPublisher> TimerPublisher::publish(std::chrono::milliseconds every,
                                                        std::chrono::milliseconds tolerance)
{
    return std::shared_ptr<TimerPublisher>(new TimerPublisher(every, tolerance));
}

TimerPublisher::TimerPublisher(std::chrono::milliseconds every, std::chrono::milliseconds tolerance)
    : every_(every), tolerance_(tolerance)
{
}

TimerPublisher::~TimerPublisher() { stop(); }

AnyCancellable TimerPublisher::sink(std::function<void(Date)> receiver)
{
    AnyCancellable inner = subject_.sink(std::move(receiver));
    start();
    // The outer subscription ends the inner one, then lets the timer stop
    // when nobody listens any more.
    auto shared = std::make_shared<AnyCancellable>(std::move(inner));
    std::weak_ptr<TimerPublisher> weak = weak_from_this();
    return AnyCancellable([shared, weak] {
        shared->cancel();
        if (auto self = weak.lock())
            self->subscriptionEnded();
    });
}

void TimerPublisher::subscriptionEnded()
{
    if (subject_.subscriberCount() == 0)
        stop();
}

void TimerPublisher::start()
{
    if (source_ != 0)
        return;
    // A tolerance of zero asks for the exact interval: a plain millisecond
    // timeout, not one that GLib may move to a whole second.
    const auto interval = static_cast<guint>(every_.count());
    if (tolerance_.count() >= 1000 && every_.count() % 1000 == 0)
        source_ = g_timeout_add_seconds(interval / 1000, &TimerPublisher::Fire, this);
    else
        source_ = g_timeout_add(interval, &TimerPublisher::Fire, this);
}

void TimerPublisher::stop()
{
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
}

int TimerPublisher::Fire(void* self)
{
    auto* publisher = static_cast<TimerPublisher*>(self);
    // A receiver may drop the last subscription (and with it the timer).
    auto keep = publisher->weak_from_this().lock();
    publisher->subject_.send(std::chrono::system_clock::now());
    return publisher->source_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

} // namespace swiftui
