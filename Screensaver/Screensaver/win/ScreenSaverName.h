#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pndw_videoplayer {

// The long form of `path` (GetLongPathNameW); false when the system gives none.
std::pair<bool, std::wstring> GetLongPath(const std::wstring& path);

// The screen saver's name from argument 0, the program's own path, taken in
// its long form when there is one: Windows may start the program by its 8.3
// name, while the registry key is under the long one.
std::wstring GetScreenSaverName(const std::vector<std::wstring>& argv);

} // namespace pndw_videoplayer
