/*
 * A decode thread waits on the shared condition variable with WaitOnce and ends with Finish. The
 * main thread wakes it through Signal and, to end it, calls WaitForFinish. That call returns only
 * once finished is set, so a thread that never calls Finish keeps it waiting.
 */
#include "ThreadControl.h"

#include <stdexcept>

#include "Clock.h"

namespace pndw_videoplayer {

ThreadControl::ThreadControl() : cond(SDL_CreateCond()), mutex(SDL_CreateMutex()) {
    if (!cond) throw std::runtime_error(std::string("could not create condition variable: ") + SDL_GetError());
    if (!mutex) throw std::runtime_error(std::string("could not create mutex: ") + SDL_GetError());
}

void ThreadControl::Finish(bool failedFlag, const std::string& text) {
    message = text;
    failed.store(failedFlag);
    finished.store(true);
}

std::pair<std::string, bool> ThreadControl::GetError() const {
    if (failed.load()) return {message, true};
    return {std::string(), false};
}

void ThreadControl::Signal() {
    if (SDL_CondSignal(cond.get()) != 0) throw std::runtime_error(std::string("Error queueing Video Cond: ") + SDL_GetError());
}

void ThreadControl::WaitOnce() {
    if (SDL_LockMutex(mutex.get()) != 0)
        throw std::runtime_error(std::string("error waiting in audio thread lock mutex: ") + SDL_GetError());
    if (SDL_CondWait(cond.get(), mutex.get()) != 0) {
        // The error text is taken before the unlock, which may set SDL's error. The mutex is then
        // released so that it is not left locked when the exception leaves.
        const std::string error = SDL_GetError();
        SDL_UnlockMutex(mutex.get());
        throw std::runtime_error("error waiting in audio thread cond wait: " + error);
    }
    if (SDL_UnlockMutex(mutex.get()) != 0)
        throw std::runtime_error(std::string("error waiting in audio thread unlock mutex: ") + SDL_GetError());
}

bool ThreadControl::WaitForFinish() {
    try {
        Signal();
        std::uint32_t waitedMs = 0;
        for (;;) {
            if (finished.load()) return true;
            Delay(15);
            // At 15 ms per pass, the repeated signals start on the 17th pass, at 255 ms.
            waitedMs += 15;
            // A decode thread that slept through the first signal is woken
            // again on every pass once a quarter second has gone by.
            if (waitedMs > 250) Signal();
        }
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace pndw_videoplayer
