#pragma once

// The slice of NSError that the macOS build and Hatchway read: an error
// domain, an integer code and a user-info table whose well-known keys carry
// the localized description, failure reason and recovery suggestion. The file
// manager stand-in fills these in as the system's file manager does, with the
// same domains and codes.

#include <map>
#include <optional>
#include <string>

namespace cocoa {

// Error domains.
inline const std::string NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline const std::string NSPOSIXErrorDomain = "NSPOSIXErrorDomain";

// User-info keys.
inline const std::string NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline const std::string NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline const std::string NSLocalizedRecoverySuggestionErrorKey = "NSLocalizedRecoverySuggestion";
inline const std::string NSFilePathErrorKey = "NSFilePath";

// Error codes of NSCocoaErrorDomain (file system errors and the user cancel).
enum : long {
    NSFileNoSuchFileError = 4,
    NSFileLockingError = 255,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadInvalidFileNameError = 258,
    NSFileReadCorruptFileError = 259,
    NSFileReadNoSuchFileError = 260,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteInvalidFileNameError = 514,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSFileWriteVolumeReadOnlyError = 642,
    NSUserCancelledError = 3072,
};

// The Cocoa code a failed write-side file operation (create, copy, move,
// remove) reports for a POSIX errno: EEXIST 516, EACCES/EPERM 513,
// ENOENT/ENOTDIR 4, ENOSPC/EDQUOT 640, EROFS 642, ENAMETOOLONG 514, anything
// else 512.
long CocoaCodeForWriteErrno(int posixErrno);

class Error {
public:
    using UserInfo = std::map<std::string, std::string>;

    Error(std::string domain, long code, UserInfo userInfo = {});

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const UserInfo& userInfo() const { return userInfo_; }

    // Never empty: the description from the user info, or else the generic
    // "The operation couldn’t be completed. (<domain> error <code>.)".
    std::optional<std::string> localizedDescription() const;
    // nil (nullopt) unless the user info carries one.
    std::optional<std::string> localizedFailureReason() const;
    std::optional<std::string> localizedRecoverySuggestion() const;

private:
    std::optional<std::string> lookup(const std::string& key) const;

    std::string domain_;
    long code_;
    UserInfo userInfo_;
};

} // namespace cocoa
