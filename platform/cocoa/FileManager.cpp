/*
 * Carries out file-system requests with POSIX calls and std::filesystem, and reports each failure
 * as an Error in NSCocoaErrorDomain. Every failing public method goes through Fail. Fail fills the
 * caller's optional Error, when the pointer is not null, with the path and a sentence built by
 * DescriptionFor, and answers false. Write-side failures map errno through CocoaCodeForWriteErrno
 * and read-side ones through ReadCodeForErrno; the Operation picks the verb or the folder-listing
 * wording. Each URL method first checks its URL, then hands the path to the matching path method.
 */
#include "cocoa/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace cocoa {
namespace {

namespace fs = std::filesystem;

// Chooses the wording of a failure message. List has messages of its own and never uses a verb.
enum class Operation { Create, Copy, Move, Remove, List };

// Wraps a name in curly double quotes, the way the messages show it.
std::string Quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

std::string NameOf(const std::string& path) {
    const URL url = URL::fileURLWithPath(path);
    return url ? url.lastPathComponent() : path;
}

// The name of the folder that holds the item, used in messages about where a write failed. Falls
// back to the raw path when the path makes no URL.
std::string FolderNameOf(const std::string& path) {
    const URL url = URL::fileURLWithPath(path);
    return url ? url.URLByDeletingLastPathComponent().lastPathComponent() : path;
}

// For code 516, Copy and "/tmp/a/b.txt", this gives “b.txt” couldn’t be copied in the folder “a”
// because an item with the same name already exists. List is handled first because its verb would
// otherwise fall through to "removed".
std::string DescriptionFor(long code, Operation operation, const std::string& path) {
    const std::string name = Quoted(NameOf(path));
    const std::string folder = Quoted(FolderNameOf(path));
    const char* verb = operation == Operation::Create ? "created"
                       : operation == Operation::Copy ? "copied"
                       : operation == Operation::Move ? "moved"
                                                      : "removed";
    if (operation == Operation::List) {
        switch (code) {
        case NSFileReadNoSuchFileError:
            return "The folder " + name + " doesn\u2019t exist.";
        case NSFileReadNoPermissionError:
            return "The folder " + name + " couldn\u2019t be opened because you don\u2019t have permission to view it.";
        default:
            return "The folder " + name + " couldn\u2019t be opened.";
        }
    }
    switch (code) {
    case NSFileWriteFileExistsError:
        return name + " couldn\u2019t be " + verb + " in the folder " + folder +
               " because an item with the same name already exists.";
    case NSFileWriteNoPermissionError:
        return "You don\u2019t have permission to change the folder " + folder + " (" + name + " couldn\u2019t be " +
               verb + ").";
    case NSFileNoSuchFileError:
    case NSFileReadNoSuchFileError:
        return "The file " + name + " couldn\u2019t be " + verb + " because there is no such file or folder.";
    case NSFileReadNoPermissionError:
        return "The file " + name + " couldn\u2019t be opened because you don\u2019t have permission to view it.";
    case NSFileWriteOutOfSpaceError:
        return name + " couldn\u2019t be " + verb + " because there isn\u2019t enough space.";
    case NSFileWriteVolumeReadOnlyError:
        return name + " couldn\u2019t be " + verb + " because the volume is read only.";
    case NSFileWriteInvalidFileNameError:
        return name + " couldn\u2019t be " + verb + " because its name is not valid.";
    default:
        return name + " couldn\u2019t be " + verb + ".";
    }
}

// Fills *error only when the caller passed a place for it. Always answers false, so a caller can
// return the result directly.
bool Fail(std::optional<Error>* error, long code, Operation operation, const std::string& path) {
    if (error != nullptr) {
        error->emplace(NSCocoaErrorDomain, code,
                       Error::UserInfo{{NSFilePathErrorKey, path},
                                       {NSLocalizedDescriptionKey, DescriptionFor(code, operation, path)}});
    }
    return false;
}

bool FailWrite(std::optional<Error>* error, int posixErrno, Operation operation, const std::string& path) {
    return Fail(error, CocoaCodeForWriteErrno(posixErrno), operation, path);
}

// The read-side mapping: ENOENT and ENOTDIR give 260, EACCES and EPERM give 257, and anything else
// gives 256.
long ReadCodeForErrno(int posixErrno) {
    switch (posixErrno) {
    case ENOENT:
    case ENOTDIR:
        return NSFileReadNoSuchFileError;
    case EACCES:
    case EPERM:
        return NSFileReadNoPermissionError;
    default:
        return NSFileReadUnknownError;
    }
}

// Uses lstat, so a link whose target is gone still counts as an existing item.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Copies `source` (not following a link at the top) to `destination`, which
// does not exist. Answers 0 or the errno of the first failure together with
// whether it was the reading side.
std::pair<int, bool> CopyTree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec) {
        return {ec.value(), true};
    }
    // A link is recreated with the same target text instead of being followed, so a relative link
    // stays relative to its new place.
    if (fs::is_symlink(status)) {
        const fs::path target = fs::read_symlink(source, ec);
        if (ec) {
            return {ec.value(), true};
        }
        fs::create_symlink(target, destination, ec);
        return {ec ? ec.value() : 0, false};
    }
    if (fs::is_directory(status)) {
        // Writable while it is filled; the source's permissions are applied
        // afterwards, so a read-only folder copies as the platform's does.
        fs::create_directory(destination, ec);
        if (ec) {
            return {ec.value(), false};
        }
        fs::directory_iterator it(source, ec);
        if (ec) {
            return {ec.value(), true};
        }
        // An error while advancing makes increment(ec) end the loop, and the check after the loop
        // reports it as a read failure. The first failing child stops the whole copy, and whatever
        // was already copied is left in place.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const auto [err, reading] = CopyTree(it->path(), destination / it->path().filename());
            if (err != 0) {
                return {err, reading};
            }
        }
        if (ec) {
            return {ec.value(), true};
        }
        fs::permissions(destination, status.permissions(), ec);
        return {ec ? ec.value() : 0, false};
    }
    // Checking readability first makes an unreadable source file fail as a read error against the
    // source, not as a write error against the destination.
    if (access(source.c_str(), R_OK) != 0) {
        return {errno, true};
    }
    // With copy_options::none, copy_file fails if the destination already exists.
    fs::copy_file(source, destination, fs::copy_options::none, ec);
    return {ec ? ec.value() : 0, false};
}

} // namespace

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

bool FileManager::createDirectoryAtURL(const URL& url, bool withIntermediateDirectories,
                                       std::optional<Error>* error) {
    // An invalid URL fails as "no such file" (4), with an empty path in the error.
    if (!url) {
        return Fail(error, NSFileNoSuchFileError, Operation::Create, "");
    }
    return createDirectoryAtPath(url.path(), withIntermediateDirectories, error);
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                        std::optional<Error>* error) {
    if (path.empty()) {
        return Fail(error, NSFileNoSuchFileError, Operation::Create, path);
    }
    // Without intermediates only the last component is made, so a missing parent fails with
    // ENOENT, which gives code 4.
    if (!withIntermediateDirectories) {
        if (mkdir(path.c_str(), 0777) != 0) {
            return FailWrite(error, errno, Operation::Create, path);
        }
        return true;
    }
    // Walk down from the root, making each missing component.
    const std::string absolute = URL::fileURLWithPath(path).path();
    std::size_t position = 0;
    while (position != std::string::npos) {
        // For "/a/b", the search from index 1 finds the slash at 2, so "/a" is handled first. The
        // next search finds none, and substr(0, npos) gives "/a/b", after which the loop ends.
        position = absolute.find('/', position + 1);
        const std::string part = absolute.substr(0, position);
        struct stat info {};
        if (stat(part.c_str(), &info) == 0) {
            // An existing component that is not a folder fails as code 516 (an item already
            // exists).
            if (!S_ISDIR(info.st_mode)) {
                return FailWrite(error, EEXIST, Operation::Create, path);
            }
            continue;
        }
        // EEXIST is tolerated, so a component made elsewhere between the stat and the mkdir is not
        // treated as a failure.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            return FailWrite(error, errno, Operation::Create, path);
        }
    }
    return true;
}

bool FileManager::copyItemAtURL(const URL& source, const URL& destination, std::optional<Error>* error) {
    if (!source || !destination) {
        // Reports the path of the invalid URL, or the source's path when both are invalid.
        return Fail(error, NSFileNoSuchFileError, Operation::Copy, source ? destination.path() : source.path());
    }
    return copyItemAtPath(source.path(), destination.path(), error);
}

bool FileManager::copyItemAtPath(const std::string& source, const std::string& destination,
                                 std::optional<Error>* error) {
    // The source is checked before the destination, so a missing source is reported even when the
    // destination also exists.
    if (!Exists(source)) {
        return Fail(error, NSFileReadNoSuchFileError, Operation::Copy, source);
    }
    if (Exists(destination)) {
        return Fail(error, NSFileWriteFileExistsError, Operation::Copy, destination);
    }
    const auto [err, reading] = CopyTree(source, destination);
    // The reading flag decides which side is blamed: read codes go against the source, write codes
    // against the destination.
    if (err != 0) {
        return reading ? Fail(error, ReadCodeForErrno(err), Operation::Copy, source)
                       : FailWrite(error, err, Operation::Copy, destination);
    }
    return true;
}

bool FileManager::moveItemAtURL(const URL& source, const URL& destination, std::optional<Error>* error) {
    if (!source || !destination) {
        return Fail(error, NSFileNoSuchFileError, Operation::Move, source ? destination.path() : source.path());
    }
    return moveItemAtPath(source.path(), destination.path(), error);
}

bool FileManager::moveItemAtPath(const std::string& source, const std::string& destination,
                                 std::optional<Error>* error) {
    if (!Exists(source)) {
        return Fail(error, NSFileNoSuchFileError, Operation::Move, source);
    }
    // Never over an existing item, even one that appears after the check;
    // a file system that cannot promise that gets the check alone.
    int result = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
    // EINVAL is taken to mean the file system cannot do RENAME_NOREPLACE. In that case an
    // existence check followed by a plain rename is used instead.
    if (result != 0 && errno == EINVAL) {
        if (Exists(destination)) {
            return FailWrite(error, EEXIST, Operation::Move, destination);
        }
        result = rename(source.c_str(), destination.c_str());
    }
    if (result != 0) {
        // EEXIST is reported against the destination; any other failure is reported against the
        // source.
        return FailWrite(error, errno, Operation::Move, errno == EEXIST ? destination : source);
    }
    return true;
}

bool FileManager::removeItemAtURL(const URL& url, std::optional<Error>* error) {
    if (!url) {
        return Fail(error, NSFileNoSuchFileError, Operation::Remove, "");
    }
    return removeItemAtPath(url.path(), error);
}

bool FileManager::removeItemAtPath(const std::string& path, std::optional<Error>* error) {
    // An empty or missing path fails as "no such file" (4), before anything is removed.
    if (path.empty() || !Exists(path)) {
        return Fail(error, NSFileNoSuchFileError, Operation::Remove, path);
    }
    std::error_code ec;
    // remove_all removes a link itself, not its target, and removes a folder together with
    // everything inside it.
    fs::remove_all(path, ec);
    if (ec) {
        return FailWrite(error, ec.value(), Operation::Remove, path);
    }
    return true;
}

// The key list and the options are ignored. Every entry except "." and ".." is listed, hidden ones
// included.
std::optional<std::vector<URL>> FileManager::contentsOfDirectoryAtURL(const URL& url, const std::vector<std::string>&,
                                                                      unsigned long, std::optional<Error>* error) {
    const std::string path = url.path();
    auto fail = [&](long code) -> std::optional<std::vector<URL>> {
        Fail(error, code, Operation::List, path);
        return std::nullopt;
    };
    if (!url) {
        return fail(NSFileReadNoSuchFileError);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
    if (!folder) {
        // A path that names a file (ENOTDIR) gives the generic 256, so the message reads "couldn’t
        // be opened" rather than "doesn’t exist".
        return fail(errno == ENOTDIR ? NSFileReadUnknownError : ReadCodeForErrno(errno));
    }
    std::vector<std::string> names;
    // errno is cleared before each readdir call, because readdir answers null both at the end and
    // on failure; only a nonzero errno tells the two apart.
    errno = 0;
    while (const dirent* entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    if (errno != 0) {
        return fail(ReadCodeForErrno(errno));
    }
    // Sorting by the names' bytes makes the order the same on every run, whatever order the
    // directory gives.
    std::sort(names.begin(), names.end());
    std::vector<URL> entries;
    for (const std::string& name : names) {
        struct stat info {};
        // Joins the name without doubling the slash when listing the root.
        const std::string entryPath = path == "/" ? "/" + name : path + "/" + name;
        // lstat does not follow links, so a link to a folder is not marked as a folder.
        const bool isFolder = lstat(entryPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        // An entry whose path makes no URL is left out.
        if (URL entry = URL::fileURLWithPath(entryPath, isFolder)) {
            entries.push_back(entry);
        }
    }
    return entries;
}

std::vector<URL> FileManager::URLsForDirectory(NSSearchPathDirectory directory, unsigned long domains) const {
    std::vector<URL> found;
    // Only the applications folder is known; any other directory gives an empty list. When both
    // domains are asked for, the user folder comes before the local one.
    if (directory != NSApplicationDirectory) {
        return found;
    }
    auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    if (domains & NSUserDomainMask) {
        // The user folder comes from GLARVEX_USER_APPLICATIONS, or else HOME plus "/Applications",
        // or else the password entry's home plus "/Applications". It is added only when the result
        // makes a URL.
        std::string folder = variable("GLARVEX_USER_APPLICATIONS");
        if (folder.empty()) {
            std::string home = variable("HOME");
            if (home.empty()) {
                if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) {
                    home = user->pw_dir;
                }
            }
            folder = home.empty() ? "" : home + "/Applications";
        }
        if (URL url = URL::fileURLWithPath(folder, true)) {
            found.push_back(url);
        }
    }
    if (domains & NSLocalDomainMask) {
        // The local folder is always added: GLARVEX_LOCAL_APPLICATIONS when set, otherwise
        // "/Applications".
        const std::string folder = variable("GLARVEX_LOCAL_APPLICATIONS");
        found.push_back(URL::fileURLWithPath(folder.empty() ? "/Applications" : folder, true));
    }
    return found;
}

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
    struct stat info {};
    // Unlike Exists, stat follows links, so a link whose target is gone answers false.
    // *isDirectory is written only when the answer is true.
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (isDirectory != nullptr) {
        *isDirectory = S_ISDIR(info.st_mode);
    }
    return true;
}

} // namespace cocoa
