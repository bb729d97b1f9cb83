/*
 * Tests Task's launch, wait and termination, its mapping of launch paths, and the Timer and
 * RunLoop that waitUntilExit keeps running while it waits. A task is configured with a launch
 * path, arguments and a working folder, then launched and waited for; only then are its status and
 * reason read, and reading the status earlier throws. Further tests check that a failed or
 * repeated launch throws cocoa::Exception, and that repeating timers fire during a wait, including
 * one that terminates the task being waited for.
 */
#include "TempFolder.h"

#include "cocoa/Exception.h"
#include "cocoa/Task.h"
#include "cocoa/Timer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace {

using cocoa::RunLoop;
using cocoa::Task;
using cocoa::Timer;
using cocoa_test::TempFolder;
using namespace std::chrono_literals;

// Reads the whole file in binary mode; a missing file yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Task, RunsInItsWorkingFolderWithExactArguments) {
    TempFolder temp;
    Task task;
    task.setLaunchPath("/bin/sh");
    // Each argument reaches the program as one word, spaces and quotes kept.
    task.setArguments({"-c", "pwd > out; for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> out; done", "sh",
                       "-r", "two words", "it's", ""});
    task.setCurrentDirectoryPath(temp.path().string());
    task.launch();
    EXPECT_GT(task.processIdentifier(), 0);
    task.waitUntilExit();
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(task.terminationStatus(), 0);
    EXPECT_EQ(task.terminationReason(), Task::TerminationReason::Exit);
    EXPECT_EQ(ReadFile(temp / "out"), temp.path().string() + "\n[-r]\n[two words]\n[it's]\n[]\n");
}

TEST(Task, ReportsExitStatusAndSignals) {
    // Returns a pointer to a task that has already been launched.
    auto failing = Task::launchedTaskWithLaunchPath("/bin/sh", {"-c", "exit 3"});
    failing->waitUntilExit();
    EXPECT_EQ(failing->terminationStatus(), 3);
    EXPECT_EQ(failing->terminationReason(), Task::TerminationReason::Exit);

    auto sleeper = Task::launchedTaskWithLaunchPath("/bin/sleep", {"30"});
    EXPECT_TRUE(sleeper->isRunning());
    // The status is not available while the task runs, so asking for it throws.
    EXPECT_THROW(sleeper->terminationStatus(), cocoa::Exception);
    const auto start = std::chrono::steady_clock::now();
    sleeper->terminate();
    sleeper->waitUntilExit();
    // The 5 s bound shows that terminate ended the 30 s sleep instead of waiting it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(sleeper->terminationReason(), Task::TerminationReason::UncaughtSignal);
    // After a signal ends the task, terminationStatus gives the signal number, not an exit code.
    EXPECT_EQ(sleeper->terminationStatus(), SIGTERM);
    // Terminating an ended task changes nothing.
    sleeper->terminate();
    EXPECT_EQ(sleeper->terminationStatus(), SIGTERM);
}

TEST(Task, LaunchErrorsArePlatformExceptions) {
    TempFolder temp;
    Task missing;
    // A missing program is reported by launch, not by setLaunchPath.
    missing.setLaunchPath(temp / "no-such-tool");
    EXPECT_THROW(missing.launch(), cocoa::Exception);

    Task badFolder;
    badFolder.setLaunchPath("/bin/true");
    badFolder.setCurrentDirectoryPath(temp / "no-such-folder");
    EXPECT_THROW(badFolder.launch(), cocoa::Exception);

    Task twice;
    twice.setLaunchPath("/bin/true");
    twice.launch();
    try {
        twice.launch();
        ADD_FAILURE() << "second launch accepted";
    } catch (const cocoa::Exception& e) {
        EXPECT_EQ(e.name, "NSInvalidArgumentException");
    }
    twice.waitUntilExit();

    Task neverLaunched;
    neverLaunched.waitUntilExit();  // returns at once
    EXPECT_FALSE(neverLaunched.isRunning());
}

TEST(Task, MapsMacToolsToTheirStandIns) {
    // hdiutil maps to some other executable file and open to xdg-open; a path with no mapping,
    // such as zip, comes back unchanged.
    const std::string hdiutil = Task::ResolvedLaunchPath("/usr/bin/hdiutil");
    EXPECT_NE(hdiutil, "/usr/bin/hdiutil");
    EXPECT_EQ(access(hdiutil.c_str(), X_OK), 0) << hdiutil;
    EXPECT_EQ(Task::ResolvedLaunchPath("/usr/bin/open"), "/usr/bin/xdg-open");
    EXPECT_EQ(Task::ResolvedLaunchPath("/usr/bin/zip"), "/usr/bin/zip");
}

TEST(Task, WaitingRunsTheRunLoopSoRepeatingTimersFire) {
    int fired = 0;
    // Only waitUntilExit runs the loop here, so any firing proves that waiting runs it.
    auto timer = Timer::scheduledTimerWithTimeInterval(0.1, true, [&](Timer&) { ++fired; });
    const auto start = std::chrono::steady_clock::now();
    auto task = Task::launchedTaskWithLaunchPath("/bin/sleep", {"0.55"});
    task->waitUntilExit();
    const auto waited = std::chrono::steady_clock::now() - start;
    timer->invalidate();
    // A tick every 0.1 s of the wait: five in 0.55 s, fewer never, more only
    // when the machine made the wait longer.
    EXPECT_GE(fired, 4);
    // The upper bound grows with the real wait: a 0.62 s wait allows 6 + 1 = 7 ticks.
    EXPECT_LE(fired, static_cast<int>(waited / 100ms) + 1);
    // One more pass is run before counting, so the check holds whether an invalidated timer leaves
    // the loop at once or on its next pass.
    RunLoop::currentRunLoop().runOnce();
    EXPECT_EQ(RunLoop::currentRunLoop().timerCount(), 0u);
}

TEST(Task, ATimerCanTerminateTheTaskItWaitsFor) {
    auto task = Task::launchedTaskWithLaunchPath("/bin/sleep", {"30"});
    int ticks = 0;
    // The third tick, about 60 ms in, calls terminate from inside the callback while the wait is
    // still in progress; the wait must then return.
    auto timer = Timer::scheduledTimerWithTimeInterval(0.02, true, [&](Timer&) {
        if (++ticks == 3) {
            task->terminate();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    task->waitUntilExit();
    timer->invalidate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // More than three ticks may fire before the wait notices the exit.
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(task->terminationReason(), Task::TerminationReason::UncaughtSignal);
}

TEST(Timer, OneShotAndInvalidation) {
    RunLoop& loop = RunLoop::currentRunLoop();
    int once = 0;
    auto oneShot = Timer::scheduledTimerWithTimeInterval(0.01, false, [&](Timer&) { ++once; });
    int repeats = 0;
    auto selfStopping = Timer::scheduledTimerWithTimeInterval(0.01, true, [&](Timer& t) {
        if (++repeats == 2) {
            t.invalidate();
        }
    });
    // Runs until 100 ms have passed, repeating if runUntilDate returns early. By then the one-shot
    // timer has fired at about 10 ms and the repeating one has invalidated itself on its second
    // tick, at about 20 ms.
    const auto start = RunLoop::Clock::now();
    loop.runUntilDate(start + 100ms);
    while (RunLoop::Clock::now() < start + 100ms) {
        loop.runUntilDate(start + 100ms);
    }
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_EQ(repeats, 2);
    EXPECT_FALSE(selfStopping->isValid());
    EXPECT_EQ(loop.timerCount(), 0u);
    // With no timers left, the next fire date is the largest time point.
    EXPECT_EQ(loop.nextFireDate(), RunLoop::Clock::time_point::max());
    // Without timers, running until a date just waits for it.
    const auto before = RunLoop::Clock::now();
    loop.runUntilDate(before + 20ms);
    EXPECT_GE(RunLoop::Clock::now() - before, 20ms);
}

} // namespace
