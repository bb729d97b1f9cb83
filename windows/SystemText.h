#pragma once

// The system's own words for a Win32 error code, as the error texts of the
// Windows build quote them.

#include <windows.h>

#include <string>

namespace pndw {

// The text FormatMessageW gives for `error`, without its line end; "Error "
// and the number when the system has none.
std::string SystemText(DWORD error);

}  // namespace pndw
