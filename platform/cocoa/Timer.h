#pragma once
// Run loops and timers. Each thread has one run loop; a scheduled timer fires
// only while its thread runs that loop (RunLoop::runUntilDate, or a wait that
// runs it, such as Task::waitUntilExit). Timers are neither thread-safe nor
// meant to cross threads: schedule, run and invalidate on one thread.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace cocoa {

class Timer;

class RunLoop {
public:
    using Clock = std::chrono::steady_clock;

    // The calling thread's run loop (created on first use, lives as long as
    // the thread).
    static RunLoop& currentRunLoop();

    // Fires every timer that is due, then waits until the next timer is due or
    // `limit` is reached, whichever comes first, and fires what is due then.
    // Returns at `limit` at the latest (at once when it has passed).
    void runUntilDate(Clock::time_point limit);
    // One pass: fires what is due now and returns without waiting.
    void runOnce();

    // When the earliest valid timer is due; Clock::time_point::max() without one.
    Clock::time_point nextFireDate() const;

    // Keeps the timer until it is invalidated.
    void addTimer(std::shared_ptr<Timer> timer);
    std::size_t timerCount() const;

private:
    RunLoop() = default;
    void fireDueTimers();

    std::vector<std::shared_ptr<Timer>> timers_;
};

class Timer {
public:
    using Clock = RunLoop::Clock;
    using Action = std::function<void(Timer&)>;

    // A timer that first fires `seconds` from now, added to the current
    // thread's run loop. A repeating one then fires every `seconds`; when the
    // thread was busy past several intervals it fires once and takes up the
    // schedule at the next interval, as a run-loop timer does.
    static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Action action);

    // Stops the timer for good and lets its run loop drop it.
    void invalidate();
    bool isValid() const { return valid_; }

    // Runs the action now (a non-repeating timer is then invalidated).
    void fire();

    Clock::time_point fireDate() const { return fireDate_; }
    std::chrono::duration<double> timeInterval() const { return interval_; }

    Timer(double seconds, bool repeats, Action action);

private:
    friend class RunLoop;

    Clock::duration interval_;
    bool repeats_;
    Action action_;
    Clock::time_point fireDate_;
    bool valid_ = true;
};

} // namespace cocoa
