/*
 * Hands work from other threads to the main thread through one shared queue. PerformAndWait
 * enqueues a Job and sleeps on the condition variable. RunPending, or ServeUntil through it, pops
 * and runs jobs on the main thread, then marks each done and wakes the callers. An exception
 * raised by the work travels back to the caller inside the Job.
 */
#include "cocoa/MainThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <sys/syscall.h>
#include <unistd.h>

namespace cocoa {
namespace {

// Held by both the caller and the queue through shared_ptr, so the job outlives whichever side
// lets go first.
struct Job {
    std::function<void()> work;
    bool done = false;               // guarded by Queue::mutex
    std::exception_ptr failure;      // written by the main thread before done
};

// Work handed to the main thread. `mutex` guards `jobs` and every Job::done;
// `changed` wakes the main thread (new work) and the callers (work done).
struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> jobs;
};

Queue& TheQueue()
{
    static Queue queue;
    return queue;
}

void Run(Job& job)
{
    try {
        job.work();
    } catch (...) {
        // Caught here so that a throwing job cannot break the main thread's loop; PerformAndWait
        // rethrows it in the caller.
        job.failure = std::current_exception();
    }
}

void RequireMainThread(const char* what)
{
    if (!MainThread::IsMainThread())
        throw std::logic_error(std::string("cocoa::MainThread::") + what + " called off the main thread");
}

} // namespace

bool MainThread::IsMainThread()
{
    // On Linux the first thread's thread id equals the process id, so this is true only on the
    // process's first thread.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

void MainThread::PerformAndWait(std::function<void()> work)
{
    if (IsMainThread()) {
        work();
        return;
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    Queue& queue = TheQueue();
    std::unique_lock lock(queue.mutex);
    queue.jobs.push_back(job);
    queue.changed.notify_all();
    // Waiting releases the mutex, so the main thread can pop this job. notify_all wakes every
    // waiting caller, so the predicate keeps sleeping those whose own job is not done yet.
    queue.changed.wait(lock, [&] { return job->done; });
    if (job->failure)
        std::rethrow_exception(job->failure);
}

std::size_t MainThread::RunPending()
{
    RequireMainThread("RunPending");
    Queue& queue = TheQueue();
    std::size_t ran = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.jobs.empty())
                break;
            job = queue.jobs.front();
            queue.jobs.pop_front();
        }
        // Runs without the lock held, so other threads can queue work meanwhile; jobs added during
        // the run are taken by this same loop before it returns.
        Run(*job);
        ++ran;
        std::lock_guard lock(queue.mutex);
        // Set under the mutex, so a caller cannot check its predicate between this write and the
        // notify and then sleep through the wake-up.
        job->done = true;
        queue.changed.notify_all();
    }
    return ran;
}

bool MainThread::ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    RequireMainThread("ServeUntil");
    const auto limit = std::chrono::steady_clock::now() + timeout;
    Queue& queue = TheQueue();
    for (;;) {
        RunPending();
        if (done())
            return true;
        std::unique_lock lock(queue.mutex);
        // Short waits so that done() is asked again even when nothing is queued.
        const auto wake = std::min(limit, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        queue.changed.wait_until(lock, wake, [&] { return !queue.jobs.empty(); });
        // Returns only once the limit has passed and nothing is queued; work that arrives right at
        // the limit is still served on the next pass.
        if (std::chrono::steady_clock::now() >= limit && queue.jobs.empty())
            return done();
    }
}

} // namespace cocoa
