#include "ExportWorkFolder.h"

#include "OutputHoldName.h"
#include "OutputName.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pndw {
namespace {

// What the random part of a work folder's name is made of.
constexpr char kRandomCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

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

// Removes everything inside an open folder but its entry `kept` (none when
// null). Each entry is looked at without following it: a link is removed as
// a link, a folder is opened refusing a link in its place and emptied the
// same way.
void EmptyFolderBut(int folder, const char* kept) {
    for (const std::string& name : Entries(folder)) {
        if (kept != nullptr && name == kept) {
            continue;
        }
        struct stat info {};
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const Descriptor inner(
                openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner) {
                EmptyFolderBut(inner.get(), nullptr);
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

// What a lock file may hold: a screen saver's name, far shorter than this.
constexpr std::size_t kNameContentLimit = 4096;

// Whether the lock file holds this screen saver's name, its case folded as
// the hold's name is (a volume that ignores case takes both for one output).
bool RecordsName(int lock, const std::string& name) {
    const std::string content = ReadStart(lock, kNameContentLimit);
    return content.size() < kNameContentLimit && SameOutputName(content, name);
}

// What the hold's file may hold: nothing yet, or the name of a work folder.
constexpr std::size_t kHoldContentLimit = 64;

// Stands for an item that is not a file of its own (a link, a folder, a
// device or a pipe) where a lock file was looked for.
constexpr int kNotAFile = -1;

struct OpenedFile {
    Descriptor file;
    struct stat info;  // of the item at the name (of the file once opened)
    int error;         // 0, kNotAFile or an error number
};

// The entry `name` of `folder` when it is a file of its own, open with
// `access` (O_RDONLY or O_RDWR). What is there is looked at before it is
// opened, so a device or a pipe is never opened; one put in its place
// meanwhile is not taken either. `info` tells the owner even where the file
// cannot be opened.
OpenedFile OpenFileOf(int folder, const char* name, int access) {
    OpenedFile opened{Descriptor(-1), {}, 0};
    if (fstatat(folder, name, &opened.info, AT_SYMLINK_NOFOLLOW) != 0) {
        opened.error = errno;
        return opened;
    }
    if (!S_ISREG(opened.info.st_mode)) {
        opened.error = kNotAFile;
        return opened;
    }
    Descriptor file(openat(folder, name, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        opened.error = errno == ELOOP ? kNotAFile : errno;
        return opened;
    }
    struct stat after {};
    if (fstat(file.get(), &after) != 0) {
        opened.error = errno;
        return opened;
    }
    if (!S_ISREG(after.st_mode)) {
        opened.error = kNotAFile;
        return opened;
    }
    if (!SameItem(opened.info, after)) {
        opened.error = ENOENT;  // replaced meanwhile: the one looked at is gone
        return opened;
    }
    opened.info = after;
    opened.file = std::move(file);
    return opened;
}

// Every lock here is an open file description's lock (Linux's "OFD" record
// lock) on the whole file: held for as long as that description is open in
// any process, let go with it whatever way the process ended, never shared
// between two opens (two exports in one process exclude each other as two
// processes do), and it can be tested without being taken. A write lock
// needs a descriptor open for writing, as some network file systems need for
// any lock; testing it needs none.
struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

// Takes the exclusive lock of `lock` without waiting: 0 when taken,
// EWOULDBLOCK while another holds it, another error number when it cannot
// tell.
int TryLock(int lock) {
    struct flock range = WholeFile(F_WRLCK);
    int locked = 0;
    do {
        locked = fcntl(lock, F_OFD_SETLK, &range);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        return 0;
    }
    return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
}

// Whether another open of the file holds its lock, found without taking it,
// so that looking never changes what another export finds: 1 held, 0 free,
// -1 when it cannot tell (errno says why).
int LockHeld(int file) {
    struct flock range = WholeFile(F_WRLCK);
    int tested = 0;
    do {
        tested = fcntl(file, F_OFD_GETLK, &range);
    } while (tested != 0 && errno == EINTR);
    if (tested != 0) {
        return -1;
    }
    return range.l_type == F_UNLCK ? 0 : 1;
}

void Pause(int ms = ExportWorkFolder::kHoldPause_ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// Whether the entry `name` of `parent` is the work folder of an export of
// `screenSaverName` that still runs: it names that screen saver and its lock
// is held. Only looked at: its lock is tested, never taken. A folder that
// cannot be looked into (another user's) tells nothing and counts as none.
bool IsOfARunningExport(int parent, const std::string& name, const std::string& screenSaverName) {
    if (!ExportWorkFolder::IsWorkFolderName(name)) {
        return false;
    }
    const Descriptor folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        return false;
    }
    const OpenedFile lock = OpenFileOf(folder.get(), ExportWorkFolder::kLockFileName, O_RDONLY);
    return lock.error == 0 && RecordsName(lock.file.get(), screenSaverName) && LockHeld(lock.file.get()) == 1;
}

// A file system that renames a file deleted while open (NFS, FUSE) keeps the
// new name in the folder until whoever had it open closes it: a folder that
// held one is tried again this often, kRemovePause_ms apart.
constexpr int kRemoveTries = 20;
constexpr int kRemovePause_ms = 10;

// Removes the empty folder `name` of `parent`: true when it is gone.
bool RemoveEmptyFolder(int parent, const std::string& name, int tries) {
    for (int tried = 1;; ++tried) {
        if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) {
            return true;
        }
        if (errno == ENOENT) {
            return true;
        }
        if ((errno != ENOTEMPTY && errno != EEXIST) || tried >= tries) {
            return false;
        }
        Pause(kRemovePause_ms);
    }
}

// Where the open item `fd` of this process is, as the system names it ("",
// when it cannot tell).
std::string PathOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 && static_cast<std::size_t>(n) < sizeof target ? std::string(target, static_cast<std::size_t>(n))
                                                               : std::string();
}

// Points every descriptor of this process that is still open on a file
// inside the open folder `folder` at /dev/null, keeping its number and its
// close-on-exec flag; all but `kept` (the folder's lock, let go of last). At
// the export's end nothing of it uses its folder any more, but a library may
// never let go of a file it opened (libmsi keeps its
// databases' files for the life of the process): a file system that keeps a
// file deleted while open under a hidden name (NFS, FUSE) would keep it, and
// the folder with it, for as long as the editor runs.
void LetGoOfFilesIn(int folder, int kept) {
    const std::string path = PathOf(folder);
    DIR* listing = opendir("/proc/self/fd");
    if (path.empty() || path[0] != '/' || listing == nullptr) {
        if (listing != nullptr) {
            closedir(listing);
        }
        return;
    }
    const std::string inside = path == "/" ? path : path + "/";
    std::vector<int> held;
    while (const dirent* entry = readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(listing) || fd == folder || fd == kept) {
            continue;
        }
        if (PathOf(static_cast<int>(fd)).compare(0, inside.size(), inside) == 0) {
            held.push_back(static_cast<int>(fd));
        }
    }
    closedir(listing);
    if (held.empty()) {
        return;
    }
    const Descriptor null(open("/dev/null", O_RDWR | O_CLOEXEC));
    for (const int fd : held) {
        const int flags = fcntl(fd, F_GETFD);
        if (null && flags >= 0) {
            dup3(null.get(), fd, (flags & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0);
        }
    }
}

// Removes the work folder `name` of `parent`, open as `folder`, whose lock
// file is open as `lock`: everything but the lock file first, then the lock
// file, closed before it is deleted (a file system that keeps a file deleted
// while open under a hidden name would keep the folder too), then the folder.
// Cut short at any point, what is left still has its lock file naming the
// screen saver, or is named by the hold's file: the next export of the name
// finishes it. True when the folder is gone.
bool RemoveWorkFolder(int parent, const std::string& name, int folder, Descriptor lock) {
    EmptyFolderBut(folder, ExportWorkFolder::kLockFileName);
    lock = Descriptor(-1);
    unlinkat(folder, ExportWorkFolder::kLockFileName, 0);
    return RemoveEmptyFolder(parent, name, kRemoveTries);
}

// Removes the entry `name` of `parent` when it is a work folder of this user
// left by an export of `screenSaverName` that no longer runs: its lock can be
// taken and it names that screen saver. The one the hold's file named
// (`namedByHold`, the hold now being this export's) is its export's for sure,
// whatever instant killed it: it is also removed with a lock file that names
// nothing yet, and without one when it is empty. The locks of folders of
// other names are never taken, not even for a moment.
bool RemoveIfLeftOver(int parent, const std::string& name, const std::string& screenSaverName, bool namedByHold) {
    if (!ExportWorkFolder::IsWorkFolderName(name)) {
        return false;
    }
    const Descriptor folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folderInfo {};
    if (!folder || fstat(folder.get(), &folderInfo) != 0 || folderInfo.st_uid != geteuid()) {
        return false;
    }
    const auto stillThere = [&] {
        struct stat now {};
        return fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameItem(now, folderInfo);
    };
    OpenedFile lock = OpenFileOf(folder.get(), ExportWorkFolder::kLockFileName, O_RDWR);
    if (lock.error == ENOENT) {
        return namedByHold && stillThere() && RemoveEmptyFolder(parent, name, 1);
    }
    const auto names = [&] {
        const std::string content = ReadStart(lock.file.get(), kNameContentLimit);
        return (namedByHold && content.empty()) ||
               (content.size() < kNameContentLimit && SameOutputName(content, screenSaverName));
    };
    // Held: its export still runs. Taken: whoever held it is gone.
    if (lock.error != 0 || !names() || TryLock(lock.file.get()) != 0 || !names() || !stillThere()) {
        return false;
    }
    return RemoveWorkFolder(parent, name, folder.get(), std::move(lock.file));
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The account's name, or its number where it has none.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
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
//
// In a folder shared by several accounts the file is another account's as
// often as not. It is readable by all, so that its lock can be tested and the
// work folder it names seen (not entered) by anyone; an export writes, locks
// and removes only a file of its own account with no other name (a hard
// link would carry what is written to a file elsewhere). Another account's
// file held by a running export refuses the export as that export's running;
// one that nobody holds stops it with the name of its owner.
class ExportWorkFolder::Hold {
public:
    // Throws the running-export text when an export of the name runs, the
    // hold's text when the hold cannot be taken, either way having touched
    // nothing (a file it made for the hold is removed again).
    Hold(const std::string& outputFolder, const std::string& screenSaverName);
    // Removes the file while still holding it, then lets go; a file kept
    // stays, let go.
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
    // Leaves the file where it is when the hold goes, naming the work folder
    // whose removal could not be finished, for the next export of the name.
    void Keep() { keep_ = true; }

private:
    [[noreturn]] void Stop(const std::string& reason) const;
    // Whether another account's file, held, is held by a running export of
    // the name: it names a work folder of its owner there.
    bool HeldByARunningExport(int file, const struct stat& info) const;

    // Opened for its names only (O_PATH), so a folder that can be searched
    // but not read is held too.
    Descriptor folder_;
    std::string folderPath_;
    std::string screenSaverName_;
    std::string fileName_;
    Descriptor file_;  // its lock is the hold
    std::string earlier_;
    bool keep_ = false;
};

namespace {

// Another account's free hold file is looked at again this often, the hold's
// pause apart, before the export is stopped: its export may be about to take
// it.
constexpr int kForeignTries = 4;

} // namespace

ExportWorkFolder::Hold::Hold(const std::string& outputFolder, const std::string& screenSaverName)
    : folder_(-1),
      folderPath_(outputFolder),
      screenSaverName_(screenSaverName),
      fileName_(HoldFileName(screenSaverName)),
      file_(-1) {
    const std::string notOurs = "An item that is not the export's own file has its name.";
    folder_ = Descriptor(open(outputFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_) {
        Fail(outputFolder, errno);
    }
    for (int tries = 1;; ++tries, Pause()) {
        // Made new, or the one there when it is a file of this account's
        // that can be the export's: never a link, a folder, a device or a
        // pipe, never another name of a file elsewhere.
        bool made = true;
        Descriptor file(openat(folder_.get(), fileName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file) {
            // Readable by every account whatever the umask, so that another
            // account's export tells this one's running.
            fchmod(file.get(), 0644);
        } else {
            // A folder the export cannot write to (or a full disk) stops it
            // as the folder of its own would.
            if (errno != EEXIST) {
                Fail(outputFolder, errno);
            }
            made = false;
            // Looked at through a descriptor that can only read: whoever's.
            const OpenedFile there = OpenFileOf(folder_.get(), fileName_.c_str(), O_RDONLY);
            if (there.error == kNotAFile) {
                Stop(notOurs);
            }
            if (there.error == ENOENT && tries < kHoldTries) {
                continue;  // removed meanwhile by the export that held it
            }
            if (there.error != 0 && there.error != ENOENT && there.info.st_uid != geteuid()) {
                throw std::runtime_error(ForeignHoldText(screenSaverName_, UserName(there.info.st_uid),
                                                         InFolder(folderPath_, fileName_)));
            }
            if (there.error != 0) {
                Stop(std::strerror(there.error));
            }
            if (there.info.st_nlink != 1) {
                Stop(notOurs);
            }
            if (there.info.st_uid != geteuid()) {
                const int held = LockHeld(there.file.get());
                if (held < 0) {
                    Stop(std::strerror(errno));
                }
                if (held == 1 && HeldByARunningExport(there.file.get(), there.info)) {
                    throw std::runtime_error(
                        ExportRunningText(screenSaverName_, InFolder(folderPath_, screenSaverName_)));
                }
                if (held == 1 && tries >= kHoldTries) {
                    Stop("Another program holds this file.");
                }
                if (held == 0 && tries >= kForeignTries) {
                    throw std::runtime_error(ForeignHoldText(screenSaverName_, UserName(there.info.st_uid),
                                                             InFolder(folderPath_, fileName_)));
                }
                continue;
            }
            // This account's: opened again for writing, as its lock needs.
            OpenedFile own = OpenFileOf(folder_.get(), fileName_.c_str(), O_RDWR);
            if (own.error == kNotAFile) {
                Stop(notOurs);
            }
            if ((own.error == ENOENT || (own.error == 0 && !SameItem(own.info, there.info))) && tries < kHoldTries) {
                continue;  // removed or replaced meanwhile
            }
            if (own.error != 0) {
                Stop(std::strerror(own.error));
            }
            if (own.info.st_nlink != 1 || own.info.st_uid != geteuid()) {
                Stop(notOurs);
            }
            file = std::move(own.file);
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
            if (!content.empty() && !ExportWorkFolder::IsWorkFolderName(content)) {
                Stop(notOurs);
            }
            // One taken over may have been made for the owner alone.
            fchmod(file.get(), 0644);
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

bool ExportWorkFolder::Hold::HeldByARunningExport(int file, const struct stat& info) const {
    const std::string named = ReadStart(file, kHoldContentLimit);
    if (IsOfARunningExport(folder_.get(), named, screenSaverName_)) {
        return true;
    }
    // Its folder cannot be looked into (it is for its owner alone): that it
    // is there, of the same owner, is what tells.
    struct stat folder {};
    return ExportWorkFolder::IsWorkFolderName(named) &&
           fstatat(folder_.get(), named.c_str(), &folder, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(folder.st_mode) &&
           folder.st_uid == info.st_uid;
}

ExportWorkFolder::Hold::~Hold() {
    struct stat info {};
    if (file_ && !keep_ && fstat(file_.get(), &info) == 0 && info.st_nlink == 1 && info.st_uid == geteuid() &&
        StillNamed(folder_.get(), fileName_, file_.get())) {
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
    return HoldFileNameOf(kHoldPrefix, screenSaverName);
}

namespace {

// The leftovers of `screenSaverName` in `outputFolder`, but the folder
// `kept` (an export's own, whatever case a listing spells it in: its lock
// keeps it anyway where the file system is sound).
int RemoveLeftoversBut(const std::string& outputFolder, const std::string& screenSaverName, const std::string& kept) {
    const Descriptor parent(open(outputFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        return 0;
    }
    int removed = 0;
    for (const std::string& name : Entries(parent.get())) {
        if (!(!kept.empty() && SameOutputName(name, kept)) &&
            RemoveIfLeftOver(parent.get(), name, screenSaverName, false)) {
            ++removed;
        }
    }
    return removed;
}

} // namespace

int ExportWorkFolder::RemoveLeftovers(const std::string& outputFolder, const std::string& screenSaverName) {
    return RemoveLeftoversBut(outputFolder, screenSaverName, std::string());
}

bool ExportWorkFolder::ExportRuns(const std::string& outputFolder, const std::string& screenSaverName) {
    // The folder the hold's file names: found in a folder that cannot be
    // listed too.
    const Descriptor folder(open(outputFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return false;
    }
    const OpenedFile hold = OpenFileOf(folder.get(), HoldFileName(screenSaverName).c_str(), O_RDONLY);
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

    // The folder the hold's file named: an export of the name killed since,
    // at whatever instant (found in a folder that cannot be listed too). It
    // goes while the file still names it, so that a kill now leaves it
    // named for the next export.
    RemoveIfLeftOver(hold_->folder(), hold_->earlier(), screenSaverName, true);

    // A new folder, made exclusively, for the owner alone, and named in the
    // hold's file before it is made: whatever instant kills this export, the
    // next export of the name finds what it left.
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kRandomCharacters - 2);
    std::string name;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        name = kNamePrefix;
        for (std::size_t i = 0; i < ExportWorkFolder::kRandomLength; ++i) {
            name += kRandomCharacters[pick(generator)];
        }
        error = hold_->Record(name);
        if (error == 0 && mkdirat(hold_->folder(), name.c_str(), 0700) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        Fail(outputFolder, error);
    }
    path_ = InFolder(outputFolder, name);

    // Locked, and only then named: a folder whose lock file names no screen
    // saver yet is never taken for a leftover but by the next export of the
    // name, and one that names it is locked until its export ends. Others
    // only test its lock, and never wait for it.
    lock_ = open((path_ + "/" + kLockFileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    error = lock_ < 0 ? errno : 0;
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
    if (error != 0) {
        Remove();
        Fail(outputFolder, error);
    }

    // Any other left by earlier exports of the name, where the folder can be
    // listed.
    RemoveLeftoversBut(outputFolder, screenSaverName, name);
}

ExportWorkFolder::~ExportWorkFolder() { Remove(); }

void ExportWorkFolder::Remove() {
    if (!path_.empty()) {
        const std::string name = path_.substr(path_.rfind('/') + 1);
        const Descriptor folder(openat(hold_->folder(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        bool removed = false;
        if (folder) {
            LetGoOfFilesIn(folder.get(), lock_);
            removed = RemoveWorkFolder(hold_->folder(), name, folder.get(), Descriptor(std::exchange(lock_, -1)));
        } else {
            removed = errno == ENOENT;
        }
        // Still there: the hold's file goes on naming it, for the next export
        // of the name to remove.
        if (!removed) {
            hold_->Keep();
        }
        path_.clear();
    }
    if (lock_ >= 0) {
        close(lock_);
        lock_ = -1;
    }
}

} // namespace pndw
