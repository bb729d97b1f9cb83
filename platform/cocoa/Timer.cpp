/*
 * Each thread owns one RunLoop holding shared timers. runUntilDate fires the due timers, sleeps
 * until the earliest fire date or the limit, then fires again. Timers fire only while their thread
 * runs its loop, and invalidated ones are dropped after each pass.
 */
#include "cocoa/Timer.h"

#include <algorithm>
#include <thread>

namespace cocoa {

RunLoop& RunLoop::currentRunLoop() {
    thread_local RunLoop loop;
    return loop;
}

RunLoop::Clock::time_point RunLoop::nextFireDate() const {
    // max() stands for no valid timer, so runUntilDate then sleeps until its own limit.
    auto next = Clock::time_point::max();
    for (const auto& timer : timers_) {
        if (timer->isValid()) {
            next = std::min(next, timer->fireDate_);
        }
    }
    return next;
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer) {
    if (timer && timer->isValid()) {
        timers_.push_back(std::move(timer));
    }
}

std::size_t RunLoop::timerCount() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->isValid(); }));
}

void RunLoop::fireDueTimers() {
    // An action may schedule or invalidate timers: work on a copy of the list
    // and re-check each timer before firing it.
    const auto due = timers_;
    const auto now = Clock::now();
    for (const auto& timer : due) {
        if (timer->isValid() && timer->fireDate_ <= now) {
            timer->fire();
        }
    }
    // Drops the timers invalidated by firing or by an action; the copy in `due` kept them alive
    // during the pass.
    std::erase_if(timers_, [](const auto& t) { return !t->isValid(); });
}

void RunLoop::runOnce() { fireDueTimers(); }

void RunLoop::runUntilDate(Clock::time_point limit) {
    fireDueTimers();
    const auto wakeUp = std::min(limit, nextFireDate());
    if (wakeUp > Clock::now()) {
        std::this_thread::sleep_until(wakeUp);
    }
    fireDueTimers();
}

Timer::Timer(double seconds, bool repeats, Action action)
    : interval_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(std::max(seconds, 0.0001)))),
      repeats_(repeats),
      action_(std::move(action)),
      fireDate_(Clock::now() + interval_) {}

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Action action) {
    auto timer = std::make_shared<Timer>(seconds, repeats, std::move(action));
    RunLoop::currentRunLoop().addTimer(timer);
    return timer;
}

void Timer::invalidate() { valid_ = false; }

void Timer::fire() {
    if (!valid_) {
        return;
    }
    if (repeats_) {
        const auto now = Clock::now();
        // Skips missed periods. With a 1-second interval, a fire date of 10 s and now at 12.5 s,
        // the date moves to 11, 12 and then 13, so the action runs once, not three times.
        do {
            fireDate_ += interval_;
        } while (fireDate_ <= now);
    } else {
        // Invalidated before the action runs, so isValid() already answers false inside it.
        valid_ = false;
    }
    if (action_) {
        action_(*this);
    }
}

} // namespace cocoa
