#pragma once

// Turns a system error of a failed file operation into the detail lines
// appended to the caller's first sentence: failure reason, recovery
// suggestion, code, domain and description, each with its label.

#include <optional>
#include <string>

#include "cocoa/Error.h"

namespace pndw {

class ErrorMessage {
public:
    // A method of the error that answers a text, or nil (nullopt).
    using StringSelector = std::optional<std::string> (cocoa::Error::*)() const;

    // "\nbecause <reason>\nyou could try <suggestion>\nerror code: <code>"
    // "\nerror domain: <domain>\nerror description: <description>", every
    // label present even when its value is empty; no line end at the end.
    static std::string MakeMessage(const cocoa::Error& error);

    // The text `selector` answers for `object`, or "" when it answers nil.
    static std::string GetString(const cocoa::Error& object, StringSelector selector);
};

} // namespace pndw
