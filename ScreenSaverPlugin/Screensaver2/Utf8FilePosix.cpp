#include "Utf8File.h"

#include <string>

namespace pndw {

// Close-on-exec ("e"): a program the editor or the export starts must not
// inherit a file being written.
std::FILE* OpenUtf8File(const char* path, const char* mode) { return std::fopen(path, (std::string(mode) + "e").c_str()); }

}  // namespace pndw
