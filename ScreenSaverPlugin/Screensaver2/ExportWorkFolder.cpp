#include "ExportWorkFolder.h"

#include "OutputName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pndw {
namespace {

// Length of the random part mkdtemp fills in.
constexpr std::size_t kRandomLength = 6;

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// ".screensaver-export-" and six letters or digits, as mkdtemp names them.
bool IsWorkFolderName(const char* name) {
    const std::size_t prefixLength = std::strlen(ExportWorkFolder::kNamePrefix);
    if (std::strlen(name) != prefixLength + kRandomLength ||
        std::strncmp(name, ExportWorkFolder::kNamePrefix, prefixLength) != 0) {
        return false;
    }
    for (std::size_t i = prefixLength; i < prefixLength + kRandomLength; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// The names in an open folder, "." and ".." left out. The descriptor stays
// open and its own.
std::vector<std::string> Entries(int folder) {
    std::vector<std::string> names;
    const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return names;
    }
    DIR* listing = fdopendir(copy);  // owns `copy` from here
    if (listing == nullptr) {
        close(copy);
        return names;
    }
    rewinddir(listing);
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    return names;
}

// Removes everything inside an open folder. Each entry is looked at without
// following it: a link is removed as a link, a folder is opened refusing a
// link in its place and emptied the same way.
void EmptyFolder(int folder) {
    for (const std::string& name : Entries(folder)) {
        struct stat info {};
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const Descriptor inner(
                openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner) {
                EmptyFolder(inner.get());
            }
            unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(folder, name.c_str(), 0);
        }
    }
}

// The same file: what a name points at now against what was opened.
bool SameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the lock file holds exactly this name.
bool RecordsName(int lock, const std::string& name) {
    std::string content(name.size() + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = pread(lock, content.data() + got, content.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got == name.size() && content.compare(0, got, name) == 0;
}

// The lock file of an open work folder, when it is a file of its own (not a
// link, a folder or a device); an empty holder otherwise.
Descriptor OpenLockFile(int folder) {
    Descriptor lock(openat(folder, ExportWorkFolder::kLockFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (lock && (fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        return Descriptor(-1);
    }
    return lock;
}

// Takes the exclusive lock of `lock` without waiting: 0 when taken,
// EWOULDBLOCK while another holds it, another error number when it cannot
// tell.
int TryLock(int lock) {
    int locked = 0;
    do {
        locked = flock(lock, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

// Whether the entry `name` of `parent` is the work folder of an export of
// `screenSaverName` that still runs: its lock is held and it names that
// screen saver. A folder that cannot be looked into (another user's) tells
// nothing and counts as none.
bool IsOfARunningExport(int parent, const std::string& name, const std::string& screenSaverName) {
    const Descriptor folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        return false;
    }
    const Descriptor lock = OpenLockFile(folder.get());
    // Taken: whoever held it is gone (closing the descriptor lets go again).
    // Any failure but "held" tells nothing either.
    return lock && TryLock(lock.get()) == EWOULDBLOCK && RecordsName(lock.get(), screenSaverName);
}

// Removes the entry `name` of `parent` when it is a work folder left by an
// export of `screenSaverName` that no longer runs.
bool RemoveIfLeftOver(int parent, const std::string& name, const std::string& screenSaverName) {
    const Descriptor folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folderInfo {};
    if (!folder || fstat(folder.get(), &folderInfo) != 0 || folderInfo.st_uid != geteuid()) {
        return false;
    }
    const Descriptor lock = OpenLockFile(folder.get());
    // Held: its export still runs. Taken: whoever held it is gone.
    if (!lock || TryLock(lock.get()) != 0 || !RecordsName(lock.get(), screenSaverName)) {
        return false;
    }
    // Still the folder that was opened, under its name.
    struct stat now {};
    if (fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameItem(now, folderInfo)) {
        return false;
    }
    EmptyFolder(folder.get());
    return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// The output folder's names held for one export while it looks for a running
// export of its screen saver and makes its own folder, so that of two exports
// of one name started together exactly one finds the other's folder: an
// exclusive lock on the folder itself, let go when the object goes (or its
// process ends). Where the file system has no such locks (some network file
// systems), the export goes on without it.
class FolderNamesLock {
public:
    explicit FolderNamesLock(int folder) : folder_(folder) {
        int locked = 0;
        do {
            locked = folder_ >= 0 ? flock(folder_, LOCK_EX) : -1;
        } while (locked != 0 && errno == EINTR);
        held_ = locked == 0;
    }
    ~FolderNamesLock() {
        if (held_) {
            flock(folder_, LOCK_UN);
        }
    }
    FolderNamesLock(const FolderNamesLock&) = delete;
    FolderNamesLock& operator=(const FolderNamesLock&) = delete;

private:
    int folder_;  // not owned
    bool held_ = false;
};

[[noreturn]] void Fail(const std::string& folder, int error) {
    throw std::runtime_error("Couldn't create a temporary folder in " + folder + "\n\t" + std::strerror(error) +
                             "\n\tCheck that the disk has free space and retry the export.");
}

} // namespace

int ExportWorkFolder::RemoveLeftovers(const std::string& outputFolder, const std::string& screenSaverName) {
    const Descriptor parent(open(outputFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        return 0;
    }
    int removed = 0;
    for (const std::string& name : Entries(parent.get())) {
        if (IsWorkFolderName(name.c_str()) && RemoveIfLeftOver(parent.get(), name, screenSaverName)) {
            ++removed;
        }
    }
    return removed;
}

bool ExportWorkFolder::ExportRuns(const std::string& outputFolder, const std::string& screenSaverName) {
    const Descriptor parent(open(outputFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        return false;
    }
    for (const std::string& name : Entries(parent.get())) {
        if (IsWorkFolderName(name.c_str()) && IsOfARunningExport(parent.get(), name, screenSaverName)) {
            return true;
        }
    }
    return false;
}

ExportWorkFolder::ExportWorkFolder(const std::string& outputFolder, const std::string& screenSaverName) {
    // Looking for a running export and making this one's folder are one step
    // for every other export into this folder.
    const Descriptor parent(open(outputFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FolderNamesLock names(parent.get());

    // Refused before anything is removed or made: the running export's
    // folder, its outputs and the leftovers stay as they are.
    if (ExportRuns(outputFolder, screenSaverName)) {
        std::string path = outputFolder;
        if (path.empty() || path.back() != '/') {
            path += '/';
        }
        throw std::runtime_error(ExportRunningText(screenSaverName, path + screenSaverName));
    }
    RemoveLeftovers(outputFolder, screenSaverName);

    // mkdtemp: a new folder, made exclusively, for the owner alone.
    std::string pattern = outputFolder;
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += std::string(kNamePrefix) + std::string(kRandomLength, 'X');
    if (mkdtemp(pattern.data()) == nullptr) {
        Fail(outputFolder, errno);
    }
    path_ = pattern;

    // Made new, locked, and only then named: a folder whose lock file names
    // no screen saver yet is never taken for a leftover, and one that names
    // it is locked until its export ends.
    lock_ = open((path_ + "/" + kLockFileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = lock_ < 0 ? errno : 0;
    if (error == 0) {
        int locked = 0;
        do {
            locked = flock(lock_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        error = locked != 0 ? errno : 0;
    }
    for (std::size_t written = 0; error == 0 && written < screenSaverName.size();) {
        const ssize_t n = write(lock_, screenSaverName.data() + written, screenSaverName.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (error != 0) {
        Remove();
        Fail(outputFolder, error);
    }
}

ExportWorkFolder::~ExportWorkFolder() { Remove(); }

void ExportWorkFolder::Remove() {
    if (!path_.empty()) {
        const Descriptor folder(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder) {
            EmptyFolder(folder.get());
        }
        rmdir(path_.c_str());
        path_.clear();
    }
    if (lock_ >= 0) {
        close(lock_);
        lock_ = -1;
    }
}

} // namespace pndw
