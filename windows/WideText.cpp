/*
 * Converts text between UTF-8 and UTF-16 with the Win32 conversion calls, each in two passes: one
 * sizes the output, one fills it. Empty input returns empty without any call; input beyond int's
 * range, or a call that fails, throws.
 */
#include "WideText.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

namespace pndw {

std::wstring ToWide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // The Win32 calls take the length as an int, so longer input cannot be passed to them.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("text too long for the system");
    }
    const int length = static_cast<int>(text.size());
    // With an explicit length no terminating NUL is counted, so the string's size is exactly the
    // converted characters.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    // The input is non-empty here, so zero can only mean the call failed.
    if (needed <= 0) {
        throw std::runtime_error("Couldn't convert text to UTF-16, error " + std::to_string(GetLastError()));
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed) != needed) {
        throw std::runtime_error("Couldn't convert text to UTF-16, error " + std::to_string(GetLastError()));
    }
    return wide;
}

std::string FromWide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("text too long for the system");
    }
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        throw std::runtime_error("Couldn't convert text to UTF-8, error " + std::to_string(GetLastError()));
    }
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr) != needed) {
        throw std::runtime_error("Couldn't convert text to UTF-8, error " + std::to_string(GetLastError()));
    }
    return narrow;
}

}  // namespace pndw
