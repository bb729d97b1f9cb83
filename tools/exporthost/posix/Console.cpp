#include "exporthost/Console.h"

#include <csignal>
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
    signal(SIGINT, SIG_DFL);
    g_onInterrupt = nullptr;
}

}  // namespace exporthost

int main(int argc, char** argv) { return exporthost::RunCommandLine(argc, argv); }
