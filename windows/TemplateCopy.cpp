#include "MSIManipulator.h"

#include "SystemText.h"
#include "WideText.h"

#include <windows.h>

#include <stdexcept>
#include <string>

// The Windows build copies a template over an installer already at the
// target: a new export replaces the old installer. Its copy errors carry the
// system error number, as GetLastError gives it.

namespace pndw {

bool MSIManipulator::RefusesExistingTarget() { return false; }

void MSIManipulator::FileCopy(const std::string& source, const std::string& target) {
    if (!CopyFileW(ToWide(source).c_str(), ToWide(target).c_str(), FALSE)) {
        TemplateCopyFailed(std::to_string(GetLastError()));
    }
}

void MSIManipulator::ReplaceTarget(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED: a target on another volume fails here
    // rather than being copied.
    if (!MoveFileExW(ToWide(from).c_str(), ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw std::runtime_error("Couldn't move it into place: " + SystemText(GetLastError()));
    }
}

bool MSIManipulator::CopyToNewFile(const std::string& source, const std::string& target) {
    const std::wstring wideTarget = ToWide(target);
    // With fail-if-exists the copy creates its target as a new file.
    if (CopyFileW(ToWide(source).c_str(), wideTarget.c_str(), TRUE)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        return false;
    }
    // Nothing was at the target before: whatever is there now is what this
    // copy began (a full disk stops it half-way).
    DeleteFileW(wideTarget.c_str());
    TemplateCopyFailed(std::to_string(error));
}

}  // namespace pndw
