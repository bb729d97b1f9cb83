#include "cocoa/Workspace.h"

#include "ui/Dialog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cocoa {
namespace {

// Closes every descriptor from `first` on but `keep`. Async-signal-safe, for
// a child between fork and exec; `limit` (worked out before the fork) bounds
// the slow way taken where the kernel cannot close a range.
void CloseDescriptorsFrom(int first, int keep, int limit)
{
    const auto closeRange = [limit](int from, int to) {
        if (from > to)
            return;
        if (close_range(static_cast<unsigned>(from), static_cast<unsigned>(to), 0) == 0)
            return;
        for (int fd = from; fd <= to && fd < limit; ++fd)
            close(fd);
    };
    if (keep < first) {
        closeRange(first, INT_MAX);
        return;
    }
    closeRange(first, keep - 1);
    closeRange(keep + 1, INT_MAX);
}

} // namespace

std::string Workspace::OpenToolProgram()
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/xdg-open";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool Workspace::LaunchOpenTool(const std::vector<std::string>& arguments)
{
    if (ui::Unattended()) {
        std::cerr << "[open] no display to show it: not opened:";
        for (const std::string& argument : arguments)
            std::cerr << " " << argument;
        std::cerr << "\n";
        return false;
    }
    const std::string program = OpenToolProgram();
    if (program.empty())
        return false;

    // Everything the child needs is prepared before fork: only async-signal-safe
    // calls happen in between fork and exec.
    std::vector<std::string> storage;
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (close-on-exec), which the parent reads as success.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const long openMax = sysconf(_SC_OPEN_MAX);
    const int descriptorLimit = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    // Fork twice so that the tool is adopted by init and never waited for here.
    const pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (middle == 0) {
        close(report[0]);
        const pid_t tool = fork();
        if (tool == 0) {
            setsid();
            // The tool (a browser that may run for hours) gets the standard
            // streams and nothing else the caller holds open, such as files of
            // an export; only the report pipe stays until the exec closes it.
            CloseDescriptorsFrom(STDERR_FILENO + 1, report[1], descriptorLimit);
            execv(argv[0], argv.data());
            const int error = errno;
            [[maybe_unused]] ssize_t written = write(report[1], &error, sizeof error);
            _exit(127);
        }
        _exit(tool < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    ssize_t got;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

} // namespace cocoa
