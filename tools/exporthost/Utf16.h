// UTF-8 <-> UTF-16 for texts crossing the host boundary.
#pragma once

#include "exporter_sdk/SDKTypes.h"

#include <string>

namespace exporthost {

// Converts a NUL-terminated UTF-16 text of at most `maxUnits` units (the NUL
// included) to UTF-8. A missing NUL inside maxUnits ends the text at maxUnits.
// Unpaired surrogates become U+FFFD.
std::string ToUtf8(const PrUTF16Char* text, size_t maxUnits = exStringLength);
std::string ToUtf8(const std::u16string& text);

// Converts UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string ToUtf16(const std::string& text);

// Writes text with its NUL into a buffer of `units` units; false (and an
// empty buffer) when it does not fit.
bool CopyToBuffer(const std::u16string& text, PrUTF16Char* buffer, size_t units);

// Length of a NUL-terminated text inside `maxUnits`, or maxUnits when there
// is no NUL.
size_t BoundedLength(const PrUTF16Char* text, size_t maxUnits);

}  // namespace exporthost
