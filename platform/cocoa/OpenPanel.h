#pragma once

// A modal open panel, as NSOpenPanel: choose files and/or folders, one or
// several, limited to some file types. runModal answers NSModalResponseOK (1)
// when the user confirmed, NSModalResponseCancel (0) otherwise; URLs() then
// holds the chosen paths (their file-system representation, UTF-8).
// Shown through ui::RunOpenFile; main thread only.

#include <string>
#include <vector>

namespace cocoa {

enum : long {
    NSModalResponseCancel = 0,
    NSModalResponseOK = 1,
};

class OpenPanel {
public:
    void setCanChooseFiles(bool value) { canChooseFiles_ = value; }
    void setCanChooseDirectories(bool value) { canChooseDirectories_ = value; }
    void setAllowsMultipleSelection(bool value) { allowsMultipleSelection_ = value; }
    // Extensions without the dot; empty allows every file.
    void setAllowedFileTypes(std::vector<std::string> types) { allowedFileTypes_ = std::move(types); }
    void setTitle(std::string title) { title_ = std::move(title); }

    long runModal();
    const std::vector<std::string>& URLs() const { return urls_; }

private:
    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    bool allowsMultipleSelection_ = false;
    std::vector<std::string> allowedFileTypes_;
    std::string title_;
    std::vector<std::string> urls_;
};

} // namespace cocoa
