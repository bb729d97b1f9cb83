#include "exporthost/Console.h"

#include <windows.h>
#include <objbase.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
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

std::wstring Wide(const std::string& text)
{
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 1)
        return {};
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), needed);
    wide.resize(static_cast<size_t>(needed - 1));
    return wide;
}

}  // namespace

// GetFullPathNameW is how Windows itself makes a relative path absolute
// (against the current folder of its drive) and takes "." and ".." away.
std::string AbsoluteOutputPath(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/:");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (name.empty() || name == "." || name == "..")
        throw std::invalid_argument("--output must name a file, got " + path);
    const std::wstring given = Wide(path);
    std::wstring absolute(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(absolute.size()), absolute.data(), nullptr);
        if (length == 0)
            throw std::invalid_argument("cannot make --output absolute: " + path);
        if (length < absolute.size()) {
            absolute.resize(length);
            return Narrow(absolute.c_str());
        }
        absolute.assign(length, L'\0');
    }
}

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
