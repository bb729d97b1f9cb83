#pragma once

// UTF-16 at the Win32 boundary, UTF-8 inside (paths in the settings record,
// exception texts).

#include <string>

namespace pndw_videoplayer {

std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const std::string& text);

} // namespace pndw_videoplayer
