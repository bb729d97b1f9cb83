#include "MSIManipulator.h"

#include "cocoa/FileManager.h"

#include <optional>
#include <stdexcept>
#include <string>

// The macOS build copies a template through the file manager, which refuses
// an existing target: an earlier installer is never overwritten.

namespace pndw {

bool MSIManipulator::RefusesExistingTarget() { return true; }

void MSIManipulator::FileCopy(const std::string& source, const std::string& target) {
    std::optional<cocoa::Error> error;
    if (!cocoa::FileManager::defaultManager().copyItemAtPath(source, target, &error)) {
        const std::string description =
            error ? error->localizedDescription().value_or("") : std::string("unknown error");
        throw std::runtime_error(std::string("Couldn't copy the template msi file.\n\t") +
                                 "If this problem persists, try repairing or reinstalling the plugin \n\t" +
                                 "Error Code: " + description);
    }
}

}  // namespace pndw
