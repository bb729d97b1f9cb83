#include "ExportWorkFolder.h"

#include "OutputName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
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
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    int fd_;
};

// ".screensaver-export-" and six letters or digits, as mkdtemp names them.
bool IsWorkFolderName(const std::string& name) {
    const std::size_t prefixLength = std::strlen(ExportWorkFolder::kNamePrefix);
    if (name.size() != prefixLength + kRandomLength || name.compare(0, prefixLength, ExportWorkFolder::kNamePrefix) != 0) {
        return false;
    }
    for (std::size_t i = prefixLength; i < name.size(); ++i) {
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

// Whether the entry `name` of `folder` is the file open as `file`.
bool StillNamed(int folder, const std::string& name, int file) {
    struct stat named {};
    struct stat open {};
    return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(file, &open) == 0 &&
           SameItem(named, open);
}

// Up to `limit` bytes from the start of an open file.
std::string ReadStart(int file, std::size_t limit) {
    std::string content(limit, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = pread(file, content.data() + got, content.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    content.resize(got);
    return content;
}

// Whether the lock file holds exactly this name.
bool RecordsName(int lock, const std::string& name) { return ReadStart(lock, name.size() + 1) == name; }

// What the hold's file may hold: nothing yet, or the name of a work folder.
constexpr std::size_t kHoldContentLimit = 64;

// Stands for an item that is not a file of its own (a link, a folder, a
// device or a pipe) where a lock file was looked for.
constexpr int kNotAFile = -1;

struct OpenedFile {
    Descriptor file;
    int error;  // 0, kNotAFile or an error number
};

// The entry `name` of `folder` when it is a file of its own, open for
// reading and writing: locks on some network file systems need write access.
// What is there is looked at before it is opened, so a device or a pipe is
// never opened; one put in its place meanwhile is not taken either.
OpenedFile OpenLockable(int folder, const char* name) {
    struct stat before {};
    if (fstatat(folder, name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return {Descriptor(-1), errno};
    }
    if (!S_ISREG(before.st_mode)) {
        return {Descriptor(-1), kNotAFile};
    }
    Descriptor file(openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        return {Descriptor(-1), errno == ELOOP ? kNotAFile : errno};
    }
    struct stat after {};
    if (fstat(file.get(), &after) != 0) {
        return {Descriptor(-1), errno};
    }
    if (!S_ISREG(after.st_mode)) {
        return {Descriptor(-1), kNotAFile};
    }
    if (!SameItem(before, after)) {
        return {Descriptor(-1), ENOENT};  // replaced meanwhile: the one looked at is gone
    }
    return {std::move(file), 0};
}

// The lock file of an open work folder, when it is a file of its own; an
// empty holder otherwise.
Descriptor OpenLockFile(int folder) { return std::move(OpenLockable(folder, ExportWorkFolder::kLockFileName).file); }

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

void Pause() { usleep(static_cast<useconds_t>(ExportWorkFolder::kHoldPause_ms) * 1000); }

// Whether the entry `name` of `parent` is the work folder of an export of
// `screenSaverName` that still runs: its lock is held and it names that
// screen saver. A folder that cannot be looked into (another user's) tells
// nothing and counts as none.
bool IsOfARunningExport(int parent, const std::string& name, const std::string& screenSaverName) {
    if (!IsWorkFolderName(name)) {
        return false;
    }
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
    if (!IsWorkFolderName(name)) {
        return false;
    }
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

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

[[noreturn]] void Fail(const std::string& folder, int error) {
    throw std::runtime_error("Couldn't create a temporary folder in " + folder + "\n\t" + std::strerror(error) +
                             "\n\tCheck that the disk has free space and retry the export.");
}

} // namespace

// The hold on the screen saver's name in the output folder: the exclusive
// lock of its file there, taken without waiting, for the export's life.
// Whoever takes it first owns the file until it lets go; a file taken over
// from a killed export stays where it is. The file is removed only by the
// one that holds its lock, and whoever gets the lock checks that the name
// still leads to the file it locked: a lock got on a file removed meanwhile
// holds nothing, and is tried again.
class ExportWorkFolder::Hold {
public:
    // Throws the running-export text when an export of the name runs, the
    // hold's text when the hold cannot be taken, either way having touched
    // nothing (a file it made for the hold is removed again).
    Hold(const std::string& outputFolder, const std::string& screenSaverName);
    // Removes the file while still holding it, then lets go.
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // The output folder, for its names only.
    int folder() const { return folder_.get(); }
    // The work folder the file named when the hold was taken: a killed
    // export's, as its lock was free. Empty when it named none.
    const std::string& earlier() const { return earlier_; }
    // Names the work folder of the export that holds the name. Answers 0 or
    // the error number.
    int Record(const std::string& workFolderName);

private:
    [[noreturn]] void Stop(const std::string& reason) const;

    // Opened for its names only (O_PATH), so a folder that can be searched
    // but not read is held too.
    Descriptor folder_;
    std::string folderPath_;
    std::string screenSaverName_;
    std::string fileName_;
    Descriptor file_;  // its lock is the hold
    std::string earlier_;
};

ExportWorkFolder::Hold::Hold(const std::string& outputFolder, const std::string& screenSaverName)
    : folder_(-1),
      folderPath_(outputFolder),
      screenSaverName_(screenSaverName),
      fileName_(HoldFileName(screenSaverName)),
      file_(-1) {
    folder_ = Descriptor(open(outputFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_) {
        Fail(outputFolder, errno);
    }
    for (int tries = 1;; ++tries, Pause()) {
        // Made new (for the owner alone), or the one there when it is a file
        // that can be the export's: never a link, a folder, a device or a pipe.
        bool made = true;
        Descriptor file(openat(folder_.get(), fileName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file) {
            // A folder the export cannot write to (or a full disk) stops it
            // as the folder of its own would.
            if (errno != EEXIST) {
                Fail(outputFolder, errno);
            }
            made = false;
            OpenedFile there = OpenLockable(folder_.get(), fileName_.c_str());
            if (there.error == kNotAFile) {
                Stop("An item that is not the export's own file has its name.");
            }
            if (there.error == ENOENT && tries < kHoldTries) {
                continue;  // removed meanwhile by the export that held it
            }
            if (there.error != 0) {
                Stop(std::strerror(there.error));
            }
            file = std::move(there.file);
        }

        const int error = TryLock(file.get());
        if (error == 0) {
            if (!StillNamed(folder_.get(), fileName_, file.get())) {
                if (tries < kHoldTries) {
                    continue;
                }
                Stop("Another program holds this file.");
            }
            std::string content = ReadStart(file.get(), kHoldContentLimit);
            if (!content.empty() && !IsWorkFolderName(content)) {
                Stop("An item that is not the export's own file has its name.");
            }
            earlier_ = std::move(content);
            file_ = std::move(file);
            return;
        }
        if (error != EWOULDBLOCK) {
            // What could not be locked goes again when this export made it.
            if (made && StillNamed(folder_.get(), fileName_, file.get()) && ReadStart(file.get(), 1).empty()) {
                unlinkat(folder_.get(), fileName_.c_str(), 0);
            }
            Stop(std::strerror(error));
        }
        // Held. By a running export of the name once it has named its folder;
        // by an export on its way there, or by another program, otherwise.
        if (IsOfARunningExport(folder_.get(), ReadStart(file.get(), kHoldContentLimit), screenSaverName_)) {
            throw std::runtime_error(ExportRunningText(screenSaverName_, InFolder(folderPath_, screenSaverName_)));
        }
        if (tries >= kHoldTries) {
            Stop("Another program holds this file.");
        }
    }
}

ExportWorkFolder::Hold::~Hold() {
    if (file_ && StillNamed(folder_.get(), fileName_, file_.get())) {
        unlinkat(folder_.get(), fileName_.c_str(), 0);
    }
}

int ExportWorkFolder::Hold::Record(const std::string& workFolderName) {
    for (std::size_t written = 0; written < workFolderName.size();) {
        const ssize_t n = pwrite(file_.get(), workFolderName.data() + written, workFolderName.size() - written,
                                 static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        written += static_cast<std::size_t>(n);
    }
    // A file taken over may have held a longer name.
    return ftruncate(file_.get(), static_cast<off_t>(workFolderName.size())) == 0 ? 0 : errno;
}

void ExportWorkFolder::Hold::Stop(const std::string& reason) const {
    throw std::runtime_error(OutputHoldText(screenSaverName_, reason, InFolder(folderPath_, fileName_)));
}

std::string ExportWorkFolder::HoldFileName(const std::string& screenSaverName) {
    // FNV-1a, 64 bits: names that differ share a file only by a hash
    // collision, which makes them wait for each other and nothing worse.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : screenSaverName) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
    return std::string(kHoldPrefix) + digits;
}

int ExportWorkFolder::RemoveLeftovers(const std::string& outputFolder, const std::string& screenSaverName) {
    const Descriptor parent(open(outputFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        return 0;
    }
    int removed = 0;
    for (const std::string& name : Entries(parent.get())) {
        if (RemoveIfLeftOver(parent.get(), name, screenSaverName)) {
            ++removed;
        }
    }
    return removed;
}

bool ExportWorkFolder::ExportRuns(const std::string& outputFolder, const std::string& screenSaverName) {
    // The folder the hold's file names: found in a folder that cannot be
    // listed too.
    const Descriptor folder(open(outputFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return false;
    }
    const OpenedFile hold = OpenLockable(folder.get(), HoldFileName(screenSaverName).c_str());
    if (hold.error == 0 &&
        IsOfARunningExport(folder.get(), ReadStart(hold.file.get(), kHoldContentLimit), screenSaverName)) {
        return true;
    }
    // Any other, where the folder can be listed.
    const Descriptor listing(open(outputFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) {
        return false;
    }
    for (const std::string& name : Entries(listing.get())) {
        if (IsOfARunningExport(listing.get(), name, screenSaverName)) {
            return true;
        }
    }
    return false;
}

ExportWorkFolder::ExportWorkFolder(const std::string& outputFolder, const std::string& screenSaverName)
    : hold_(std::make_unique<Hold>(outputFolder, screenSaverName)) {
    // With the name held no other export of it starts; one whose hold's file
    // was taken away by hand while it ran is still found by its folder where
    // the folder can be listed. Refused before anything is removed or made.
    if (ExportRuns(outputFolder, screenSaverName)) {
        throw std::runtime_error(ExportRunningText(screenSaverName, InFolder(outputFolder, screenSaverName)));
    }

    // mkdtemp: a new folder, made exclusively, for the owner alone.
    std::string pattern = InFolder(outputFolder, std::string(kNamePrefix) + std::string(kRandomLength, 'X'));
    if (mkdtemp(pattern.data()) == nullptr) {
        Fail(outputFolder, errno);
    }
    path_ = pattern;

    // Made new, locked, and only then named: a folder whose lock file names
    // no screen saver yet is never taken for a leftover, and one that names
    // it is locked until its export ends. Others only try its lock for a
    // moment, and never wait for it.
    lock_ = open((path_ + "/" + kLockFileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = lock_ < 0 ? errno : 0;
    for (int tries = 1; error == 0; ++tries, Pause()) {
        error = TryLock(lock_);
        if (error != EWOULDBLOCK || tries >= kHoldTries) {
            break;
        }
        error = 0;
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
    // From here a second export of the name is told that this one runs.
    if (error == 0) {
        error = hold_->Record(path_.substr(path_.rfind('/') + 1));
    }
    if (error != 0) {
        Remove();
        Fail(outputFolder, error);
    }

    // Left by earlier exports of the name: the folder the hold's file named
    // (an export killed since; found in a folder that cannot be listed too),
    // then any other where the folder can be listed.
    RemoveIfLeftOver(hold_->folder(), hold_->earlier(), screenSaverName);
    RemoveLeftovers(outputFolder, screenSaverName);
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
