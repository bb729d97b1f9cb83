/*
 * Console support for POSIX. It turns --output into an absolute, normalized path and tells whether
 * standard error is a terminal. While an InterruptHandler exists, it routes SIGINT to a plain
 * callback kept in g_onInterrupt. main hands its arguments to RunCommandLine.
 */
#include "exporthost/Console.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace exporthost {
namespace {

void (*g_onInterrupt)() = nullptr;

extern "C" void OnInterrupt(int)
{
    if (g_onInterrupt != nullptr)
        g_onInterrupt();
}

}  // namespace

std::string AbsoluteOutputPath(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path given(path);
    const fs::path name = given.filename();
    // Rejects paths without a file name, such as "out/", "." or "..".
    if (name.empty() || name == "." || name == "..")
        throw std::invalid_argument("--output must name a file, got " + path);
    std::error_code error;
    const fs::path absolute = fs::absolute(given, error);
    if (error)
        throw std::invalid_argument("cannot make --output absolute: " + path + ": " + error.message());
    // Removes "." and ".." lexically. For example, "a/./b/../c" becomes the current folder
    // followed by a/c.
    return absolute.lexically_normal().string();
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

InterruptHandler::InterruptHandler(void (*onInterrupt)())
{
    g_onInterrupt = onInterrupt;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

InterruptHandler::~InterruptHandler()
{
    // Restores the default SIGINT action, not whatever handler was installed before.
    signal(SIGINT, SIG_DFL);
    g_onInterrupt = nullptr;
}

}  // namespace exporthost

int main(int argc, char** argv) { return exporthost::RunCommandLine(argc, argv); }
