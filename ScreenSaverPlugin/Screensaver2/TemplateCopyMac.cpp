#include "MSIManipulator.h"

#include "Utf8Path.h"
#include "cocoa/FileManager.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

// The macOS build copies a template through the file manager, which refuses
// an existing target: an earlier installer is never overwritten.

namespace pndw {

bool MSIManipulator::RefusesExistingTarget() { return true; }

void MSIManipulator::FileCopy(const std::string& source, const std::string& target) {
    std::optional<cocoa::Error> error;
    if (!cocoa::FileManager::defaultManager().copyItemAtPath(source, target, &error)) {
        TemplateCopyFailed(error ? error->localizedDescription().value_or("") : std::string("unknown error"));
    }
}

void MSIManipulator::ReplaceTarget(const std::string& from, const std::string& to) {
    // rename(2): one move within the file system, never a copy.
    std::error_code error;
    std::filesystem::rename(pndw_videoplayer::PathFromUtf8(from), pndw_videoplayer::PathFromUtf8(to), error);
    if (error) {
        throw std::runtime_error("Couldn't move it into place: " + error.message());
    }
}

bool MSIManipulator::CopyToNewFile(const std::string& source, const std::string& target) {
    namespace fs = std::filesystem;
    using pndw_videoplayer::PathFromUtf8;
    // Without overwriting, the copy creates its target exclusively.
    std::error_code error;
    if (fs::copy_file(PathFromUtf8(source), PathFromUtf8(target), fs::copy_options::none, error)) {
        return true;
    }
    if (error == std::errc::file_exists) {
        return false;
    }
    // A copy that failed half-way (a full disk) is this call's own file.
    std::error_code ignored;
    if (fs::exists(PathFromUtf8(target), ignored) && error != std::errc::no_such_file_or_directory) {
        fs::remove(PathFromUtf8(target), ignored);
    }
    TemplateCopyFailed(error.message());
}

}  // namespace pndw
