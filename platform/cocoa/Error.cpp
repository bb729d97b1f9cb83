/*
 * Maps errno values to Cocoa file error codes. It also answers an Error's localized texts from its
 * user-info table, falling back to a generic description when none is stored.
 */
#include "cocoa/Error.h"

#include <cerrno>
#include <utility>

namespace cocoa {

// For example, ENOSPC and EDQUOT both give 640, while an errno not listed here, such as EIO, gives
// 512.
long CocoaCodeForWriteErrno(int posixErrno) {
    switch (posixErrno) {
    case EEXIST:
    case ENOTEMPTY:
        return NSFileWriteFileExistsError;
    case EACCES:
    case EPERM:
        return NSFileWriteNoPermissionError;
    case ENOENT:
    case ENOTDIR:
        return NSFileNoSuchFileError;
    case ENOSPC:
    case EDQUOT:
        return NSFileWriteOutOfSpaceError;
    case EROFS:
        return NSFileWriteVolumeReadOnlyError;
    case ENAMETOOLONG:
        return NSFileWriteInvalidFileNameError;
    default:
        return NSFileWriteUnknownError;
    }
}

Error::Error(std::string domain, long code, UserInfo userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

// Answers a copy of the stored value, or nullopt when the key is absent.
std::optional<std::string> Error::lookup(const std::string& key) const {
    const auto found = userInfo_.find(key);
    if (found == userInfo_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> Error::localizedDescription() const {
    if (auto description = lookup(NSLocalizedDescriptionKey)) {
        return description;
    }
    // For example, domain NSCocoaErrorDomain with code 4 gives "The operation couldn’t be
    // completed. (NSCocoaErrorDomain error 4.)".
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::optional<std::string> Error::localizedFailureReason() const {
    return lookup(NSLocalizedFailureReasonErrorKey);
}

std::optional<std::string> Error::localizedRecoverySuggestion() const {
    return lookup(NSLocalizedRecoverySuggestionErrorKey);
}

} // namespace cocoa
