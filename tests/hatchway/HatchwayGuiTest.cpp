// Hatchway's real window under a display (Xvfb in the test run), as a person
// uses it: files are dragged from another program's window (our small drag
// source) onto the Hatchway window with the pointer, the question is answered
// with the keyboard, the install happens and the closing note is dismissed.
// Each window is judged by what it shows: a reader of GTK's widget tree,
// preloaded into Hatchway, writes down every window's title, texts and
// buttons, which are compared word for word, and its picture must show
// something. Screenshots of the window, the question and the note are kept
// in tests/hatchway/screenshots in the build folder.

#include "HatchwaySupport.h"
#include "Picture.h"
#include "ShownWidgets.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

namespace {

using namespace hatchway_test;
using namespace std::chrono_literals;
using testtools::ReadFile;
using testtools::Shell;
using testtools::ShownWindow;

const char kQuestion[] =
    "How would you like to install?\n 1. Install for this user only.\n 2. Install for all users of this computer "
    "(administrators only)\n\n If you don't know, select \"this user only\"";

// What each of Hatchway's windows must show: title, texts, buttons (as they
// stand, the first one rightmost) and the default button.
const ShownWindow kDragWindow{
    0, "Hatchway", {"To install the screen saver, drag Hatchway.app from its folder onto this window."}, {}, ""};
const ShownWindow kQuestionAlert{0, "Alert", {kQuestion}, {"Cancel", "this user only", "all users"}, "this user only"};
const ShownWindow kClosingNote{
    0,
    "Alert",
    {"You should see the \"System Preferences\" window asking you how you want to install.\nFollow the directions, "
     "then scroll up or down until you find \"Driftreel\".\nClick on \"Driftreel\" and you are done!\nIf you have "
     "more than one Driftreel installed, click on the \"Screen Saver Options...\" button to choose which one will "
     "play."},
    {"OK"},
    "OK"};

ShownWindow ReplaceQuestion(const fs::path& source, const fs::path& destination)
{
    const std::string name = destination.filename().string();
    return {0,
            "Alert",
            {"Can't copy from: \n" + source.string() + "\n\n to: " + destination.string() + "\n\n because " + name +
             " already exists.\nWould you like to replace " + name + " or stop the installation?"},
            {"Stop", "Replace"},
            "Replace"};
}

// The file the reader preloaded into Hatchway writes.
fs::path ShownFile(const fs::path& root) { return root / "shown-widgets.txt"; }

// What the window `id` shows, as the reader inside Hatchway last wrote it;
// nothing when it has not written that window within 20 seconds.
std::optional<ShownWindow> ShownIn(const fs::path& root, const std::string& id)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        const auto windows = testtools::ParseShownWindows(ReadFile(ShownFile(root)));
        if (const ShownWindow* window = testtools::FindWindow(windows, std::stoul(id)))
            return *window;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The first visible window with this title other than `except`; "" when none
// has appeared within 20 seconds.
std::string WaitForWindow(const std::string& title, const std::string& except = {})
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        const std::string ids = Shell("xdotool search --onlyvisible --name '^" + title + "$'").output;
        std::istringstream lines(ids);
        for (std::string id; std::getline(lines, id);)
            if (!id.empty() && id != except && id.find_first_not_of("0123456789") == std::string::npos)
                return id;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// The share of a window's picture its words (and buttons) cover is a few
// percent; a window that shows nothing has none.
constexpr double kShowsSomething = 0.005;

// The first window of a process takes a while to paint: take its picture
// again until it shows something, or give up after a while. Answers the
// picture's InkShare.
double Screenshot(const std::string& id, const fs::path& file)
{
    double ink = -1;
    for (int tries = 0; tries < 50 && ink < kShowsSomething; ++tries) {
        if (tries > 0)
            std::this_thread::sleep_for(200ms);
        Shell("import -window " + id + " " + Quote(file.string()));
        ink = testtools::InkShareOf(file.string());
    }
    return ink;
}

// The window `id` of the Hatchway started in `root` shows exactly what
// `expected` says, and its picture (saved as `picture`) shows something.
void ExpectShows(const fs::path& root, const std::string& id, const ShownWindow& expected, const fs::path& picture)
{
    const auto shown = ShownIn(root, id);
    ASSERT_TRUE(shown) << "Hatchway's window " << id << " (\"" << expected.title << "\") was not read";
    EXPECT_EQ(shown->title, expected.title);
    EXPECT_EQ(shown->texts, expected.texts);
    EXPECT_EQ(shown->buttons, expected.buttons);
    EXPECT_EQ(shown->defaultButton, expected.defaultButton);
    EXPECT_GE(Screenshot(id, picture), kShowsSomething) << picture.filename() << " shows nothing";
}

// X and Y of the middle of a window on the screen.
std::pair<int, int> Middle(const std::string& id)
{
    const std::string shell = Shell("xdotool getwindowgeometry --shell " + id).output;
    auto value = [&](const std::string& key) {
        const size_t at = shell.find(key + "=");
        return at == std::string::npos ? 0 : std::stoi(shell.substr(at + key.size() + 1));
    };
    return {value("X") + value("WIDTH") / 2, value("Y") + value("HEIGHT") / 2};
}

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display";
        if (Shell("command -v xdotool").output.empty() || Shell("command -v import").output.empty())
            GTEST_SKIP() << "xdotool or ImageMagick is not installed";
        shots = fs::path(GLARVEX_BINARY_DIR) / "tests/hatchway/screenshots";
        fs::create_directories(shots);
    }

    // Whatever is still running goes, with the shell that started it.
    void TearDown() override
    {
        for (const int pid : pids)
            kill(-pid, SIGTERM);
    }

    // Starts a command in the background, in a process group of its own; its
    // exit status goes to `status`.
    int Start(const std::string& command, const fs::path& status)
    {
        const std::string pid = Shell("setsid sh -c " + Quote(command + "; echo $? > " + Quote(status.string())) +
                                      " >/dev/null 2>&1 & echo $!")
                                    .output;
        pids.push_back(std::stoi(pid));
        return pids.back();
    }

    std::string StartAndDragIn(const fs::path& root, const RunFolders& folders, const std::vector<fs::path>& dragged,
                               const std::string& screenshot);

    fs::path shots;
    std::vector<int> pids;
};

// Starts Hatchway and the drag source, judges its window by what it shows
// (its picture saved as `screenshot`), then drags the files from the source into Hatchway (all in one drag) and waits
// for the question. Answers the question's window id ("" when none came).
std::string RealWindow::StartAndDragIn(const fs::path& root, const RunFolders& folders,
                                       const std::vector<fs::path>& dragged, const std::string& screenshot)
{
    Start("env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u GLARVEX_UI_SCRIPT GLARVEX_UI_RECORD=" +
              Quote((root / "shown.txt").string()) + " LD_PRELOAD=" + Quote(SHOWN_WIDGETS_PRELOAD) +
              " SHOWN_WIDGETS_FILE=" + Quote(ShownFile(root).string()) + " BROWSER=" + Quote(folders.browser.string()) +
              " GLARVEX_USER_APPLICATIONS=" + Quote(folders.userApplications.string()) +
              " GLARVEX_LOCAL_APPLICATIONS=" + Quote(folders.localApplications.string()) + " " +
              Quote(HATCHWAY_PATH) + " > " + Quote((root / "stdout.txt").string()) + " 2> " +
              Quote((root / "stderr.txt").string()),
          root / "status");
    std::string files;
    for (const fs::path& file : dragged)
        files += " " + Quote(file.string());
    Start(Quote(DRAG_SOURCE_PATH) + files, root / "source-status");

    const std::string window = WaitForWindow("Hatchway");
    const std::string source = WaitForWindow("Drag source");
    if (window.empty() || source.empty())
        return {};
    // Side by side (no window manager places them here).
    Shell("xdotool windowmove " + window + " 40 80");
    Shell("xdotool windowmove " + source + " 700 80");
    ExpectShows(root, window, kDragWindow, shots / screenshot);

    // Press on the file in the source, move across to Hatchway and stay: the
    // install starts as soon as the drag enters, before any drop.
    const auto [fromX, fromY] = Middle(source);
    const auto [toX, toY] = Middle(window);
    Shell("xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) + " mousedown 1");
    for (int step = 1; step <= 12; ++step) {
        const int x = fromX + (toX - fromX) * step / 12;
        const int y = fromY + (toY - fromY) * step / 12;
        Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(50ms);
    }
    const std::string question = WaitForWindow("Alert");
    // The drag window went away when the install started.
    EXPECT_TRUE(Shell("xdotool search --onlyvisible --name '^Hatchway$'").output.empty());
    // The person lets go of the mouse button.
    Shell("xdotool mouseup 1");
    std::this_thread::sleep_for(300ms);
    return question;
}

// For a failure's message: Hatchway's error output and, if it ended, its
// exit status.
std::string WhatHatchwaySaid(const fs::path& root)
{
    return "Hatchway's error output: \"" + ReadFile(root / "stderr.txt") + "\", exit status: \"" +
           Trimmed(ReadFile(root / "status")) + "\"";
}

// Waits for Hatchway to end; its exit status ("" when it did not end).
std::string WaitForExit(const fs::path& root)
{
    for (int i = 0; i < 200 && !fs::exists(root / "status"); ++i)
        std::this_thread::sleep_for(50ms);
    return Trimmed(ReadFile(root / "status"));
}

// Two files in one drag, from two packages: the first one installs.
TEST_F(RealWindow, DraggingFilesInInstallsTheFirstAndQuits)
{
    ScratchDir scratch("hatchway_gui");
    const fs::path root = scratch.path();
    RunFolders folders(root / "run");
    const fs::path dragged = MakePackage(root / "out", "Clip", Layout::Normal);
    const fs::path other = MakePackage(root / "elsewhere", "Other", Layout::Normal);

    const std::string question = StartAndDragIn(root, folders, {dragged, other}, "window.png");
    ASSERT_FALSE(question.empty()) << "no question after the drag entered; " << WhatHatchwaySaid(root);
    ExpectShows(root, question, kQuestionAlert, shots / "question.png");
    Shell("xdotool windowfocus --sync " + question + " key --clearmodifiers Return");

    const std::string note = WaitForWindow("Alert", question);
    ASSERT_FALSE(note.empty()) << "no closing note";
    ExpectShows(root, note, kClosingNote, shots / "note.png");
    // By the time the note shows, the files are in place and the saver
    // bundle has been handed over.
    ExpectSameTree(root / "out/Clip/.secretData/Clip", folders.userApplications / "Clip");
    EXPECT_EQ(ReadFile(folders.opened), (root / "out/Clip/.secretData/Driftreel.saver").string() + "\n");
    Shell("xdotool windowfocus --sync " + note + " key --clearmodifiers Return");

    EXPECT_EQ(WaitForExit(root), "0") << "Hatchway did not quit";
    EXPECT_EQ(ReadFile(root / "stdout.txt"), "printf does do something\ndraggingEntered\n");
    const auto shown = ui::script::ReadRecordFile((root / "shown.txt").string());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].informative, kQuestion);
    EXPECT_EQ(shown[0].answerIndex, 1);  // "this user only"
    EXPECT_EQ(shown[1].buttons.size(), 1u);
    EXPECT_FALSE(fs::exists(folders.localApplications / "Clip"));
    EXPECT_FALSE(fs::exists(folders.userApplications / "Other"));
}

// An earlier install for all users: "r" chooses all users, the replace
// question comes (critical), Escape chooses "Stop" and the app quits without
// another word, the earlier install untouched.
TEST_F(RealWindow, StoppingAtTheReplaceQuestionWithTheKeyboard)
{
    ScratchDir scratch("hatchway_gui_replace");
    const fs::path root = scratch.path();
    RunFolders folders(root / "run");
    const fs::path dragged = MakePackage(root / "out", "Clip", Layout::Normal);
    fs::create_directories(folders.localApplications / "Clip");
    testtools::WriteFile(folders.localApplications / "Clip/videoFile", "an earlier install");

    const std::string question = StartAndDragIn(root, folders, {dragged}, "window-replace.png");
    ASSERT_FALSE(question.empty()) << "no question after the drag entered; " << WhatHatchwaySaid(root);
    ExpectShows(root, question, kQuestionAlert, shots / "question-replace.png");
    Shell("xdotool windowfocus --sync " + question + " key --clearmodifiers r");
    const std::string replace = WaitForWindow("Alert", question);
    ASSERT_FALSE(replace.empty()) << "no replace question";
    ExpectShows(root, replace,
                ReplaceQuestion(root / "out/Clip/.secretData/Clip", folders.localApplications / "Clip"),
                shots / "replace.png");
    Shell("xdotool windowfocus --sync " + replace + " key --clearmodifiers Escape");

    EXPECT_EQ(WaitForExit(root), "0") << "Hatchway did not quit";
    const auto shown = ui::script::ReadRecordFile((root / "shown.txt").string());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].answerIndex, 0);  // "all users"
    EXPECT_EQ(shown[1].style, ui::DialogStyle::Critical);
    EXPECT_EQ(shown[1].answerIndex, 1);  // "Stop"
    EXPECT_EQ(ReadFile(folders.localApplications / "Clip/videoFile"), "an earlier install");
    EXPECT_FALSE(fs::exists(folders.localApplications / "Clip/audioFile"));
    EXPECT_EQ(ReadFile(folders.opened), "");
}

// Closing the window with the person's close request quits the app without a
// word.
TEST_F(RealWindow, ClosingTheWindowQuits)
{
    ScratchDir scratch("hatchway_gui_close");
    const fs::path root = scratch.path();
    const fs::path status = root / "status";
    const fs::path out = root / "stdout.txt";
    Start("env GLARVEX_USER_APPLICATIONS=" + Quote((root / "Applications").string()) + " " + Quote(HATCHWAY_PATH) +
              " > " + Quote(out.string()) + " 2> " + Quote((root / "stderr.txt").string()),
          status);
    const std::string window = WaitForWindow("Hatchway");
    ASSERT_FALSE(window.empty()) << WhatHatchwaySaid(root);
    std::this_thread::sleep_for(300ms);
    // What a window manager sends when its close button is pressed.
    Shell(Quote(CLOSE_WINDOW_PATH) + " " + window);
    EXPECT_EQ(WaitForExit(root), "0");
    EXPECT_EQ(ReadFile(out), "printf does do something\n");
    EXPECT_FALSE(fs::exists(root / "Applications"));
}

} // namespace
