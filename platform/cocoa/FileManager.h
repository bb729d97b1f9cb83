#pragma once
// The file manager as the macOS build and Hatchway use it. Every failing call
// answers false and, when `error` is given, fills it with an NSCocoaErrorDomain
// error as the system's file manager does: code 516 when an item already
// exists, 513 without permission, 4 when an item is missing on the write side,
// 260/257 when the source of a copy is missing/unreadable, 640 out of space,
// 642 read-only volume, 512 anything else. The error's user info carries the
// item's path (NSFilePath) and a localized description naming the item; file
// system errors carry no failure reason and no recovery suggestion.
//
// Stateless apart from the process's file system; safe to use from any thread.

#include "cocoa/Error.h"
#include "cocoa/URL.h"

#include <optional>
#include <string>
#include <vector>

namespace cocoa {

// Resource keys a listing can prefetch (see URL::getResourceValue).
inline const std::string NSURLIsDirectoryKey = "NSURLIsDirectoryKey";

enum NSSearchPathDirectory : unsigned long {
    NSApplicationDirectory = 1,
};

enum NSSearchPathDomainMask : unsigned long {
    NSUserDomainMask = 1,
    NSLocalDomainMask = 2,
};

class FileManager {
public:
    static FileManager& defaultManager();

    // Makes the folder. Without intermediates the parent must exist and
    // nothing may be at the path (516). With intermediates every missing
    // parent is made too, and a folder already at the path is success, as on
    // the real platform; a file in the way still answers 516.
    bool createDirectoryAtURL(const URL& url, bool withIntermediateDirectories, std::optional<Error>* error);
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                               std::optional<Error>* error);

    // Copies a file or a whole folder, symbolic links kept as links and
    // permissions kept. The destination must not exist (516).
    bool copyItemAtURL(const URL& source, const URL& destination, std::optional<Error>* error);
    bool copyItemAtPath(const std::string& source, const std::string& destination, std::optional<Error>* error);

    // Moves (renames) a file, a link or a folder within one volume. The
    // destination must not exist (516); a missing source answers 4; another
    // volume answers 512 here (the platform copies across volumes).
    bool moveItemAtURL(const URL& source, const URL& destination, std::optional<Error>* error);
    bool moveItemAtPath(const std::string& source, const std::string& destination, std::optional<Error>* error);

    // Removes a file, a link (not its target) or a folder with everything in
    // it. A missing item answers 4.
    bool removeItemAtURL(const URL& url, std::optional<Error>* error);
    bool removeItemAtPath(const std::string& path, std::optional<Error>* error);

    // The entries of a folder as URLs (folders as folder URLs), hidden ones
    // included, "." and ".." never; sorted by name, as the platform promises
    // no order. `keys` are the resource values to prefetch; here every value
    // is read when asked for. `options`: 0, the only one there is here.
    // A missing folder answers 260, one that cannot be read 257, a file 256.
    std::optional<std::vector<URL>> contentsOfDirectoryAtURL(const URL& url, const std::vector<std::string>& keys,
                                                             unsigned long options, std::optional<Error>* error);

    // The Applications folders of the domains in `domains`, user first: the
    // user's is ~/Applications, the local one /Applications. The variables
    // GLARVEX_USER_APPLICATIONS and GLARVEX_LOCAL_APPLICATIONS, when set, name
    // other folders for them (tests never touch the real ones). Empty for
    // any other directory, and for the user domain without a home folder.
    std::vector<URL> URLsForDirectory(NSSearchPathDirectory directory, unsigned long domains) const;

    // True when something is at the path (links followed); `isDirectory`, when
    // given, tells whether it is a folder.
    bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;

private:
    FileManager() = default;
};

} // namespace cocoa
