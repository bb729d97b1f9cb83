#pragma once

// The block a player shares with its decode thread: the stop request, the
// thread's end and failure, and one condition variable that the main thread
// (video) or SDL's audio callback (audio) signals whenever room was made.
// The condition variable carries no predicate: a wake-up that comes before
// the wait is lost, so every waiter waits once and then looks again.

#include <atomic>
#include <string>
#include <utility>

#include "SdlHandles.h"

namespace pndw_videoplayer {

class ThreadControl {
public:
    ThreadControl();
    ThreadControl(const ThreadControl&) = delete;
    ThreadControl& operator=(const ThreadControl&) = delete;

    // Decode thread, as its last act: stores the message before it marks
    // the failure and the end, so GetError never sees a half-written text.
    void Finish(bool failedFlag, const std::string& text);

    // (message, true) once the thread ended with a failure, else (empty, false).
    std::pair<std::string, bool> GetError() const;

    // Wakes a waiting decode thread; throws when SDL refuses.
    void Signal();

    // Decode thread: waits once on the condition variable.
    void WaitOnce();

    // Main thread: signals until the thread has marked its end. No time
    // limit. False when a signal fails.
    bool WaitForFinish();

    void RequestStop() { stopRequested.store(true); }
    bool StopRequested() const { return stopRequested.load(); }
    bool Finished() const { return finished.load(); }

private:
    SdlCondPtr cond;
    SdlMutexPtr mutex;
    std::atomic<bool> finished{false};
    std::atomic<bool> failed{false};
    std::string message; // written once by Finish before `failed` is set
    std::atomic<bool> stopRequested{false};
};

} // namespace pndw_videoplayer
