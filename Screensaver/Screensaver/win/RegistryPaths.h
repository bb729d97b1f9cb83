#pragma once

// The installer stores where a screen saver's files are under
// HKEY_LOCAL_MACHINE\Software\Pondwick\Kestrelplay\<screen saver name>, in the
// 32-bit view of the registry; the engine reads them at start.

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

namespace pndw_videoplayer {

struct RegistryPaths {
    std::wstring aboutFilePath;
    std::wstring videoFilePath;
    std::wstring audioFilePath;
    std::wstring settingsFilePath;
};

struct RegistryKeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
// An open registry key, closed when its owner goes.
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyCloser>;

// Opens `name` below `parent` for reading in the 32-bit view. Throws
// std::runtime_error "error opening key, : <code>" with RegOpenKeyExW's code.
RegistryKey OpenSubKey(HKEY parent, const std::wstring& name);

// The text of the value `name` up to its first NUL, however long it is.
// Throws std::runtime_error "erro getting string value, <code>".
std::wstring QueryStringValue(HKEY key, const std::wstring& name);

// The four paths of the screen saver `screenSaverName`; every key opened on
// the way is closed again, also when a step throws.
RegistryPaths ReadRegistryPaths(const std::wstring& screenSaverName);

} // namespace pndw_videoplayer
