/*
 * Guards the export's output name and builds its alert texts. CheckScreenSaverName turns the UTF-8
 * base path into a path and refuses a last component that is empty, "." or "..". It then resolves
 * the package path and its parent folder, and refuses when the package is a root or is the output
 * folder or a folder above it. Every refusal goes through Refuse, which throws one
 * std::runtime_error. The three text functions only assemble messages from their arguments.
 */
#include "OutputName.h"

#include "Utf8Path.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace pndw {
namespace {

namespace fs = std::filesystem;

// `folder` is `path` or one of the folders that hold it.
bool IsSameOrAncestor(const fs::path& folder, const fs::path& path) {
    // Compares component by component. For folder "/a" and path "/a/b", "/" and "a" match and then
    // folder ends, so the result is true. For folder "/a/b" and path "/a", path ends first, so the
    // result is false. An empty folder gives true.
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (p == path.end() || *f != *p) {
            return false;
        }
    }
    return true;
}

// Absolute, with "." and ".." and every link that exists resolved.
fs::path Resolved(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) {
        absolute = path;
    }
    // weakly_canonical resolves links only in the part that exists, so a package that is not yet
    // created still resolves. On failure, the absolute path is only normalized lexically.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : resolved).lexically_normal();
}

[[noreturn]] void Refuse(const fs::path& filename, const std::string& basePath) {
    const std::u8string utf8 = filename.u8string();
    const std::string name(utf8.begin(), utf8.end());
    throw std::runtime_error("Couldn't use \"" + name + "\" as the name of the screen saver.\n\t"
                             "Its folder would be the output folder or a folder that holds it.\n\t"
                             "Choose another output file name and retry the export.\n\t"
                             "Path: " + basePath);
}

} // namespace

void CheckScreenSaverName(const std::string& basePath) {
    const fs::path base = pndw_videoplayer::PathFromUtf8(basePath);
    const fs::path filename = base.filename();
    // A base that ends in a separator has an empty filename.
    if (filename.empty() || filename == "." || filename == "..") {
        Refuse(filename, basePath);
    }
    const fs::path package = Resolved(base);
    const fs::path outputFolder = Resolved(base.has_parent_path() ? base.parent_path() : fs::path("."));
    // Catches a name that becomes a link to "/" or to a folder above the output folder, which only
    // shows after resolving.
    if (package == package.root_path() || IsSameOrAncestor(package, outputFolder)) {
        Refuse(filename, basePath);
    }
}

std::string ExportRunningText(const std::string& screenSaverName, const std::string& path) {
    return "An export of the screen saver \"" + screenSaverName + "\" to this folder is already running.\n\t"
           "Wait until it has ended, then retry the export.\n\t"
           "Path: " + path;
}

std::string OutputHoldText(const std::string& screenSaverName, const std::string& reason, const std::string& path) {
    return "Couldn't make sure that no other export of the screen saver \"" + screenSaverName +
           "\" to this folder runs.\n\t" + reason +
           "\n\tCheck that the folder allows file locks and that no other program holds this file, "
           "then retry the export.\n\t"
           "Path: " + path;
}

std::string ForeignHoldText(const std::string& screenSaverName, const std::string& owner, const std::string& path) {
    return "Couldn't make sure that no other export of the screen saver \"" + screenSaverName +
           "\" to this folder runs.\n\tThe file that holds this output belongs to the user \"" + owner +
           "\", and no export holds it now; it is not this export's to use or remove.\n\t"
           "Ask that user or an administrator to remove this file, then retry the export.\n\t"
           "Path: " + path;
}

} // namespace pndw
