// The export's own folder: made new and locked for the export's life, gone
// with it; what an earlier export of the same name left when it could not
// end well (killed half-way) is removed by the next one, and nothing else:
// not a folder of an export still running, not one of another name, not a
// link named like a leftover nor what it points to. While an export of a name
// runs, another export of that name into the same folder is refused.
#include "Support.h"

#include "ExportWorkFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace om_test;
using pndw::ExportWorkFolder;

// A folder an export leaves when it is killed half-way: a child process makes
// it, fills it as an export does (an installer being built, the database
// library's scratch file, a folder of its own) and is killed.
std::string LeftByAKilledExport(const std::string& out, const std::string& name) {
    int report[2];
    if (pipe(report) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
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
    fs::remove(staging);
    return moved;
}

// An export that runs in another process until it is told to end.
class RunningExport {
public:
    RunningExport(const std::string& out, const std::string& name) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(end_) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(end_[1]);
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
        const int other = open((path + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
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

TEST(WorkFolder, AFolderThatCannotBeMadeThrows) {
    TempFolder temp;
    try {
        ExportWorkFolder folder(temp / "missing", "Clip");
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Couldn't create a temporary folder in " + temp / "missing" +
                                             "\n\tNo such file or directory"
                                             "\n\tCheck that the disk has free space and retry the export.");
    }
}

} // namespace
