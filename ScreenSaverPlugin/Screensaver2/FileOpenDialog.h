#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pndw {

// A modal open dialog for one file of the given types (extensions without
// the dot). Answers (cancelled, path); the path is empty when cancelled.
// Main thread only, as every panel selector runs there.
std::pair<bool, std::wstring> ShowFileOpenDialog(const std::vector<std::string>& allowedFileTypes);

} // namespace pndw
