#pragma once
// The reactive part of the declarative UI layer: subscriptions that end with
// their owner, the change announcement of an observable object, a published
// property that announces before it stores, and a repeating timer publisher
// on the GLib main loop (the loop GTK runs).
//
// Thread: the main thread only, like everything the views touch.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace swiftui {

// Ends a subscription when it is destroyed or cancelled. Move-only.
class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() { cancel(); }

    void cancel();

private:
    std::function<void()> cancel_;
};

// A list of subscribers that are called, in the order they subscribed, for
// every value sent. A subscriber may cancel itself or others while being
// called; the publisher may die before its subscriptions.
template <typename... Args>
class Subject {
public:
    using Receiver = std::function<void(Args...)>;

    AnyCancellable sink(Receiver receiver)
    {
        const std::uint64_t id = list_->next++;
        list_->entries.push_back({id, std::make_shared<Receiver>(std::move(receiver))});
        std::weak_ptr<List> weak = list_;
        return AnyCancellable([weak, id] {
            if (auto list = weak.lock())
                std::erase_if(list->entries, [id](const Entry& e) { return e.id == id; });
        });
    }

    void send(Args... args) const
    {
        const auto entries = list_->entries;  // a receiver may change the list
        for (const auto& entry : entries) {
            const bool stillSubscribed = std::any_of(list_->entries.begin(), list_->entries.end(),
                                                     [&](const Entry& e) { return e.id == entry.id; });
            if (stillSubscribed)
                (*entry.receiver)(args...);
        }
    }

    std::size_t subscriberCount() const { return list_->entries.size(); }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Receiver> receiver;
    };
    struct List {
        std::vector<Entry> entries;
        std::uint64_t next = 0;
    };
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

// An object whose coming changes are announced before they are made, so that
// the views that observe it are built again from the new values.
class ObservableObject {
public:
    virtual ~ObservableObject() = default;
    Subject<> objectWillChange;
};

// A property of an observable object: every assignment announces the change
// first and then stores the value, also when the value is the same.
template <typename T>
class Published {
public:
    Published(ObservableObject& owner, T initial) : owner_(owner), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    Published& operator=(T value)
    {
        owner_.objectWillChange.send();
        value_ = std::move(value);
        return *this;
    }
    const T& get() const { return value_; }
    operator const T&() const { return value_; }

private:
    ObservableObject& owner_;
    T value_;
};

// A repeating timer that publishes the time of each firing. It connects by
// itself: the timer starts when the first subscriber attaches and stops when
// the last one goes, and it runs on the main loop.
class TimerPublisher : public std::enable_shared_from_this<TimerPublisher> {
public:
    using Date = std::chrono::system_clock::time_point;

    static std::shared_ptr<TimerPublisher> publish(std::chrono::milliseconds every,
                                                   std::chrono::milliseconds tolerance);
    ~TimerPublisher();
    TimerPublisher(const TimerPublisher&) = delete;
    TimerPublisher& operator=(const TimerPublisher&) = delete;

    AnyCancellable sink(std::function<void(Date)> receiver);

    std::chrono::milliseconds interval() const { return every_; }
    bool isRunning() const { return source_ != 0; }

private:
    TimerPublisher(std::chrono::milliseconds every, std::chrono::milliseconds tolerance);
    void start();
    void stop();
    static int Fire(void* self);
    void subscriptionEnded();

    std::chrono::milliseconds every_;
    std::chrono::milliseconds tolerance_;
    Subject<Date> subject_;
    unsigned source_ = 0;  // the GLib timeout while running, else 0
};

} // namespace swiftui
