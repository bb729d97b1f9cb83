#pragma once

#include "cocoa/Alert.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace pndw {

// Runs one alert modally on the main thread while the calling thread waits,
// and keeps the alert's answer. Lives only for one showing.
class MainThreadModal {
public:
    explicit MainThreadModal(std::shared_ptr<cocoa::Alert> alert);

    // Hands the alert to the main thread (runs it at once when already there)
    // and returns when the user has answered; the answer is then in response().
    void runAlertOnMainThread();

    long response() const { return response_.load(); }
    std::shared_ptr<cocoa::Alert> alert() const;

private:
    mutable std::mutex alertMutex_;        // guards alert_ (read from both threads)
    std::shared_ptr<cocoa::Alert> alert_;
    std::atomic<long> response_{0};        // written on the main thread, read after the wait
};

} // namespace pndw
