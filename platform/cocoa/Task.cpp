#include "cocoa/Task.h"

#include "cocoa/Exception.h"
#include "cocoa/Timer.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

// Starts `program` with `argv` in `directory` (the current folder when
// empty) and answers its process id, or minus the errno of what failed.
//
// The child asks for SIGKILL when the thread that started it ends, before the
// program runs: a tool started for an export must not outlive it, however the
// export ends (a crash or a kill -9 included), or it would go on writing into
// the user's output folder with nobody to clean up after it. That is why the
// child runs code of its own between fork and exec, which posix_spawn cannot
// offer; only async-signal-safe calls run there, since the parent may have
// other threads holding locks.
//
// The child gets the standard streams and nothing else: a descriptor the
// launching process holds (a file being written, a lock, one a library opened
// without close-on-exec) would otherwise stay open, and its disk space in use,
// for as long as the tool and whatever it starts run. It starts with default
// handling of the stop signals and of SIGPIPE, whatever the host set, and
// with no signal blocked.
pid_t SpawnDyingWithParent(const char* program, char* const argv[], const std::string& directory) {
    const char* folder = directory.empty() ? nullptr : directory.c_str();
    // A failure in the child is written to this pipe as its errno; exec
    // closes the pipe, so an empty read means the program runs.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return -errno;
    }
    rlimit files{};
    const int openLimit =
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? static_cast<int>(files.rlim_cur) : 65536;
    // No handler of the parent's may run in the child before exec.
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        int failure = 0;
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
            failure = errno;
        } else if (getppid() != parent) {
            // The parent ended before the request took hold: nobody waits
            // for this program any more.
            _exit(127);
        }
        if (failure == 0 && folder != nullptr && chdir(folder) != 0) {
            failure = errno;
        }
        if (failure == 0 && syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = STDERR_FILENO + 1; fd < openLimit; ++fd) {
                const int flags = fcntl(fd, F_GETFD);
                if (flags >= 0) {
                    fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
                }
            }
        }
        if (failure == 0) {
            struct sigaction defaults {};
            defaults.sa_handler = SIG_DFL;
            for (const int number : {SIGTERM, SIGINT, SIGPIPE}) {
                sigaction(number, &defaults, nullptr);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(program, argv, environ);
            failure = errno;
        }
        while (write(report[1], &failure, sizeof failure) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return -forkError;
    }
    int failure = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -failure;
    }
    return pid;
}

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

    const pid_t pid = SpawnDyingWithParent(program.c_str(), argv.data(), currentDirectory_);
    if (pid < 0) {
        Raise("launch path not accessible: " + std::string(std::strerror(static_cast<int>(-pid))));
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
