// The platform's dynamic loader, as the stand-in editor uses it to load a
// plug-in build: dlopen on Linux, LoadLibraryW on Windows (posix/ and
// windows/ hold one implementation each; CMake picks one).
#pragma once

#include <string>

namespace exporthost {

// An opened library; null when none.
using LibraryHandle = void*;

// Opens the library at `path` (UTF-8), resolving everything at once. Answers
// null and the loader's message in `error` when it cannot be loaded.
LibraryHandle OpenLibrary(const std::string& path, std::string& error);

// The address of an exported function; null when the library has none.
void* LibrarySymbol(LibraryHandle library, const char* name);

void CloseLibrary(LibraryHandle library);

}  // namespace exporthost
