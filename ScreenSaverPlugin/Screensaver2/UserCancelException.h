#pragma once

#include <stdexcept>

namespace pndw {

// Thrown where a user cancel is noticed (audio render, declined replace
// prompt). It ends an export quietly: the host boundary catches it before the
// generic std::runtime_error handler, so its text is never shown to the user;
// the text only says where the cancel was seen.
class UserCancelException : public std::runtime_error {
public:
    explicit UserCancelException(const char* where) : std::runtime_error(where) {}
    UserCancelException(const UserCancelException&) = default;
    UserCancelException& operator=(const UserCancelException&) = default;
    ~UserCancelException() override = default;
};

} // namespace pndw
