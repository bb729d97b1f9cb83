#include "ScreenSaverName.h"

#include <windows.h>

#include <stdexcept>

#include "ScreenSaverMode.h"

namespace pndw_videoplayer {

std::pair<bool, std::wstring> GetLongPath(const std::wstring& path) {
    std::wstring buffer(256, L'\0');
    for (;;) {
        const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {false, {}};
        }
        // Too small a buffer answers the size needed with its NUL; a fit
        // answers the length without it.
        if (length < buffer.size()) {
            buffer.resize(length);
            return {true, buffer};
        }
        buffer.resize(buffer.size() + 256);
    }
}

std::wstring GetScreenSaverName(const std::vector<std::wstring>& argv) {
    if (argv.empty()) {
        throw std::runtime_error("no filename found");
    }
    const auto [found, longPath] = GetLongPath(argv[0]);
    return ScreenSaverNameFromPath(found ? longPath : argv[0]);
}

} // namespace pndw_videoplayer
