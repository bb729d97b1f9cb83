#pragma once

// Notifications, as NSNotificationCenter delivers them: an observer asks for
// one notification name, from one object or from any (nullptr), and is called
// synchronously on the posting thread, in the order observers were added.
// Main thread only, as the application's notifications are.

#include <functional>
#include <string>
#include <vector>

namespace cocoa {

inline const std::string NSWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline const std::string NSApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";
inline const std::string NSApplicationDidFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification";

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender; not owned
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // `token` names the observer for removeObserver (the observing object).
    void addObserver(const void* token, Observer observer, std::string name, const void* object);
    // Forgets every observation made with `token`.
    void removeObserver(const void* token);
    void postNotification(const Notification& notification);

private:
    NotificationCenter() = default;

    struct Entry {
        const void* token;
        Observer observer;
        std::string name;
        const void* object;
    };
    std::vector<Entry> entries_;
};

} // namespace cocoa
