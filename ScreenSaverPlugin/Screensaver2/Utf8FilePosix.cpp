#include "Utf8File.h"

namespace pndw {

std::FILE* OpenUtf8File(const char* path, const char* mode) { return std::fopen(path, mode); }

}  // namespace pndw
