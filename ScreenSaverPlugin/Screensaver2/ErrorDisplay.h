#pragma once

#include "ExportParamHandler.h"

namespace pndw {

// The error shown for a failed export: the error text and the parameter dump.
// Each build shows it its own way: the macOS build in an alert with "Ok"
// (Return) and "Support" (Escape, opens the support page), the Windows build
// in an error message box.
class ErrorDisplay {
public:
    ErrorDisplay() = delete;

    static constexpr const char* kSupportPageURL = "https://www.pondwick.com/glarvex/support";

    // Called on the export thread; returns when the user has closed it.
    static void DisplayError(const char* message, const ExportParamHandler& params);
};

} // namespace pndw
