#pragma once

// A C stream opened by its UTF-8 path. A narrow path handed to fopen is read
// in the ANSI code page on Windows, so each build opens it its own way: fopen
// as it is on the macOS build (Utf8FilePosix.cpp), there close-on-exec as well,
// the UTF-16 path on Windows (windows/Utf8File.cpp).

#include <cstdio>

namespace pndw {

// Like fopen: null on failure, with errno set.
std::FILE* OpenUtf8File(const char* path, const char* mode);

}  // namespace pndw
