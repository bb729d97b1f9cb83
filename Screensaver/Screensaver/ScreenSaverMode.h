#pragma once

// How Windows started the screen saver, from its command line, and the screen
// saver's name from the program's own path. Both are plain text work, kept
// free of Win32 so that they build and are tested everywhere.

#include <cstdint>
#include <string>
#include <vector>

namespace pndw_videoplayer {

// Stored in WindowsSpecificSettings::screenSaverMode.
enum class ScreenSaverMode : std::uint32_t {
    None = 0,      // no argument, or one that is none of the three below
    Run = 1,       // "/s": full screen on every display
    Configure = 2, // "/c": the configuration dialog
    Preview = 3,   // "/p <decimal window handle>": inside the given window
};

// Looks at the first two characters of argument 1 only, case-sensitively, so
// "/c:1234" is Configure and "/S" is None.
ScreenSaverMode ParseScreenSaverMode(int argc, const std::vector<std::wstring>& argv);

// The last component of `path` without its ".scr" or ".exe" extension (any
// letter case), chosen as the case-insensitive ECMAScript search
//   (?:\\)?([^\\]*?)\.(?:scr|exe)[^(\.scr)]*$
// would choose it: the extension begins at the path's last dot, and none of
// "().scrSCR" may follow it. Throws std::runtime_error "no filename found"
// when there is no such extension.
std::wstring ScreenSaverNameFromPath(const std::wstring& path);

} // namespace pndw_videoplayer
