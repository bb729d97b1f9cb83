#pragma once
// The screen saver's name as every output takes it: the last component of the
// export base path. The macOS package folder is the output folder + that name,
// and an existing package folder is offered for removal, so a name that makes
// the package the output folder itself or a folder above it ("." or ".." from
// the editor's appended extension, "/" alone, a link to a parent) must never
// get that far. Portable: std::filesystem only.

#include <string>

namespace pndw {

// Throws std::runtime_error (one alert, nothing written or removed yet) when
// the name is empty, "." or "..", or when the package folder would be the
// output folder, a folder that holds it, or a file-system root.
void CheckScreenSaverName(const std::string& basePath);

// The text that refuses an export while another export of the same screen
// saver to the same folder runs: both would write the same outputs, and the
// second would offer the first one's package folder for replacing. `path`
// names that output: the folder and the screen saver's name.
std::string ExportRunningText(const std::string& screenSaverName, const std::string& path);

// The text that stops an export whose hold on its output cannot be taken, so
// that it would go on unguarded against a second export of the same screen
// saver to the same folder. `reason` says why; `path` names the file that
// holds the output.
std::string OutputHoldText(const std::string& screenSaverName, const std::string& reason, const std::string& path);

// The text that stops an export whose output is held by a file of another
// account (`owner`), that no export of that account runs on any more: a
// folder shared by several users, after the other user's export was killed.
// The export may neither use nor remove that file; `path` names it, so that
// the user knows what to ask its owner or an administrator for.
std::string ForeignHoldText(const std::string& screenSaverName, const std::string& owner, const std::string& path);

} // namespace pndw
