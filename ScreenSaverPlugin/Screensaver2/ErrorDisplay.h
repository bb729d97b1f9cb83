#pragma once

#include "ExportParamHandler.h"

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

// The one alert a failed export shows: the error text and the parameter dump,
// with "Ok" (Return) and "Support" (Escape, opens the support page).
class ErrorDisplay {
public:
    ErrorDisplay() = delete;

    static constexpr const char* kSupportPageURL = "https://www.pondwick.com/glarvex/support";

    // Called on the export thread; returns when the user has answered. The
    // support page is opened without waiting for the browser.
    static void DisplayError(const char* message, const ExportParamHandler& params);
};

} // namespace pndw
