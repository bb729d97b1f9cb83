// The export's own folder: made new and locked for the export's life, gone
// with it; what an earlier export of the same name left when it could not
// end well (killed half-way) is removed by the next one, and nothing else:
// not a folder of an export still running, not one of another name, not a
// link named like a leftover nor what it points to. While an export of a name
// runs, another export of that name into the same folder is refused, also
// where the folder can be written but not listed and where only descriptors
// open for writing can be locked; a hold that cannot be taken stops the
// export before it touches anything, and no other program's lock holds an
// export up.
#include "Support.h"

#include "ExportWorkFolder.h"
#include "OutputHoldName.h"
#include "OutputName.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

// Locks as the file system of a case has them. Set only in the child process
// a case runs its exports in; the test process locks as Linux does.
namespace lock_conditions {
// Every lock fails with this error number (0: none does).
int failWith = 0;
// As on NFS, where Linux locks a whole file with a byte-range lock that
// needs write access: a descriptor open for reading only cannot be locked.
bool writableOnly = false;
// Once a work folder's lock file has been locked or had its lock tested, the
// process writes a byte to `pausedReport` and waits for one on `pauseGate`
// (once): another export starts meanwhile (-1: no pause).
int pausedReport = -1;
int pauseGate = -1;
} // namespace lock_conditions

// Removals as a kill during them leaves them: the child process that sets
// this is killed as it is about to make its `killAtRemoval`th removal of a
// file or folder (0: never).
namespace removal_conditions {
int killAtRemoval = 0;
int removals = 0;
} // namespace removal_conditions

namespace {

bool IsWorkFolderLock(int fd) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) {
        return false;
    }
    const std::string target(path, static_cast<std::size_t>(n));
    return target.find("/.screensaver-export-") != std::string::npos && target.size() > 5 &&
           target.compare(target.size() - 5, 5, "/lock") == 0;
}

void PauseAfterLocking(int fd) {
    if (lock_conditions::pausedReport >= 0 && IsWorkFolderLock(fd)) {
        char c = 'p';
        [[maybe_unused]] const ssize_t written = write(lock_conditions::pausedReport, &c, 1);
        [[maybe_unused]] const ssize_t got = read(lock_conditions::pauseGate, &c, 1);
        lock_conditions::pausedReport = -1;
    }
}

void CountRemoval() {
    if (removal_conditions::killAtRemoval > 0 && ++removal_conditions::removals >= removal_conditions::killAtRemoval) {
        raise(SIGKILL);
    }
}

bool IsLockCommand(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_GETLK || command == F_OFD_SETLK ||
           command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

} // namespace

// Every flock and fcntl of this program, the work folder's included, comes
// here, and so does every removal.
extern "C" int flock(int fd, int operation) noexcept {
    if (lock_conditions::failWith != 0) {
        errno = lock_conditions::failWith;
        return -1;
    }
    if (lock_conditions::writableOnly && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    const int locked = static_cast<int>(syscall(SYS_flock, fd, operation));
    if (locked == 0 && (operation & LOCK_NB) != 0) {
        PauseAfterLocking(fd);
    }
    return locked;
}

extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (IsLockCommand(command)) {
        if (lock_conditions::failWith != 0) {
            errno = lock_conditions::failWith;
            return -1;
        }
        const bool takes = command != F_GETLK && command != F_OFD_GETLK;
        if (takes && lock_conditions::writableOnly &&
            (syscall(SYS_fcntl, fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
    }
    const int answer = static_cast<int>(syscall(SYS_fcntl, fd, command, argument));
    if (answer == 0 && (command == F_OFD_SETLK || command == F_OFD_GETLK)) {
        PauseAfterLocking(fd);
    }
    return answer;
}

extern "C" int unlinkat(int folder, const char* name, int flags) noexcept {
    CountRemoval();
    return static_cast<int>(syscall(SYS_unlinkat, folder, name, flags));
}

extern "C" int rmdir(const char* path) noexcept {
    CountRemoval();
    return static_cast<int>(syscall(SYS_rmdir, path));
}

namespace {

using namespace om_test;
using pndw::ExportWorkFolder;

// What an export in a child process runs under.
struct Conditions {
    // Without the rights to override a folder's permissions (as every user
    // but root; root gives them up), so a folder of mode 0300 can be written
    // but not listed.
    bool userRights = false;
    bool writableOnlyLocks = false;
    int lockError = 0;
    // Another account (0: stays root), as `setpriv --reuid --regid
    // --clear-groups` makes it.
    uid_t user = 0;
};

// Two accounts of a folder shared by several: one with a name, one without.
constexpr uid_t kUserA = 65534;
constexpr uid_t kUserB = 64999;

// The account's name, or its number where it has none.
std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// Gives up the capabilities that let root read or write past permissions.
bool DropOverrideRights() {
    if (geteuid() != 0) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const unsigned bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

// In a child process: from here on it runs under `conditions`.
void Enter(const Conditions& conditions) {
    if (conditions.userRights && !DropOverrideRights()) {
        std::_Exit(125);
    }
    if (conditions.user != 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(conditions.user, conditions.user, conditions.user) != 0 ||
         setresuid(conditions.user, conditions.user, conditions.user) != 0)) {
        std::_Exit(125);
    }
    lock_conditions::writableOnly = conditions.writableOnlyLocks;
    lock_conditions::failWith = conditions.lockError;
}

// Runs `step` in a child process under `conditions` and answers what it
// answered (an exception's text when it threw), or "no answer" when it had
// not answered a minute later (a step that waits for a lock without limit).
std::string InChild(const Conditions& conditions, const std::function<std::string()>& step) {
    int report[2];
    if (pipe(report) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        Enter(conditions);
        std::string answer;
        try {
            answer = step();
        } catch (const std::runtime_error& e) {
            answer = e.what();
        }
        [[maybe_unused]] const ssize_t written = write(report[1], answer.data(), answer.size());
        std::_Exit(0);
    }
    close(report[1]);
    std::string answer;
    pollfd entry{report[0], POLLIN, 0};
    char buffer[4096];
    for (;;) {
        if (poll(&entry, 1, 60000) != 1) {
            kill(child, SIGKILL);
            answer = "no answer";
            break;
        }
        const ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(report[0]);
    waitpid(child, nullptr, 0);
    return answer;
}

// An export's folder made in a child process under `conditions`, answering
// "made" once it is made (and then gone again with the child's export).
std::string ExportInChild(const Conditions& conditions, const std::string& out, const std::string& name) {
    return InChild(conditions, [&] {
        ExportWorkFolder folder(out, name);
        return std::string("made");
    });
}

// A folder an export leaves when it is killed half-way: a child process makes
// it, fills it as an export does (an installer being built, the database
// library's scratch file, a folder of its own) and is killed.
std::string LeftByAKilledExport(const std::string& out, const std::string& name, const Conditions& conditions = {}) {
    int report[2];
    if (pipe(report) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        Enter(conditions);
        ExportWorkFolder folder(out, name);
        WriteFile(folder.path() + "/installer.7.msi", "half an installer");
        WriteFile(folder.path() + "/.gsf-save-Ab12Cd", "scratch");
        fs::create_directories(folder.path() + "/inner/deeper");
        WriteFile(folder.path() + "/inner/deeper/videoFile", "media");
        const std::string path = folder.path() + "\n";
        [[maybe_unused]] const ssize_t written = write(report[1], path.data(), path.size());
        raise(SIGKILL);
    }
    close(report[1]);
    std::string path;
    char c = 0;
    while (read(report[0], &c, 1) == 1 && c != '\n') {
        path += c;
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return path;
}

// The same, while an export of that name runs in `out` (which refuses a new
// one there): made in a folder beside it, then moved in.
std::string LeftBesideARunningExport(const std::string& out, const std::string& name) {
    const std::string staging = out + ".staging";
    fs::create_directories(staging);
    const std::string made = LeftByAKilledExport(staging, name);
    if (made.empty()) {
        return {};
    }
    const std::string moved = out + "/" + fs::path(made).filename().string();
    fs::rename(made, moved);
    fs::remove_all(staging);  // the killed export's hold on its name there
    return moved;
}

// An export that runs in another process until it is told to end.
class RunningExport {
public:
    RunningExport(const std::string& out, const std::string& name, const Conditions& conditions = {}) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(end_) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(end_[1]);
            Enter(conditions);
            {
                ExportWorkFolder folder(out, name);
                WriteFile(folder.path() + "/installer.7.msi", "being built");
                const std::string path = folder.path() + "\n";
                [[maybe_unused]] const ssize_t written = write(ready[1], path.data(), path.size());
                char c = 0;
                [[maybe_unused]] const ssize_t got = read(end_[0], &c, 1);
            }
            std::_Exit(0);
        }
        close(ready[1]);
        close(end_[0]);
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') {
            path_ += c;
        }
        close(ready[0]);
    }
    ~RunningExport() {
        close(end_[1]);
        int status = 0;
        waitpid(child_, &status, 0);
    }
    RunningExport(const RunningExport&) = delete;
    RunningExport& operator=(const RunningExport&) = delete;
    const std::string& path() const { return path_; }

private:
    pid_t child_ = -1;
    int end_[2] = {-1, -1};
    std::string path_;
};

// A folder made by hand: named as given, with a lock file nobody holds whose
// content is `lockContent` (no lock file when nullopt).
std::string HandMade(const std::string& out, const std::string& name, std::optional<std::string> lockContent) {
    const std::string folder = out + "/" + name;
    fs::create_directories(folder);
    WriteFile(folder + "/installer.7.msi", "something");
    if (lockContent) {
        WriteFile(folder + "/lock", *lockContent);
    }
    return folder;
}

TEST(WorkFolder, IsNewOwnerOnlyLockedForItsLifeAndGoesWithIt) {
    TempFolder temp;
    std::string path;
    {
        ExportWorkFolder folder(temp.str(), "Clip");
        path = folder.path();
        ASSERT_EQ(path.rfind(temp.str() + "/.screensaver-export-", 0), 0u) << path;
        EXPECT_EQ(path.size(), temp.str().size() + 27);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(ReadFile(path + "/lock"), "Clip");
        // Another open of the lock file cannot take the lock while the
        // export lives.
        const int other = open((path + "/lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        EXPECT_NE(fcntl(other, F_OFD_SETLK, &whole), 0);
        close(other);
        // The hold's file can be read by every account, written by its own.
        EXPECT_EQ(fs::status(temp / ExportWorkFolder::HoldFileName("Clip")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        // Nor does the next export of the same name remove it.
        EXPECT_EQ(ExportWorkFolder::RemoveLeftovers(temp.str(), "Clip"), 0);
        WriteFile(path + "/engine64.cab", "x");
        fs::create_symlink(temp / "users-file", path + "/link");
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(Tree(temp.str()).empty());
}

TEST(WorkFolder, OnlyLeftoversOfTheSameNameWhoseExportEndedAreRemoved) {
    TempFolder temp;
    const std::string out = temp / "out";
    fs::create_directories(out);
    // The user's data, reachable through links that look like leftovers.
    const std::string users = temp / "users";
    fs::create_directories(users);
    WriteFile(users + "/lock", "Clip");
    WriteFile(users + "/thesis.txt", "the user's");
    fs::create_symlink(users, out + "/.screensaver-export-Lnk001");
    const std::string linkedLock = HandMade(out, ".screensaver-export-Lnk002", std::nullopt);
    fs::create_symlink(users + "/lock", linkedLock + "/lock");

    // First, as an export removes leftovers as it starts.
    const RunningExport running(out, "Clip");
    ASSERT_FALSE(running.path().empty());
    const std::string killed = LeftBesideARunningExport(out, "Clip");
    ASSERT_FALSE(killed.empty());
    // The killed export's folder links to the user's data: the link goes,
    // what it points to stays.
    fs::create_symlink(users, killed + "/inner/users");
    fs::create_symlink(users + "/thesis.txt", killed + "/thesis-link");
    const std::string otherName = LeftByAKilledExport(out, "Clip2");
    const std::string shorterName = LeftByAKilledExport(out, "Cli");
    const std::string unlocked = HandMade(out, ".screensaver-export-Ab12Cd", "Clip");
    const std::string unnamed = HandMade(out, ".screensaver-export-Ef34Gh", "");
    const std::string noLock = HandMade(out, ".screensaver-export-Ij56Kl", std::nullopt);
    const std::string notOurs[] = {
        HandMade(out, ".screensaver-export-Ab12C", "Clip"),
        HandMade(out, ".screensaver-export-Ab12Cd7", "Clip"),
        HandMade(out, ".screensaver-export-Ab12-d", "Clip"),
        HandMade(out, "screensaver-export-Ab12Cd", "Clip"),
        HandMade(out, "Clip", "Clip"),
    };

    EXPECT_EQ(ExportWorkFolder::RemoveLeftovers(out, "Clip"), 2);

    EXPECT_FALSE(fs::exists(fs::symlink_status(killed)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(unlocked)));
    for (const std::string& kept : {otherName, shorterName, running.path(), unnamed, noLock, linkedLock}) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(kept))) << kept;
        EXPECT_TRUE(fs::exists(kept + "/installer.7.msi")) << kept;
    }
    for (const std::string& kept : notOurs) {
        EXPECT_TRUE(fs::exists(kept + "/installer.7.msi")) << kept;
    }
    EXPECT_TRUE(fs::is_symlink(out + "/.screensaver-export-Lnk001"));
    EXPECT_TRUE(fs::is_symlink(linkedLock + "/lock"));
    EXPECT_EQ(Tree(users), (std::vector<std::string>{"lock", "thesis.txt"}));
    EXPECT_EQ(ReadFile(users + "/thesis.txt"), "the user's");
    EXPECT_EQ(ReadFile(users + "/lock"), "Clip");
    EXPECT_EQ(ReadFile(running.path() + "/lock"), "Clip");

    // The other name's leftover goes with an export of that name.
    EXPECT_EQ(ExportWorkFolder::RemoveLeftovers(out, "Clip2"), 1);
    EXPECT_FALSE(fs::exists(otherName));
    EXPECT_TRUE(fs::exists(shorterName));
}

// An export holds its output (its screen saver's name in its output folder)
// for its whole life: a second export of the same name into the same folder
// is refused with the alert's text before it removes or makes anything, a
// leftover of that name included; one of another name goes on beside it, and
// once the first has ended the name is free again.
TEST(WorkFolder, ASecondExportOfARunningNameIsRefusedAndTouchesNothing) {
    TempFolder temp;
    const std::string killed = LeftByAKilledExport(temp.str(), "Clip");
    ASSERT_TRUE(fs::exists(killed));
    std::optional<RunningExport> running;
    running.emplace(temp.str(), "Clip");
    ASSERT_FALSE(running->path().empty());
    EXPECT_FALSE(fs::exists(killed));  // its own start removed the leftover
    const std::string killedSince = LeftBesideARunningExport(temp.str(), "Clip");
    ASSERT_FALSE(killedSince.empty());
    const auto before = Tree(temp.str());

    EXPECT_TRUE(ExportWorkFolder::ExportRuns(temp.str(), "Clip"));
    EXPECT_FALSE(ExportWorkFolder::ExportRuns(temp.str(), "Clip2"));
    try {
        ExportWorkFolder second(temp.str(), "Clip");
        ADD_FAILURE() << "a second export of the name was let through: " << second.path();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "An export of the screen saver \"Clip\" to this folder is already running."
                                         "\n\tWait until it has ended, then retry the export."
                                         "\n\tPath: " + temp / "Clip");
    }
    EXPECT_EQ(Tree(temp.str()), before);
    EXPECT_EQ(ReadFile(running->path() + "/installer.7.msi"), "being built");

    // Another name, and the same name elsewhere, are other outputs.
    {
        ExportWorkFolder other(temp.str(), "Clip2");
        fs::create_directories(temp / "elsewhere");
        ExportWorkFolder elsewhere(temp / "elsewhere", "Clip");
    }

    running.reset();
    EXPECT_FALSE(ExportWorkFolder::ExportRuns(temp.str(), "Clip"));
    {
        ExportWorkFolder next(temp.str(), "Clip");
        EXPECT_FALSE(fs::exists(killedSince));
        EXPECT_EQ(ReadFile(next.path() + "/lock"), "Clip");
    }
}

// Exports of one name started together, each a process of its own: in every
// round exactly one gets the folder and each of the others is refused.
TEST(WorkFolder, OfExportsOfOneNameStartedTogetherExactlyOneGoesOn) {
    constexpr int kRounds = 10;
    constexpr int kExports = 6;
    TempFolder temp;
    for (int round = 0; round < kRounds; ++round) {
        int start[2];
        int results[2];
        int end[2];
        ASSERT_EQ(pipe(start), 0);
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(end), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kExports; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(start[1]);
                close(results[0]);
                close(end[1]);
                char c = 0;
                [[maybe_unused]] const ssize_t started = read(start[0], &c, 1);  // all at once
                std::optional<ExportWorkFolder> folder;
                char outcome = 'e';
                try {
                    folder.emplace(temp.str(), "Clip");
                    outcome = 'w';
                } catch (const std::runtime_error& e) {
                    outcome = std::string(e.what()).find("is already running") != std::string::npos ? 'r' : 'e';
                }
                [[maybe_unused]] const ssize_t written = write(results[1], &outcome, 1);
                // The winner holds its folder until every export has answered.
                [[maybe_unused]] const ssize_t ended = read(end[0], &c, 1);
                folder.reset();
                std::_Exit(0);
            }
            children.push_back(child);
        }
        close(start[0]);
        close(results[1]);
        close(end[0]);
        close(start[1]);  // end of file: every child starts now
        std::string outcomes;
        char c = 0;
        while (outcomes.size() < kExports && read(results[0], &c, 1) == 1) {
            outcomes += c;
        }
        close(results[0]);
        close(end[1]);
        for (const pid_t child : children) {
            waitpid(child, nullptr, 0);
        }
        std::sort(outcomes.begin(), outcomes.end());
        ASSERT_EQ(outcomes, "rrrrrw") << "round " << round;
        EXPECT_TRUE(Tree(temp.str()).empty()) << "round " << round;
    }
}

// An output folder that is missing or cannot be written to stops the export
// with the text of the folder it could not make, and nothing is made.
TEST(WorkFolder, AFolderThatCannotBeMadeThrows) {
    struct Case {
        const char* what;
        const char* folder;
        fs::perms mode;
        const char* error;
    };
    const Case cases[] = {
        {"missing", "missing", fs::perms::none, "No such file or directory"},
        {"read-only", "out", fs::perms::owner_read | fs::perms::owner_exec, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        if (c.mode != fs::perms::none) {
            fs::create_directories(temp / c.folder);
            fs::permissions(temp / c.folder, c.mode);
        }
        EXPECT_EQ(ExportInChild({.userRights = true}, temp / c.folder, "Clip"),
                  "Couldn't create a temporary folder in " + temp / c.folder + "\n\t" + c.error +
                      "\n\tCheck that the disk has free space and retry the export.");
        EXPECT_EQ(Tree(temp.str()), c.mode != fs::perms::none ? std::vector<std::string>{std::string(c.folder) + "/"}
                                                              : std::vector<std::string>{});
    }
}

// The hold in folders where the output folder's own lock failed open: one
// that can be written but not listed (a drop box), and a file system that
// locks only descriptors open for writing (NFS). A second export of the
// running name is refused there as anywhere, and what an export killed there
// left goes with the next export of the name, found by the hold's file where
// the folder cannot be listed.
TEST(WorkFolder, TheNameIsHeldWhereTheFolderCannotBeListedOrLocksNeedWriteAccess) {
    struct Case {
        const char* what;
        Conditions conditions;
        fs::perms mode;
    };
    const Case cases[] = {
        {"folder of mode 0300", {.userRights = true}, fs::perms::owner_write | fs::perms::owner_exec},
        {"locks need write access", {.writableOnlyLocks = true}, fs::perms::owner_all},
        {"both", {.userRights = true, .writableOnlyLocks = true}, fs::perms::owner_write | fs::perms::owner_exec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string out = temp / "out";
        fs::create_directories(out);
        fs::permissions(out, c.mode);
        const bool listable = (c.mode & fs::perms::owner_read) != fs::perms::none;
        // The conditions hold: the folder lists only when it should.
        EXPECT_EQ(InChild(c.conditions,
                          [&] {
                              DIR* listing = opendir(out.c_str());
                              const std::string answer = listing != nullptr ? "listed" : std::strerror(errno);
                              if (listing != nullptr) closedir(listing);
                              return answer;
                          }),
                  listable ? "listed" : "Permission denied");

        const std::string killed = LeftByAKilledExport(out, "Clip", c.conditions);
        ASSERT_TRUE(fs::is_directory(killed));
        std::optional<RunningExport> running;
        running.emplace(out, "Clip", c.conditions);
        ASSERT_FALSE(running->path().empty());
        EXPECT_FALSE(fs::exists(killed)) << "the killed export's folder stays";
        const auto before = Tree(out);
        EXPECT_EQ(ExportInChild(c.conditions, out, "Clip"),
                  pndw::ExportRunningText("Clip", out + "/Clip"));
        EXPECT_EQ(InChild(c.conditions, [&] { return std::string(ExportWorkFolder::ExportRuns(out, "Clip") ? "runs" : "none"); }),
                  "runs");
        EXPECT_EQ(Tree(out), before);
        EXPECT_EQ(ReadFile(running->path() + "/installer.7.msi"), "being built");
        // Another name is another output.
        EXPECT_EQ(ExportInChild(c.conditions, out, "Clip2"), "made");

        running.reset();
        EXPECT_TRUE(Tree(out).empty());
        EXPECT_EQ(ExportInChild(c.conditions, out, "Clip"), "made");
        EXPECT_TRUE(Tree(out).empty());
    }
}

// A hold that cannot be taken, for any reason but a running export, stops
// the export with the one alert's text, before it removes or makes anything:
// the leftover of a killed export stays, as does whatever is at the hold's
// name, and the user's data it may lead to.
TEST(WorkFolder, AHoldThatCannotBeTakenStopsTheExportBeforeItTouchesAnything) {
    const std::string notOurs = "An item that is not the export's own file has its name.";
    struct Case {
        const char* what;
        int lockError;
        std::function<void(const std::string& hold, const std::string& users)> prepare;
        std::string reason;
    };
    const Case cases[] = {
        {"descriptor that cannot be locked", EBADF, nullptr, "Bad file descriptor"},
        {"no lock manager", ENOLCK, nullptr, "No locks available"},
        {"a folder of the user's", 0, [](const std::string& hold, const std::string&) {
             fs::create_directories(hold + "/inside");
         }, notOurs},
        {"a link to the user's file", 0, [](const std::string& hold, const std::string& users) {
             fs::create_symlink(users + "/thesis.txt", hold);
         }, notOurs},
        {"a file of the user's", 0, [](const std::string& hold, const std::string&) {
             WriteFile(hold, "the user's");
         }, notOurs},
        {"a pipe", 0, [](const std::string& hold, const std::string&) { mkfifo(hold.c_str(), 0600); }, notOurs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string out = temp / "out";
        const std::string users = temp / "users";
        fs::create_directories(out);
        fs::create_directories(users);
        WriteFile(users + "/thesis.txt", "the user's");
        const std::string hold = out + "/" + ExportWorkFolder::HoldFileName("Clip");
        const std::string killed = LeftByAKilledExport(out, "Clip");
        ASSERT_TRUE(fs::is_directory(killed));
        // The killed export's hold goes, so that only the case's item is at
        // its name.
        fs::remove(hold);
        if (c.prepare) {
            c.prepare(hold, users);
        }
        WriteFile(out + "/Clip.zip", "an earlier export");
        const auto before = Tree(out);

        EXPECT_EQ(ExportInChild({.lockError = c.lockError}, out, "Clip"),
                  pndw::OutputHoldText("Clip", c.reason, hold));
        EXPECT_EQ(Tree(out), before);
        EXPECT_EQ(ReadFile(users + "/thesis.txt"), "the user's");
        if (c.lockError == 0) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(hold)));
        }
    }
}

// Another program that holds a lock on the output folder or on the hold's
// file until the object goes: as `flock -x PATH COMMAND` runs it, or with a
// POSIX record lock on the whole file, as programs that lock with lockf or
// fcntl take it (the kind of lock an export's hold is tested against).
class ForeignLock {
public:
    enum Kind { kFlock, kRecordLock };

    ForeignLock(const std::string& path, Kind kind) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(ready[1], STDOUT_FILENO);
            close(ready[0]);
            close(ready[1]);
            if (kind == kFlock) {
                execlp("flock", "flock", "-x", "-o", path.c_str(), "-c", "echo held; exec sleep 600",
                       static_cast<char*>(nullptr));
                std::_Exit(127);
            }
            const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            if (file < 0 || fcntl(file, F_SETLK, &whole) != 0) {
                std::_Exit(1);
            }
            [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, "held\n", 5);
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char c = 0;
        std::string line;
        while (read(ready[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(ready[0]);
        held_ = line == "held";
    }
    ~ForeignLock() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool held() const { return held_; }
    // Still holding: the program has not ended.
    bool holds() const { return held_ && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// No other program's lock holds an export up: the output folder's own lock
// is none of the export's business, and a hold's file held by a program that
// is not an export ends the export with the alert's text after a bounded
// number of tries, while that program still holds it.
TEST(WorkFolder, AnotherProgramsLockNeverHoldsTheExportUp) {
    TempFolder temp;
    const std::string out = temp / "out";
    fs::create_directories(out);
    const std::string hold = out + "/" + ExportWorkFolder::HoldFileName("Clip");
    {
        const ForeignLock onTheFolder(out, ForeignLock::kFlock);
        ASSERT_TRUE(onTheFolder.held());
        EXPECT_EQ(ExportInChild({}, out, "Clip"), "made");
        EXPECT_TRUE(onTheFolder.holds());
        EXPECT_TRUE(Tree(out).empty());
    }
    {
        const ForeignLock onTheHold(hold, ForeignLock::kRecordLock);
        ASSERT_TRUE(onTheHold.held());
        const auto before = Tree(out);
        EXPECT_EQ(ExportInChild({}, out, "Clip"),
                  pndw::OutputHoldText("Clip", "Another program holds this file.", hold));
        EXPECT_TRUE(onTheHold.holds()) << "the export answered only once the other program had let go";
        EXPECT_EQ(Tree(out), before);
    }
    // Let go, the name is free again; the file the other program made goes
    // with the export that took it over.
    EXPECT_EQ(ExportInChild({}, out, "Clip"), "made");
    EXPECT_TRUE(Tree(out).empty());
}


// A pass-through FUSE mount of a folder (outputmanager_passthrough, over
// libfuse's default settings): a file deleted while open is renamed to
// ".fuse_hidden..." until it is closed, as NFS renames it to ".nfs...".
class FuseMount {
public:
    FuseMount(const std::string& below, const std::string& at) : at_(at) {
        int errors[2];
        if (pipe(errors) != 0) {
            why_ = "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(errors[1], STDERR_FILENO);
            close(errors[0]);
            close(errors[1]);
            execl(GLARVEX_PASSTHROUGH_FS, GLARVEX_PASSTHROUGH_FS, below.c_str(), at.c_str(),
                  static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(errors[1]);
        // Mounted once the mount point is on a file system of its own, or
        // failed once the program has ended.
        struct stat parent {};
        stat(fs::path(at).parent_path().c_str(), &parent);
        for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {
            struct stat point {};
            if (stat(at.c_str(), &point) == 0 && point.st_dev != parent.st_dev) {
                mounted_ = true;
                break;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(10000);
        }
        if (!mounted_) {
            char buffer[4096];
            const ssize_t n = read(errors[0], buffer, sizeof buffer);
            why_ = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "the mount never appeared";
        }
        close(errors[0]);
    }
    ~FuseMount() {
        if (mounted_) {
            umount2(at_.c_str(), MNT_DETACH);
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string at_;
    pid_t pid_ = -1;
    bool mounted_ = false;
    std::string why_;
};

// A folder on each kind of file system the work folder is tried on: local, or
// a FUSE pass-through mount of a local one. `out` is where exports go; `below`
// is the same folder as the disk has it, hidden names included.
struct Place {
    const char* what;
    bool fuse;
};

class Where {
public:
    explicit Where(const Place& place) {
        below_ = temp_ / "below";
        fs::create_directories(below_);
        if (!place.fuse) {
            out_ = below_;
            return;
        }
        fs::create_directories(temp_ / "mount");
        mount_.emplace(below_, temp_ / "mount");
        out_ = temp_ / "mount";
    }
    // Why the place could not be made; empty when it is there.
    std::string missing() const {
        return mount_ && !mount_->mounted() ? "A FUSE mount cannot be made here: " + mount_->why() : std::string();
    }
    // A new folder there to export into.
    std::string Folder(const std::string& name) const {
        fs::create_directories(out_ + "/" + name);
        return out_ + "/" + name;
    }
    // What is in that folder once every file deleted while open has been
    // closed by whoever had it open (the export's processes have ended; a
    // file system lets go of such a file once it learns of the close), as
    // the disk below has it.
    std::vector<std::string> Settled(const std::string& name) const {
        std::vector<std::string> entries;
        for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
            entries = Tree(below_ + "/" + name);
            if (std::none_of(entries.begin(), entries.end(),
                             [](const std::string& e) { return e.find(".fuse_hidden") != std::string::npos; })) {
                break;
            }
            usleep(10000);
        }
        return entries;
    }

private:
    TempFolder temp_;
    std::string below_;
    std::string out_;
    std::optional<FuseMount> mount_;
};

const Place kPlaces[] = {{"local folder", false}, {"FUSE mount", true}};

// A successful export leaves nothing, on a file system that renames a file
// deleted while open as on any other: not its folder, not a hidden file.
TEST(WorkFolder, ASuccessfulExportLeavesNothingWhereDeletedOpenFilesAreRenamed) {
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.what);
        const Where where(place);
        if (!where.missing().empty()) {
            GTEST_SKIP() << where.missing();
        }
        const std::string out = where.Folder("out");
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(InChild({}, [&] {
                          ExportWorkFolder folder(out, "Clip");
                          WriteFile(folder.path() + "/installer.7.msi", "an installer");
                          return std::string("made");
                      }),
                      "made");
            EXPECT_EQ(where.Settled("out"), std::vector<std::string>{}) << "round " << round;
        }
        // A library that never lets go of a file it opened in the folder (as
        // libmsi keeps its databases' files), deleted or not, while the
        // process goes on after the export (the editor does).
        EXPECT_EQ(InChild({}, [&] {
                      std::vector<int> kept;
                      {
                          ExportWorkFolder folder(out, "Clip");
                          WriteFile(folder.path() + "/installer.7.msi", "an installer");
                          WriteFile(folder.path() + "/audioFile.cab", "a cabinet");
                          kept.push_back(open((folder.path() + "/installer.7.msi").c_str(), O_RDONLY));
                          kept.push_back(open((folder.path() + "/audioFile.cab").c_str(), O_RDONLY));
                          fs::remove(folder.path() + "/installer.7.msi");
                      }
                      const std::vector<std::string> left = where.Settled("out");
                      for (const int fd : kept) {
                          close(fd);
                      }
                      return ::testing::PrintToString(left);
                  }),
                  ::testing::PrintToString(std::vector<std::string>{}));
        EXPECT_EQ(where.Settled("out"), std::vector<std::string>{});
    }
}

// A kill at any point of a removal, of the export's own folder at its end
// or of a dead export's folder as the next export starts, leaves what the
// next export of the name removes: its lock goes last and is closed before
// it is deleted. Over a local folder and a FUSE mount.
TEST(WorkFolder, ARemovalCutShortAtAnyPointIsFinishedByTheNextExport) {
    enum class Removal { kOwnAtItsEnd, kDeadExportsAtTheStart };
    for (const Place& place : kPlaces) {
        const Where where(place);
        if (!where.missing().empty()) {
            GTEST_SKIP() << where.missing();
        }
        for (const Removal removal : {Removal::kOwnAtItsEnd, Removal::kDeadExportsAtTheStart}) {
            SCOPED_TRACE(std::string(place.what) +
                         (removal == Removal::kOwnAtItsEnd ? ", own folder" : ", dead export's folder"));
            int points = 0;
            int left = 0;
            for (int killAt = 1; killAt < 20; ++killAt) {
                const std::string name = (removal == Removal::kOwnAtItsEnd ? "own" : "dead") + std::to_string(killAt);
                const std::string out = where.Folder(name);
                if (removal == Removal::kDeadExportsAtTheStart) {
                    ASSERT_FALSE(LeftByAKilledExport(out, "Clip").empty());
                }
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    if (removal == Removal::kDeadExportsAtTheStart) {
                        removal_conditions::killAtRemoval = killAt;
                    }
                    {
                        ExportWorkFolder folder(out, "Clip");
                        WriteFile(folder.path() + "/installer.7.msi", "half an installer");
                        WriteFile(folder.path() + "/.gsf-save-Ab12Cd", "scratch");
                        fs::create_directories(folder.path() + "/inner/deeper");
                        WriteFile(folder.path() + "/inner/deeper/videoFile", "media");
                        removal_conditions::killAtRemoval = killAt;
                    }
                    std::_Exit(0);
                }
                int status = 0;
                waitpid(child, &status, 0);
                if (!WIFSIGNALED(status)) {
                    break;  // past its last removal
                }
                ++points;
                EXPECT_EQ(ExportInChild({}, out, "Clip"), "made") << "killed at removal " << killAt;
                const auto settled = where.Settled(name);
                if (!settled.empty()) {
                    ++left;
                    ADD_FAILURE() << "killed at removal " << killAt << ", left: " << ::testing::PrintToString(settled);
                }
            }
            // Each entry of the folder, its lock, the folder and the hold.
            EXPECT_GE(points, 8);
            EXPECT_EQ(left, 0) << "of " << points << " kills";
        }
    }
}

// A folder shared by several accounts (sticky, writable by all): while one
// account's export of a name runs, another account's export of it is refused
// as a second export; once the first was killed, the other account is told
// whose file holds the name, and nothing of the first account's is touched;
// its owner's next export takes it back and clears what the kill left.
TEST(WorkFolder, InAFolderSharedByTwoAccountsEachIsToldWhatStopsIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "two accounts need root to run as them";
    }
    TempFolder temp;
    fs::permissions(temp.str(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string out = temp / "shared";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all | fs::perms::sticky_bit);
    const Conditions a{.user = kUserA};
    const Conditions b{.user = kUserB};
    const std::string hold = out + "/" + ExportWorkFolder::HoldFileName("Clip");
    // Left by a killed export as the hold's file once was made: for its owner
    // alone. Taken over, it is opened to all.
    WriteFile(hold, "");
    ASSERT_EQ(chown(hold.c_str(), kUserA, kUserA), 0);
    fs::permissions(hold, fs::perms::owner_read | fs::perms::owner_write);
    {
        const RunningExport running(out, "Clip", a);
        ASSERT_FALSE(running.path().empty());
        const auto before = Tree(out);
        EXPECT_EQ(ExportInChild(b, out, "Clip"), pndw::ExportRunningText("Clip", out + "/Clip"));
        EXPECT_EQ(Tree(out), before);
        EXPECT_EQ(ReadFile(running.path() + "/installer.7.msi"), "being built");
        // Another name is another output, for the other account too.
        EXPECT_EQ(ExportInChild(b, out, "Clip2"), "made");
        EXPECT_EQ(Tree(out), before);
    }
    EXPECT_EQ(Tree(out), std::vector<std::string>{});

    const std::string killed = LeftByAKilledExport(out, "Clip", a);
    ASSERT_TRUE(fs::is_directory(killed));
    const auto before = Tree(out);
    EXPECT_EQ(ExportInChild(b, out, "Clip"), pndw::ForeignHoldText("Clip", UserName(kUserA), hold));
    EXPECT_EQ(Tree(out), before);
    EXPECT_EQ(fs::status(hold).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    EXPECT_EQ(ExportInChild(a, out, "Clip"), "made");
    EXPECT_EQ(Tree(out), std::vector<std::string>{});
    {
        const RunningExport running(out, "Clip", b);
        ASSERT_FALSE(running.path().empty());
        EXPECT_EQ(ExportInChild(a, out, "Clip"), pndw::ExportRunningText("Clip", out + "/Clip"));
    }
    EXPECT_EQ(Tree(out), std::vector<std::string>{});
}

// A file at the hold's name that another account owns, or that is another
// name of a file elsewhere (a hard link), is never written, locked for the
// hold or removed, not even by root: the export stops before it touches
// anything, naming the owner where it is another account's.
TEST(WorkFolder, AHoldNameOfAnotherAccountOrWithAnotherLinkIsNeverWrittenOrRemoved) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another account's file needs root to make";
    }
    const std::string notOurs = "An item that is not the export's own file has its name.";
    struct Case {
        const char* what;
        const char* content;
        uid_t owner;
        bool hardLink;
    };
    const Case cases[] = {
        {"another account's empty file", "", kUserA, false},
        {"another account's file", "the user's", kUserA, false},
        {"another account's file that names a work folder", ".screensaver-export-Ab12Cd", kUserA, false},
        {"a hard link to the user's empty file", "", 0, true},
        {"a hard link to the user's file that names a work folder", ".screensaver-export-Ab12Cd", 0, true},
        {"a hard link to another account's file", "", kUserA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string out = temp / "out";
        const std::string users = temp / "users";
        fs::create_directories(out);
        fs::create_directories(users);
        const std::string hold = out + "/" + ExportWorkFolder::HoldFileName("Clip");
        const std::string file = c.hardLink ? users + "/file" : hold;
        WriteFile(file, c.content);
        ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
        if (c.hardLink) {
            fs::create_hard_link(file, hold);
        }
        const auto before = Tree(temp.str());

        EXPECT_EQ(ExportInChild({}, out, "Clip"), c.hardLink ? pndw::OutputHoldText("Clip", notOurs, hold)
                                                             : pndw::ForeignHoldText("Clip", UserName(c.owner), hold));
        EXPECT_EQ(Tree(temp.str()), before);
        EXPECT_EQ(ReadFile(hold), c.content);
        struct stat info {};
        if (stat(hold.c_str(), &info) != 0) {
            ADD_FAILURE() << "the file at the hold's name is gone";
            continue;
        }
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_nlink, c.hardLink ? 2u : 1u);
    }
}

// Names that differ only in case are one output where the volume ignores
// case: they share one hold, so while one runs the other is refused at once
// with the running export's alert, before it touches anything.
TEST(WorkFolder, NamesThatDifferOnlyInCaseShareOneHold) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"Clip", "clip", true},
        {"Clip", "CLIP", true},
        {"\xc3\x89mile", "\xc3\xa9mile", true},                                      // Émile, émile
        {"\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91", "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1", true},  // ΣΟΦΙΑ
        {"\xcf\x82", "\xcf\x83", true},                                              // final and plain sigma
        {"\xc4\xb1", "I", true},                                                     // dotless i, I
        {"\xe2\x84\xaa", "k", true},                                                 // Kelvin sign, k
        {"\xd0\x9a\xd0\xbb\xd0\xb8\xd0\xbf", "\xd0\xba\xd0\xbb\xd0\xb8\xd0\xbf", true},  // Клип, клип
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", true},                              // Deseret long I, long i
        {"Clip", "Clip2", false},
        {"Clip", "Cli", false},
        {"a\xff", "A\xff", true},                                                    // not UTF-8: the byte stays
        {"\xc3\x80", "\xc3\xa0", true},                                              // À, à
        {"\xc3\x80", "\xe0", false},                                                 // À, a lone byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(ExportWorkFolder::HoldFileName(c.a) == ExportWorkFolder::HoldFileName(c.b), c.same);
        EXPECT_EQ(pndw::SameOutputName(c.a, c.b), c.same);
    }

    TempFolder temp;
    const RunningExport running(temp.str(), "Clip");
    ASSERT_FALSE(running.path().empty());
    const auto before = Tree(temp.str());
    for (const char* other : {"clip", "CLIP", "cLiP"}) {
        EXPECT_TRUE(ExportWorkFolder::ExportRuns(temp.str(), other)) << other;
        EXPECT_EQ(ExportInChild({}, temp.str(), other), pndw::ExportRunningText(other, temp / other));
    }
    EXPECT_EQ(Tree(temp.str()), before);
}

// Looking for a running export changes nothing another export sees: while
// one process looks at a killed export's folder (held up right after testing
// its lock), an export of that name starts, takes the killed export's folder
// for what it is and goes on.
TEST(WorkFolder, LookingForARunningExportChangesNothingAnotherExportSees) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder temp;
        const std::string killed = LeftByAKilledExport(temp.str(), "Clip");
        ASSERT_TRUE(fs::is_directory(killed));
        int paused[2];
        int gate[2];
        ASSERT_EQ(pipe(paused), 0);
        ASSERT_EQ(pipe(gate), 0);
        const pid_t looking = fork();
        ASSERT_GE(looking, 0);
        if (looking == 0) {
            close(paused[0]);
            close(gate[1]);
            lock_conditions::pausedReport = paused[1];
            lock_conditions::pauseGate = gate[0];
            ExportWorkFolder::ExportRuns(temp.str(), "Clip");
            std::_Exit(0);
        }
        close(paused[1]);
        close(gate[0]);
        char c = 0;
        pollfd entry{paused[0], POLLIN, 0};
        const bool heldUp = poll(&entry, 1, 60000) == 1 && read(paused[0], &c, 1) == 1;
        EXPECT_TRUE(heldUp) << "the look never reached the killed export's lock";
        if (heldUp) {
            EXPECT_EQ(ExportInChild({}, temp.str(), "Clip"), "made");
            EXPECT_FALSE(fs::exists(killed));
        }
        close(gate[1]);
        close(paused[0]);
        waitpid(looking, nullptr, 0);
        EXPECT_EQ(Tree(temp.str()), std::vector<std::string>{});
    }
}

} // namespace
