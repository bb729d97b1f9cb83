#pragma once
// Runs the GLib main loop of a GTK test for a while: every pending event is
// handled, then the loop rests 2 ms, until `duration` has passed.

#include <glib.h>

#include <chrono>

namespace testtools {

inline void Spin(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
}

} // namespace testtools
