/*
 * Opens a file by UTF-8 path and mode through _wfopen_s, reporting failure C-style with a null
 * file and errno set.
 */
#include "Utf8File.h"

#include "WideText.h"

#include <cerrno>
#include <exception>
#include <string>

namespace pndw {

std::FILE* OpenUtf8File(const char* path, const char* mode) {
    try {
        std::FILE* file = nullptr;
        const errno_t result = _wfopen_s(&file, ToWide(path).c_str(), ToWide(mode).c_str());
        if (result != 0) {
            errno = result;
            return nullptr;
        }
        return file;
    } catch (const std::exception&) {
        errno = EINVAL;
        return nullptr;
    }
}

}  // namespace pndw
