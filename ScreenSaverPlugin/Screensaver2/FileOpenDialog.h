#pragma once

#include <string>
#include <utility>

namespace pndw {

// The one kind of file a browse button accepts. The macOS build's open panel
// filters by the extension; the Windows build's file-open dialog shows the
// filter's name and pattern and completes a typed name with the extension.
struct BrowseFileType {
    const char* extension;          // without the dot: "rtf", "bmp"
    const wchar_t* filterName;      // "Rich Text", "Bitmap"
    const wchar_t* filterPattern;   // "*.rtf", "*.bmp"
};

// A modal dialog for one file of that type, in the build's own way. Answers
// (cancelled, path); the path is empty when nothing was chosen. Runs on the
// host's thread that pressed the button; every panel selector runs there.
std::pair<bool, std::wstring> BrowseForFile(const BrowseFileType& type);

} // namespace pndw
