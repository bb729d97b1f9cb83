/*
 * Turns a Win32 error code into the system's message text in UTF-8, trimmed of trailing line ends
 * and spaces.
 */
#include "SystemText.h"

#include "WideText.h"

#include <array>

namespace pndw {

std::string SystemText(DWORD error) {
    std::array<wchar_t, 512> text{};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text.data(), static_cast<DWORD>(text.size()), nullptr);
    std::string result = FromWide(text.data());
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
        result.pop_back();
    }
    // A failed lookup leaves the zeroed buffer empty, so the error number is reported instead.
    return result.empty() ? "Error " + std::to_string(error) : result;
}

}  // namespace pndw
