/*
 * Loads, looks up and unloads plug-in libraries through dlopen, dlsym and dlclose. RTLD_NOW makes
 * a library with unresolved symbols fail at load, and dlerror's text is then put into error.
 */
#include "exporthost/PluginLibrary.h"

#include <dlfcn.h>

namespace exporthost {

LibraryHandle OpenLibrary(const std::string& path, std::string& error)
{
    LibraryHandle library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        error = why ? why : "unknown error";
    }
    return library;
}

void* LibrarySymbol(LibraryHandle library, const char* name) { return dlsym(library, name); }

void CloseLibrary(LibraryHandle library) { dlclose(library); }

}  // namespace exporthost
