#pragma once

// Running work on the main thread and waiting for it, as
// performSelectorOnMainThread:withObject:waitUntilDone:YES does. Alerts and
// other windows run there.
//
// The main thread is the process's first thread. Work handed over from
// another thread waits in a queue until the main thread serves it (RunPending
// or ServeUntil, called from its loop); the caller blocks until its work has
// run. Work asked for on the main thread runs at once.

#include <chrono>
#include <cstddef>
#include <functional>

namespace cocoa {

class MainThread {
public:
    MainThread() = delete;

    static bool IsMainThread();

    // Runs work on the main thread and returns when it has finished. An
    // exception thrown by work is rethrown to the caller.
    static void PerformAndWait(std::function<void()> work);

    // Main thread only: runs every piece of work queued so far; answers how
    // many ran.
    static std::size_t RunPending();

    // Main thread only: serves queued work until done() is true or the
    // timeout has passed; answers done().
    static bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
};

} // namespace cocoa
