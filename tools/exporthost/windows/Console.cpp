#include "exporthost/Console.h"

#include <windows.h>
#include <objbase.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace exporthost {
namespace {

void (*g_onInterrupt)() = nullptr;
bool g_interrupted = false;

// Runs on a thread the console starts; the first Ctrl-C is ours, the second
// goes to the default handler, which ends the program.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT || g_onInterrupt == nullptr || g_interrupted)
        return FALSE;
    g_interrupted = true;
    g_onInterrupt();
    return TRUE;
}

std::string Narrow(const wchar_t* text)
{
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1)
        return {};
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(needed - 1));
    return narrow;
}

// COM for the host's thread, as the editor's main thread has it (the
// plug-in's file-open dialog needs it). EXPORTHOST_NO_COM=1 leaves it out, to
// stand for a host thread without COM.
class HostThreadCom {
public:
    HostThreadCom()
    {
        const char* without = std::getenv("EXPORTHOST_NO_COM");
        if (without == nullptr || std::string(without) != "1")
            initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    }
    ~HostThreadCom()
    {
        if (initialised_)
            CoUninitialize();
    }
    HostThreadCom(const HostThreadCom&) = delete;
    HostThreadCom& operator=(const HostThreadCom&) = delete;

private:
    bool initialised_ = false;
};

}  // namespace

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

InterruptHandler::InterruptHandler(void (*onInterrupt)())
{
    g_onInterrupt = onInterrupt;
    g_interrupted = false;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptHandler::~InterruptHandler()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_onInterrupt = nullptr;
}

}  // namespace exporthost

// Arguments arrive as UTF-16 and are handed on as UTF-8, the stand-in
// editor's text everywhere.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(exporthost::Narrow(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const exporthost::HostThreadCom com;
    return exporthost::RunCommandLine(argc, pointers.data());
}
