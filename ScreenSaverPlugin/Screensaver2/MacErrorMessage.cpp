/*
 * Builds the labelled detail lines of a system error, putting an empty string in for each text the
 * error leaves nil, so every label appears.
 */
#include "MacErrorMessage.h"

namespace pndw {

std::string ErrorMessage::MakeMessage(const cocoa::Error& error) {
    return "\nbecause " + GetString(error, &cocoa::Error::localizedFailureReason) +
           "\n" + "you could try " + GetString(error, &cocoa::Error::localizedRecoverySuggestion) +
           "\n" + "error code: " + std::to_string(error.code()) +
           "\n" + "error domain: " + error.domain() +
           "\n" + "error description: " + GetString(error, &cocoa::Error::localizedDescription);
}

std::string ErrorMessage::GetString(const cocoa::Error& object, StringSelector selector) {
    // Calls the chosen accessor through the member pointer and turns its nullopt into "".
    return (object.*selector)().value_or("");
}

} // namespace pndw
