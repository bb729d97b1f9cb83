/*
 * Wraps Win32 library loading behind the opaque LibraryHandle type, taking UTF-8 paths and names.
 * OpenLibrary converts the path to UTF-16 and loads it, filling `error` from the system's message
 * on failure; LibrarySymbol and CloseLibrary take the handle it returned.
 */
#include "exporthost/PluginLibrary.h"

#include <windows.h>

#include <array>
#include <string>

namespace exporthost {
namespace {

std::wstring Wide(const std::string& text)
{
    // An empty text is answered directly, since a length of 0 makes MultiByteToWideChar fail.
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string Narrow(const wchar_t* text)
{
    // The count includes the terminator, so 1 means an empty text; the resize drops the
    // terminator.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1)
        return {};
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(needed - 1));
    return narrow;
}

}  // namespace

LibraryHandle OpenLibrary(const std::string& path, std::string& error)
{
    HMODULE library = LoadLibraryW(Wide(path).c_str());
    if (library == nullptr) {
        const DWORD code = GetLastError();
        std::array<wchar_t, 512> text{};
        // If FormatMessageW fails, the buffer stays zeroed and the text reads just "error N: ".
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text.data(),
                       static_cast<DWORD>(text.size()), nullptr);
        error = "error " + std::to_string(code) + ": " + Narrow(text.data());
        // System messages end with a line break, which is stripped here.
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r'))
            error.pop_back();
    }
    // A failed load returns a null handle, with `error` set.
    return reinterpret_cast<LibraryHandle>(library);
}

void* LibrarySymbol(LibraryHandle library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace exporthost
