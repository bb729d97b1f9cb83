#include "RegistryPaths.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pndw_videoplayer {

RegistryKey OpenSubKey(HKEY parent, const std::wstring& name) {
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key);
    if (status != ERROR_SUCCESS) {
        throw std::runtime_error("error opening key, : " + std::to_string(status));
    }
    return RegistryKey(key);
}

std::wstring QueryStringValue(HKEY key, const std::wstring& name) {
    // Starts at 256 characters; a longer value answers ERROR_MORE_DATA with
    // the size it needs, and the buffer grows to that size and 512 bytes more.
    DWORD byteCount = 512;
    std::vector<BYTE> buffer(byteCount);
    LSTATUS status;
    while ((status = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, buffer.data(), &byteCount)) ==
           ERROR_MORE_DATA) {
        byteCount += 512;
        buffer.resize(byteCount);
    }
    if (status != ERROR_SUCCESS) {
        throw std::runtime_error("erro getting string value, " + std::to_string(status));
    }
    // The value need not end with a NUL, and its byte count may be odd: only
    // whole characters within what the call wrote are taken.
    const std::size_t characters = std::min<std::size_t>(byteCount, buffer.size()) / sizeof(wchar_t);
    std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data()), characters);
    return text.substr(0, text.find(L'\0'));
}

RegistryPaths ReadRegistryPaths(const std::wstring& screenSaverName) {
    const RegistryKey software = OpenSubKey(HKEY_LOCAL_MACHINE, L"Software");
    const RegistryKey pondwick = OpenSubKey(software.get(), L"Pondwick");
    const RegistryKey kestrelplay = OpenSubKey(pondwick.get(), L"Kestrelplay");
    const RegistryKey screenSaver = OpenSubKey(kestrelplay.get(), screenSaverName);

    RegistryPaths paths;
    paths.settingsFilePath = QueryStringValue(screenSaver.get(), L"settingsFilePath");
    paths.audioFilePath = QueryStringValue(screenSaver.get(), L"audioFilePath");
    paths.videoFilePath = QueryStringValue(screenSaver.get(), L"videoFilePath");
    paths.aboutFilePath = QueryStringValue(screenSaver.get(), L"aboutFilePath");
    return paths;
}

} // namespace pndw_videoplayer
