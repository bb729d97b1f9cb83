#include "MSIManipulator.h"

#include "WideText.h"

#include <windows.h>

#include <stdexcept>
#include <string>

// The Windows build copies a template over an installer already at the
// target: a new export replaces the old installer.

namespace pndw {

bool MSIManipulator::RefusesExistingTarget() { return false; }

void MSIManipulator::FileCopy(const std::string& source, const std::string& target) {
    if (!CopyFileW(ToWide(source).c_str(), ToWide(target).c_str(), FALSE)) {
        const DWORD error = GetLastError();
        throw std::runtime_error(std::string("Couldn't copy the template msi file.\n\t") +
                                 "If this problem persists, try repairing or reinstalling the plugin \n\t" +
                                 "Error Code: " + std::to_string(error));
    }
}

}  // namespace pndw
