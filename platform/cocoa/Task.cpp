#include "cocoa/Task.h"

#include "cocoa/Exception.h"
#include "cocoa/Timer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace cocoa {
namespace {

#ifndef GLARVEX_HDIUTIL_PATH
#define GLARVEX_HDIUTIL_PATH "hdiutil"
#endif

[[noreturn]] void Raise(const std::string& reason) {
    throw Exception{"NSInvalidArgumentException", reason};
}

// How long one wait step may sleep when no timer is due sooner: short enough
// that an exit is noticed promptly, long enough not to spin.
constexpr auto kPollStep = std::chrono::milliseconds(5);

} // namespace

std::string Task::ResolvedLaunchPath(const std::string& launchPath) {
    if (launchPath == "/usr/bin/hdiutil") {
        return GLARVEX_HDIUTIL_PATH;
    }
    if (launchPath == "/usr/bin/open") {
        return "/usr/bin/xdg-open";
    }
    return launchPath;
}

std::unique_ptr<Task> Task::launchedTaskWithLaunchPath(const std::string& path,
                                                       const std::vector<std::string>& arguments) {
    auto task = std::make_unique<Task>();
    task->setLaunchPath(path);
    task->setArguments(arguments);
    task->launch();
    return task;
}

void Task::launch() {
    if (launched_) {
        Raise("task already launched");
    }
    const std::string program = ResolvedLaunchPath(launchPath_);
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        Raise("launch path not accessible");
    }
    struct stat info {};
    if (!currentDirectory_.empty() && (stat(currentDirectory_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        Raise("working directory doesn't exist.");
    }

    // argv[0] is the launch path as given, as the real task passes it.
    std::vector<std::string> argvStrings;
    argvStrings.push_back(launchPath_);
    argvStrings.insert(argvStrings.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!currentDirectory_.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, currentDirectory_.c_str());
    }
    // The child gets the standard streams and nothing else: a descriptor the
    // launching process holds (a file being written, a lock, one a library
    // opened without close-on-exec) would otherwise stay open, and its disk
    // space in use, for as long as the tool and whatever it starts run.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The child starts with default signal handling, whatever the host set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        Raise("launch path not accessible: " + std::string(std::strerror(rc)));
    }
    pid_ = pid;
    launched_ = true;
}

void Task::reap(bool block) {
    if (!launched_ || exited_) {
        return;
    }
    int status = 0;
    pid_t done = 0;
    do {
        done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == pid_) {
        exited_ = true;
        if (WIFSIGNALED(status)) {
            reason_ = TerminationReason::UncaughtSignal;
            status_ = WTERMSIG(status);
        } else {
            reason_ = TerminationReason::Exit;
            status_ = WEXITSTATUS(status);
        }
    } else if (done < 0) {
        // Someone else reaped it (a host that ignores SIGCHLD): it is gone,
        // and its status is lost.
        exited_ = true;
        reason_ = TerminationReason::Exit;
        status_ = 0;
    }
}

bool Task::isRunning() {
    reap(false);
    return launched_ && !exited_;
}

void Task::terminate() {
    if (isRunning()) {
        kill(pid_, SIGTERM);
    }
}

void Task::interrupt() {
    if (isRunning()) {
        kill(pid_, SIGINT);
    }
}

void Task::waitUntilExit() {
    RunLoop& loop = RunLoop::currentRunLoop();
    while (isRunning()) {
        loop.runUntilDate(std::min(loop.nextFireDate(), RunLoop::Clock::now() + kPollStep));
    }
}

int Task::terminationStatus() {
    if (!launched_ || isRunning()) {
        throw Exception{"NSInvalidArgumentException", "task not launched or still running"};
    }
    return status_;
}

Task::TerminationReason Task::terminationReason() {
    if (!launched_ || isRunning()) {
        throw Exception{"NSInvalidArgumentException", "task not launched or still running"};
    }
    return reason_;
}

} // namespace cocoa
