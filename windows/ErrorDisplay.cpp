#include "ErrorDisplay.h"

#include "WideText.h"

#include <windows.h>

#include <string>

namespace pndw {

// One modal error box on the export thread: no owner window, the system's
// default caption, one OK button. Ctrl+C in a message box copies its text,
// which the first line tells the user.
void ErrorDisplay::DisplayError(const char* message, const ExportParamHandler& params) {
    const std::string text = std::string("Press Ctrl+C to copy the error message\n") + "Support is available at " +
                             kSupportPageURL + "\n" + (message ? message : "") + params.GetErrorDump();
    MessageBoxW(nullptr, ToWide(text).c_str(), nullptr, MB_OK | MB_ICONERROR);
}

}  // namespace pndw
