#include "cocoa/Notification.h"

#include <algorithm>

namespace cocoa {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* token, Observer observer, std::string name, const void* object)
{
    entries_.push_back({token, std::move(observer), std::move(name), object});
}

void NotificationCenter::removeObserver(const void* token)
{
    std::erase_if(entries_, [token](const Entry& entry) { return entry.token == token; });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    // An observer may add or remove observers, or end the process: call the
    // ones that match now, from a copy.
    std::vector<Observer> matching;
    for (const Entry& entry : entries_)
        if (entry.name == notification.name && (!entry.object || entry.object == notification.object))
            matching.push_back(entry.observer);
    for (const Observer& observer : matching)
        observer(notification);
}

} // namespace cocoa
