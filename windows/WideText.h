#pragma once

// UTF-8 inside, UTF-16 at every Win32 call: the two conversions the Windows
// build makes at that boundary.

#include <string>
#include <string_view>

namespace pndw {

// UTF-8 to UTF-16. A byte sequence that is not UTF-8 becomes U+FFFD, so a
// text always reaches the system whole.
std::wstring ToWide(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string FromWide(std::wstring_view text);

}  // namespace pndw
