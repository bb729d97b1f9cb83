#pragma once
// Runs the GLib main loop of a GTK test: for a while (every pending event is
// handled, then the loop rests 2 ms, until `duration` has passed), or until
// something has happened.

#include <glib.h>

#include <chrono>
#include <functional>

namespace testtools {

inline void Spin(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
}

// Runs the loop until `done` answers true, and says whether it did. `limit`
// only keeps a broken program from hanging the test: a busy machine may take
// long to get there, so pass one far beyond what the event should take.
inline bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // `done` is asked once a round: it may keep state of its own.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
    return true;
}

} // namespace testtools
