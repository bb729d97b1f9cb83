#pragma once

// Paths are UTF-8 everywhere in the product's own code. A narrow path given to
// the C and C++ libraries is read in the ANSI code page on Windows, which
// breaks every name outside it, so files are opened and removed through the
// path's UTF-8 form (on Windows the system's UTF-16 path; elsewhere the bytes
// as they are).

#include <filesystem>
#include <string>
#include <string_view>

namespace pndw_videoplayer {

inline std::filesystem::path PathFromUtf8(std::string_view path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace pndw_videoplayer
