// Hatchway's whole flow, run as the built program without a display: a package
// folder is made for each case, a scripted drag brings one of its items onto
// the window, scripted keys answer the alerts. Each case checks what was
// copied into which Applications folder, what the open tool was given, which
// alerts were shown (texts, buttons, style) and that the app quit.
//
// The cases where the destination cannot be written run Hatchway as another
// user when the tests run as root (a root process may write anywhere).

#include "HatchwaySupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

using namespace hatchway_test;
using testtools::ReadFile;
using testtools::WriteFile;
using ui::script::Shown;

const char kQuestion[] =
    "How would you like to install?\n 1. Install for this user only.\n 2. Install for all users of this computer "
    "(administrators only)\n\n If you don't know, select \"this user only\"";
const char kNote[] =
    "You should see the \"System Preferences\" window asking you how you want to install.\nFollow the directions, "
    "then scroll up or down until you find \"Driftreel\".\nClick on \"Driftreel\" and you are done!\nIf you have "
    "more than one Driftreel installed, click on the \"Screen Saver Options...\" button to choose which one will "
    "play.";
const char kResourcesMissing[] = "Couldn't find the resource files adjacent to the installer\n";
const char kMediaMissing[] = "Couldn't find the audio and video files\n";
const char kSaverMissing[] = "Couldn't find Driftreel.saver in the installer resources/n";
const char kCopyAllUsers[] =
    "Couldn't copy the audio and video files to /Applications\nThis could be because you tried to install for all "
    "users, but you are not an administrator.\n Try installing for this user only or logging in with an "
    "administrator account.";
const char kCopyThisUser[] = "Couldn't copy the audio and video files to Applications\n";
const char kReplaceAllUsers[] =
    "Couldn't replace file\nThis could be because you tried to install for all users, but you are not an "
    "administrator.\n Try installing for this user only logging in with an administrator account.";
const char kReplaceThisUser[] = "Couldn't replace file\n";

enum class Before {
    Nothing,
    Installed,          // the destination holds an earlier install
    Unwritable,         // the Applications folder cannot be written
    InstalledUnwritable // both
};

struct Expected {
    const char* text;
    int code = 0;           // the detail's error code; 0: no detail
    bool replaceQuestion = false;
};

struct FlowCase {
    const char* name;
    Layout layout;
    Before before;
    std::vector<std::string> answers;  // after the drag
    bool allUsers;
    std::vector<Expected> alerts;      // after the first question
    bool installed;
    bool opened;
    bool cancelled = false;            // the first question was cancelled
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

std::string RunAs()
{
    return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
}

// A detail text as the app appends it: every label, the given code, the
// Cocoa domain and a description of one line.
void ExpectTextWithDetail(const std::string& shown, const std::string& text, int code)
{
    const std::string head = text + "\nbecause \nyou could try \nerror code: " + std::to_string(code) +
                             "\nerror domain: NSCocoaErrorDomain\nerror description: ";
    ASSERT_EQ(shown.substr(0, head.size()), head) << shown;
    const std::string description = shown.substr(head.size());
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(description.find('\n'), std::string::npos) << description;
}

class Flow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(Flow, InstallsAndQuits)
{
    const FlowCase& c = GetParam();
    ScratchDir scratch("hatchway_flow");
    const fs::path root = scratch.path();
    fs::permissions(root, fs::perms::all);
    RunFolders folders(root / "run");
    fs::permissions(folders.root, fs::perms::all);
    const fs::path dragged = MakePackage(root / "out", "Clip", c.layout);
    const fs::path data = root / "out/Clip/.secretData/Clip";
    const fs::path applications = c.allUsers ? folders.localApplications : folders.userApplications;
    const fs::path destination = applications / "Clip";

    const bool installedBefore = c.before == Before::Installed || c.before == Before::InstalledUnwritable;
    const bool unwritable = c.before == Before::Unwritable || c.before == Before::InstalledUnwritable;
    if (installedBefore) {
        fs::create_directories(destination);
        WriteFile(destination / "videoFile", "an earlier install");
    }
    std::string asUser;
    if (unwritable) {
        fs::create_directories(applications);
        asUser = RunAs();
        if (asUser.empty())
            fs::permissions(applications, fs::perms::owner_read | fs::perms::owner_exec);
        // The recorder writes beside the record, as the other user.
        fs::permissions(folders.root, fs::perms::all);
    }

    std::vector<std::string> answers = {"drag:" + dragged.string()};
    answers.insert(answers.end(), c.answers.begin(), c.answers.end());
    const RunResult run = RunHatchway(HATCHWAY_PATH, folders, answers, asUser);
    if (unwritable && asUser.empty())
        fs::permissions(applications, fs::perms::owner_all);

    EXPECT_TRUE(QuitNormally(run)) << run.status << "\n" << run.errors;
    EXPECT_EQ(run.output, "printf does do something\ndraggingEntered\n");

    // The window, then the question, then what each case expects.
    ASSERT_GE(run.shown.size(), 2u) << run.errors;
    EXPECT_TRUE(run.shown[0].isWindow);
    EXPECT_EQ(run.shown[0].title, "Hatchway");
    ASSERT_TRUE(run.shown[0].dragged.has_value());
    EXPECT_EQ(*run.shown[0].dragged, std::vector<std::string>{dragged.string()});
    const Shown& question = run.shown[1];
    EXPECT_EQ(question.informative, kQuestion);
    ASSERT_EQ(question.buttons.size(), 3u);
    EXPECT_EQ(question.buttons[0].title, "all users");
    EXPECT_EQ(question.buttons[0].keyEquivalent, "r");
    EXPECT_EQ(question.buttons[1].title, "this user only");
    EXPECT_EQ(question.buttons[1].keyEquivalent, "\r");
    EXPECT_EQ(question.buttons[2].title, "Cancel");
    EXPECT_EQ(question.defaultButton, 1);

    ASSERT_EQ(run.shown.size(), 2 + c.alerts.size()) << run.errors;
    for (size_t i = 0; i < c.alerts.size(); ++i) {
        const Shown& alert = run.shown[2 + i];
        const Expected& want = c.alerts[i];
        SCOPED_TRACE("alert " + std::to_string(i));
        EXPECT_FALSE(alert.isWindow || alert.isOpenPanel);
        if (want.replaceQuestion) {
            EXPECT_EQ(alert.informative, "Can't copy from: \n" + data.string() + "\n\n to: " + destination.string() +
                                             "\n\n because Clip already exists.\nWould you like to replace Clip or "
                                             "stop the installation?");
            EXPECT_EQ(alert.style, ui::DialogStyle::Critical);
            ASSERT_EQ(alert.buttons.size(), 2u);
            EXPECT_EQ(alert.buttons[0].title, "Replace");
            EXPECT_EQ(alert.buttons[0].keyEquivalent, "\r");
            EXPECT_EQ(alert.buttons[1].title, "Stop");
            EXPECT_EQ(alert.buttons[1].keyEquivalent, "\033");
        } else if (want.code != 0) {
            ExpectTextWithDetail(alert.informative, want.text, want.code);
        } else {
            EXPECT_EQ(alert.informative, want.text);
        }
        if (!want.replaceQuestion) {
            ASSERT_EQ(alert.buttons.size(), 1u);
            EXPECT_EQ(alert.buttons[0].title, "OK");
        }
    }

    if (c.installed) {
        ExpectSameTree(data, destination);
        EXPECT_TRUE(fs::is_directory(destination / ".isAScreenSaver"));
    } else if (installedBefore) {
        EXPECT_EQ(ReadFile(destination / "videoFile"), "an earlier install");
        EXPECT_FALSE(fs::exists(destination / "audioFile"));
    } else {
        EXPECT_FALSE(fs::exists(destination));
    }
    // Nothing lands in the other domain's folder.
    const fs::path other = (c.allUsers ? folders.userApplications : folders.localApplications) / "Clip";
    EXPECT_FALSE(fs::exists(other));
    if (c.cancelled) {
        EXPECT_FALSE(fs::exists(applications));
    }

    EXPECT_EQ(run.opened, c.opened ? (root / "out/Clip/.secretData/Driftreel.saver").string() + "\n" : "");
}

const std::vector<std::string> kThisUser = {"key:Return"};
const std::vector<std::string> kAllUsers = {"key:r"};

INSTANTIATE_TEST_SUITE_P(
    Hatchway, Flow,
    ::testing::Values(
        FlowCase{"ThisUser", Layout::Normal, Before::Nothing, kThisUser, false, {{kNote}}, true, true},
        FlowCase{"AllUsers", Layout::Normal, Before::Nothing, kAllUsers, true, {{kNote}}, true, true},
        FlowCase{"NoSecretData", Layout::NoSecretData, Before::Nothing, kThisUser, false,
                 {{kResourcesMissing, 260}}, false, false},
        FlowCase{"EmptySecretData", Layout::EmptySecretData, Before::Nothing, kThisUser, false,
                 {{kResourcesMissing}}, false, false},
        FlowCase{"OnlySaverBundle", Layout::OnlySaverBundle, Before::Nothing, kThisUser, false, {{kMediaMissing}},
                 false, false},
        // The media are copied before the saver bundle is looked for, and stay.
        FlowCase{"NoSaverBundle", Layout::NoSaverBundle, Before::Nothing, kThisUser, false, {{kSaverMissing}},
                 true, false},
        FlowCase{"InstalledBeforeReplace", Layout::Normal, Before::Installed, {"key:Return", "button:Replace"},
                 false, {{"", 0, true}, {kNote}}, true, true},
        FlowCase{"InstalledBeforeStop", Layout::Normal, Before::Installed, {"key:Return", "key:Escape"}, false,
                 {{"", 0, true}}, false, false},
        FlowCase{"InstalledBeforeReplaceAllUsers", Layout::Normal, Before::Installed, {"key:r", "key:Return"},
                 true, {{"", 0, true}, {kNote}}, true, true},
        FlowCase{"AllUsersNotWritable", Layout::Normal, Before::Unwritable, kAllUsers, true, {{kCopyAllUsers, 513}},
                 false, false},
        FlowCase{"ThisUserNotWritable", Layout::Normal, Before::Unwritable, kThisUser, false,
                 {{kCopyThisUser, 513}}, false, false},
        FlowCase{"ReplaceNotAllowedAllUsers", Layout::Normal, Before::InstalledUnwritable,
                 {"key:r", "button:Replace"}, true, {{"", 0, true}, {kReplaceAllUsers, 513}}, false, false},
        FlowCase{"ReplaceNotAllowedThisUser", Layout::Normal, Before::InstalledUnwritable,
                 {"key:Return", "button:Replace"}, false, {{"", 0, true}, {kReplaceThisUser, 513}}, false, false},
        FlowCase{"CancelAtTheQuestion", Layout::Normal, Before::Nothing, {"key:Escape"}, false, {}, false, false,
                 true}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// Several files dragged at once: the first one is installed, the drag's
// other files are never looked at.
TEST(HatchwayDrag, OnlyTheFirstOfSeveralFilesInstalls)
{
    ScratchDir scratch("hatchway_several");
    const fs::path root = scratch.path();
    RunFolders folders(root / "run");
    const fs::path first = MakePackage(root / "one", "Clip", Layout::Normal);
    const fs::path second = MakePackage(root / "two", "Other", Layout::Normal);

    const RunResult run = RunHatchway(HATCHWAY_PATH, folders,
                                      {"drag:" + first.string() + "\t" + second.string(), "key:Return"});
    EXPECT_TRUE(QuitNormally(run)) << run.errors;
    EXPECT_EQ(run.output, "printf does do something\ndraggingEntered\n");
    ASSERT_EQ(run.shown.size(), 3u);
    EXPECT_EQ(run.shown[1].informative, kQuestion);
    EXPECT_EQ(run.shown[2].informative, kNote);
    ExpectSameTree(root / "one/Clip/.secretData/Clip", folders.userApplications / "Clip");
    EXPECT_FALSE(fs::exists(folders.userApplications / "Other"));
    EXPECT_EQ(run.opened, (root / "one/Clip/.secretData/Driftreel.saver").string() + "\n");
}

// Ways out without a drag: closing the window, and a run without a display
// and without answers (the window closes at once). Both quit with nothing
// shown but the window and nothing installed.
TEST(HatchwayWindow, ClosingTheWindowQuits)
{
    struct Case {
        const char* name;
        bool scripted;
        std::vector<std::string> answers;
    };
    for (const Case& c : {Case{"close", true, {"close"}}, Case{"exhausted script", true, {}},
                          Case{"no display", false, {}}}) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch("hatchway_close");
        RunFolders folders(scratch.path() / "run");
        const RunResult run = RunHatchway(HATCHWAY_PATH, folders, c.answers, "", c.scripted);
        EXPECT_TRUE(QuitNormally(run)) << run.errors;
        EXPECT_EQ(run.output, "printf does do something\n");
        if (c.scripted) {
            ASSERT_EQ(run.shown.size(), 1u);
            EXPECT_TRUE(run.shown[0].isWindow);
            EXPECT_FALSE(run.shown[0].dragged.has_value());
        } else {
            EXPECT_NE(run.errors.find("[window] Hatchway: no display, closed"), std::string::npos) << run.errors;
        }
        EXPECT_FALSE(fs::exists(folders.userApplications));
        EXPECT_EQ(run.opened, "");
    }
}

// The saver data folder is the first folder of the listing that is not a
// ".saver" bundle: files, links to folders and other bundles are passed by.
TEST(HatchwayDrag, TheSaverDataFolderIsTheFirstPlainFolder)
{
    ScratchDir scratch("hatchway_first_folder");
    const fs::path root = scratch.path();
    RunFolders folders(root / "run");
    const fs::path dragged = MakePackage(root / "out", "Clip", Layout::Normal);
    const fs::path secret = root / "out/Clip/.secretData";
    // Sorted before "Clip": a file, a link to a folder and another bundle.
    WriteFile(secret / "A file", "not a folder");
    fs::create_directory_symlink(secret / "Clip", secret / "A link");
    fs::create_directories(secret / "Another.saver");

    const RunResult run = RunHatchway(HATCHWAY_PATH, folders, {"drag:" + dragged.string(), "key:Return"});
    EXPECT_TRUE(QuitNormally(run)) << run.errors;
    ExpectSameTree(secret / "Clip", folders.userApplications / "Clip");
    EXPECT_FALSE(fs::exists(folders.userApplications / "A link"));
    EXPECT_FALSE(fs::exists(folders.userApplications / "Another.saver"));
}

} // namespace

namespace {

// The same package installed twice in a row, under a name with spaces, an
// apostrophe and accents: the second run asks to replace the first copy, and
// "Replace" puts the package's files there again.
TEST(HatchwayDrag, InstallingTwiceAsksToReplaceTheFirstCopy)
{
    ScratchDir scratch("hatchway_twice");
    const fs::path root = scratch.path();
    RunFolders folders(root / "run");
    const std::string name = "Mon \u00e9conomiseur d'\u00e9cran";
    const fs::path dragged = MakePackage(root / "out", name, Layout::Normal);
    const fs::path data = root / "out" / name / ".secretData" / name;
    const fs::path destination = folders.userApplications / name;

    const RunResult first = RunHatchway(HATCHWAY_PATH, folders, {"drag:" + dragged.string(), "key:Return"});
    EXPECT_TRUE(QuitNormally(first)) << first.errors;
    ASSERT_EQ(first.shown.size(), 3u);
    ExpectSameTree(data, destination);
    WriteFile(destination / "left by the user", "x");

    const RunResult second =
        RunHatchway(HATCHWAY_PATH, folders, {"drag:" + dragged.string(), "key:Return", "key:Return"});
    EXPECT_TRUE(QuitNormally(second)) << second.errors;
    ASSERT_EQ(second.shown.size(), 4u);
    EXPECT_EQ(second.shown[2].informative, "Can't copy from: \n" + data.string() + "\n\n to: " +
                                               destination.string() + "\n\n because " + name +
                                               " already exists.\nWould you like to replace " + name +
                                               " or stop the installation?");
    EXPECT_EQ(second.shown[2].answerIndex, 0);
    EXPECT_EQ(second.shown[3].informative, kNote);
    ExpectSameTree(data, destination);
    EXPECT_EQ(second.opened, (root / "out" / name / ".secretData/Driftreel.saver").string() + "\n");
}

} // namespace

namespace {

// What in the saver data folder makes the copy fail half-way, after the
// destination folder has been made. Permission bits do not stop root, so
// the unreadable cases run Hatchway as another user when the tests run as
// root; a FIFO is refused by the copy whoever runs it.
enum class Breakage { Fifo, UnreadableFile, UnreadableFolder };

struct BrokenCase {
    const char* name;
    Breakage breakage;
    bool installedBefore;  // the destination holds an earlier install; "Replace" is chosen
    int code;              // the detail's error code
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenPackage : public ::testing::TestWithParam<BrokenCase> {};

std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy that fails leaves nothing of itself in the Applications folder, and
// what the user had there before comes through unchanged; once the package
// is mended the next attempt installs it, asking about "already exists" only
// when the earlier install is really there.
TEST_P(BrokenPackage, AFailedCopyLeavesNothingBehind)
{
    const BrokenCase& c = GetParam();
    ScratchDir scratch("hatchway_broken");
    const fs::path root = scratch.path();
    fs::permissions(root, fs::perms::all);
    RunFolders folders(root / "run");
    fs::permissions(folders.root, fs::perms::all);
    const fs::path dragged = MakePackage(root / "out", "Clip", Layout::Normal);
    const fs::path data = root / "out/Clip/.secretData/Clip";
    const fs::path applications = folders.userApplications;
    const fs::path destination = applications / "Clip";
    fs::create_directories(applications);
    fs::permissions(applications, fs::perms::all);
    if (c.installedBefore) {
        fs::create_directories(destination / "kept");
        WriteFile(destination / "videoFile", "an earlier install");
        WriteFile(destination / "kept/note", "the user's own");
    }

    std::string asUser;
    fs::path broken;
    switch (c.breakage) {
    case Breakage::Fifo:
        broken = data / "videoFile";
        fs::remove(broken);
        ASSERT_EQ(mkfifo(broken.c_str(), 0644), 0);
        break;
    case Breakage::UnreadableFile:
        broken = data / "videoFile";
        fs::permissions(broken, fs::perms::none);
        asUser = RunAs();
        break;
    case Breakage::UnreadableFolder:
        broken = data / ".isAScreenSaver";
        WriteFile(broken / "inside", "x");
        fs::permissions(broken, fs::perms::none);
        asUser = RunAs();
        break;
    }
    if (!asUser.empty() && c.installedBefore) {
        // The other user may change what is there, as its owner could.
        for (const auto& entry : fs::recursive_directory_iterator(destination))
            fs::permissions(entry.path(), fs::perms::all);
        fs::permissions(destination, fs::perms::all);
    }

    const std::vector<std::string> answers =
        c.installedBefore ? std::vector<std::string>{"drag:" + dragged.string(), "key:Return", "button:Replace"}
                          : std::vector<std::string>{"drag:" + dragged.string(), "key:Return"};
    const RunResult run = RunHatchway(HATCHWAY_PATH, folders, answers, asUser);
    EXPECT_TRUE(QuitNormally(run)) << run.status << "\n" << run.errors;
    ASSERT_EQ(run.shown.size(), c.installedBefore ? 4u : 3u) << run.errors;
    ExpectTextWithDetail(run.shown.back().informative, kCopyThisUser, c.code);
    EXPECT_EQ(run.opened, "");

    if (c.installedBefore) {
        EXPECT_EQ(Listing(applications), std::vector<std::string>{"Clip"});
        EXPECT_EQ(Listing(destination), (std::vector<std::string>{"kept", "videoFile"}));
        EXPECT_EQ(ReadFile(destination / "videoFile"), "an earlier install");
        EXPECT_EQ(ReadFile(destination / "kept/note"), "the user's own");
    } else {
        EXPECT_EQ(Listing(applications), std::vector<std::string>{});
    }

    // Mended, and tried again.
    fs::permissions(broken, fs::perms::owner_all);
    fs::remove_all(broken);
    if (c.breakage == Breakage::UnreadableFolder)
        fs::create_directory(broken);
    else
        WriteFile(broken, "DKIF mended");
    const RunResult again = RunHatchway(HATCHWAY_PATH, folders, answers);
    EXPECT_TRUE(QuitNormally(again)) << again.errors;
    ASSERT_EQ(again.shown.size(), c.installedBefore ? 4u : 3u) << again.errors;
    if (c.installedBefore) {
        EXPECT_NE(again.shown[2].informative.find(" already exists."), std::string::npos);
    }
    EXPECT_EQ(again.shown.back().informative, kNote);
    ExpectSameTree(data, destination);
    EXPECT_EQ(Listing(applications), std::vector<std::string>{"Clip"});
}

INSTANTIATE_TEST_SUITE_P(
    Hatchway, BrokenPackage,
    ::testing::Values(BrokenCase{"Fifo", Breakage::Fifo, false, 512},
                      BrokenCase{"UnreadableFile", Breakage::UnreadableFile, false, 257},
                      BrokenCase{"UnreadableFolder", Breakage::UnreadableFolder, false, 257},
                      BrokenCase{"FifoOverAnEarlierInstall", Breakage::Fifo, true, 512},
                      BrokenCase{"UnreadableFileOverAnEarlierInstall", Breakage::UnreadableFile, true, 257}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

} // namespace
