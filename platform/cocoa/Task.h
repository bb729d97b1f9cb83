#pragma once
// A spawned process, as NSTask: set the launch path, the arguments and the
// working folder, launch, then wait (the wait runs the calling thread's run
// loop, so its timers fire meanwhile) or terminate.
//
// Launch paths of macOS tools this machine lacks are mapped: "/usr/bin/hdiutil"
// runs the hdiutil stand-in built with this library (its build path is
// compiled in), "/usr/bin/open" runs xdg-open. Every other path runs as given.
// The process inherits the environment and the standard streams, and no other
// open descriptor.
//
// The process is killed (SIGKILL) when the thread that launched it ends, and
// so when the launching process ends, however it ends: a tool started for a
// piece of work never outlives it. Launch from a thread that waits for the
// task, as the export thread waits for its packing tool; a program meant to
// outlive its starter is not a Task's (see Workspace).
//
// One thread uses a Task; it is not copyable. Destroying a Task whose process
// still runs leaves the process running until the launching thread ends.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace cocoa {

class Task {
public:
    enum class TerminationReason { Exit = 1, UncaughtSignal = 2 };

    Task() = default;
    ~Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // A task launched at once with the current working folder.
    static std::unique_ptr<Task> launchedTaskWithLaunchPath(const std::string& path,
                                                            const std::vector<std::string>& arguments);

    void setLaunchPath(std::string path) { launchPath_ = std::move(path); }
    const std::string& launchPath() const { return launchPath_; }
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    const std::vector<std::string>& arguments() const { return arguments_; }
    // Empty means the current working folder of the launching process.
    void setCurrentDirectoryPath(std::string path) { currentDirectory_ = std::move(path); }
    const std::string& currentDirectoryPath() const { return currentDirectory_; }

    // Starts the process. Throws cocoa::Exception (NSInvalidArgumentException)
    // when the task was already launched, the launch path cannot be run or the
    // working folder does not exist.
    void launch();

    // Sends SIGTERM while the process runs; does nothing otherwise.
    void terminate();
    // Sends SIGINT while the process runs; does nothing otherwise.
    void interrupt();

    bool isRunning();
    // Blocks until the process has exited, running the current thread's run
    // loop meanwhile. Returns at once when not launched or already exited.
    void waitUntilExit();

    // Valid after exit: the exit status, or the signal number when the reason
    // is UncaughtSignal. Throws cocoa::Exception while the task runs.
    int terminationStatus();
    TerminationReason terminationReason();
    pid_t processIdentifier() const { return pid_; }

    // The program actually run for a launch path (see the mapping above).
    static std::string ResolvedLaunchPath(const std::string& launchPath);

private:
    // Collects the exit status if the process has ended; `block` waits for it.
    void reap(bool block);

    std::string launchPath_;
    std::vector<std::string> arguments_;
    std::string currentDirectory_;
    pid_t pid_ = 0;
    bool launched_ = false;
    bool exited_ = false;
    int status_ = 0;
    TerminationReason reason_ = TerminationReason::Exit;
};

} // namespace cocoa
