#include "cocoa/Alert.h"
#include "cocoa/Application.h"
#include "cocoa/InterfaceFile.h"
#include "cocoa/MainThread.h"
#include "cocoa/OpenPanel.h"
#include "cocoa/Window.h"
#include "cocoa/Workspace.h"
#include "ui/Dialog.h"
#include "ui/Window.h"
#include "ui/Script.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::script::Answer;

namespace {

// Fixture for scripted tests: SetUp makes the environment headless, and the members live for the
// whole test and are destroyed in reverse order, the script before the environment.
class ScriptedCocoa : public testing::Test {
protected:
    void SetUp() override { env.Headless(); }
    ScopedEnvironment env;
    ui::script::ScopedScript script;
};

} // namespace

// No answers are queued, so only the alert's record is checked: which button it made the default
// (Return) and which the cancel (Escape), with -1 for none.
TEST_F(ScriptedCocoa, AlertKeyEquivalentsFollowAppKit)
{
    struct Case {
        // nullopt leaves the button's key to the automatic choice; a value sets it with
        // setKeyEquivalent.
        std::vector<std::pair<std::string, std::optional<std::string>>> buttons;  // title, explicit key
        int defaultButton;
        int cancelButton;
    };
    // Example: "all users" has "r" and "this user only" has "\r", so the default is 1, not the
    // first button; "Cancel" gets Escape, giving cancel 2. In the last case "Stop" is the cancel
    // through its explicit "\033", not through its title.
    const Case cases[] = {
        // The first button answers Return, a "Cancel" button Escape.
        {{{"Ok", std::nullopt}}, 0, -1},
        {{{"Replace", "\r"}, {"Cancel", std::nullopt}}, 0, 1},
        {{{"Ok", "\r"}, {"Support", "\033"}}, 0, 1},
        // An explicit key replaces the automatic one.
        {{{"all users", "r"}, {"this user only", "\r"}, {"Cancel", std::nullopt}}, 1, 2},
        {{{"Replace", "\r"}, {"Stop", "\033"}}, 0, 1},
    };
    for (const Case& c : cases) {
        cocoa::Alert alert;
        for (const auto& [title, key] : c.buttons) {
            cocoa::AlertButton& button = alert.addButtonWithTitle(title);
            if (key)
                button.setKeyEquivalent(*key);
        }
        // Nothing is queued, so the run ends on its own and its return is ignored.
        alert.runModal();
        // Records pile up across the cases, so back() is the alert just run.
        const auto shown = ui::script::ShownSoFar().back();
        // The first title is streamed only to tell the failing case apart.
        EXPECT_EQ(shown.defaultButton, c.defaultButton) << c.buttons.front().first;
        EXPECT_EQ(shown.cancelButton, c.cancelButton) << c.buttons.front().first;
    }
}

// Three answers are queued and each runModal takes the next one in order: "r" picks the first
// button, Return the second (its key set after the third was added), and Escape the automatic
// Cancel of the third.
TEST_F(ScriptedCocoa, RunModalAnswersFromTheFirstButtonReturn)
{
    cocoa::Alert alert;
    alert.setMessageText("Head");
    alert.setInformativeText("How would you like to install?");
    alert.setAlertStyle(cocoa::NSAlertStyleCritical);
    alert.addButtonWithTitle("all users").setKeyEquivalent("r");
    cocoa::AlertButton& second = alert.addButtonWithTitle("this user only");
    alert.addButtonWithTitle("Cancel");
    // addButtonWithTitle's reference is used after another add; the Return answer below reaching
    // the second button shows the key took effect.
    second.setKeyEquivalent("\r");  // still valid after the third was added

    ui::script::Queue(Answer::Key("r"));
    ui::script::Queue(Answer::Key(ui::kKeyReturn));
    ui::script::Queue(Answer::Key(ui::kKeyEscape));
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertFirstButtonReturn);
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertSecondButtonReturn);
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertThirdButtonReturn);
    // back() is the third run's record; the message and informative text set once still show on
    // it.
    const auto shown = ui::script::ShownSoFar().back();
    EXPECT_EQ(shown.message, "Head");
    EXPECT_EQ(shown.informative, "How would you like to install?");
}

// An alert given no buttons shows a single "OK" button, which is also its default.
TEST_F(ScriptedCocoa, AnAlertWithoutButtonsShowsOk)
{
    cocoa::Alert alert;
    alert.setInformativeText("Could not copy");
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertFirstButtonReturn);
    const auto shown = ui::script::ShownSoFar().back();
    ASSERT_EQ(shown.buttons.size(), 1u);
    EXPECT_EQ(shown.buttons[0].title, "OK");
    EXPECT_EQ(shown.defaultButton, 0);
}

// A Path answer makes the panel return OK with that path in URLs; a Cancel answer returns Cancel
// and leaves URLs empty, so an earlier choice is not kept.
TEST_F(ScriptedCocoa, OpenPanel)
{
    cocoa::OpenPanel panel;
    panel.setAllowedFileTypes({"bmp"});
    ui::script::Queue(Answer::Path("/tmp/banner.bmp"));
    EXPECT_EQ(panel.runModal(), cocoa::NSModalResponseOK);
    EXPECT_EQ(panel.URLs(), std::vector<std::string>{"/tmp/banner.bmp"});
    ui::script::Queue(Answer::Cancel());
    EXPECT_EQ(panel.runModal(), cocoa::NSModalResponseCancel);
    EXPECT_TRUE(panel.URLs().empty());
    // front() is the first run's record, which carries the allowed types.
    EXPECT_EQ(ui::script::ShownSoFar().front().allowedFileTypes, std::vector<std::string>{"bmp"});
}

// The test's own thread must be the main thread, so PerformAndWait runs the work inline and
// nothing is left for RunPending, which returns 0.
TEST(MainThread, WorkOnTheMainThreadRunsAtOnce)
{
    ASSERT_TRUE(cocoa::MainThread::IsMainThread());
    bool ran = false;
    cocoa::MainThread::PerformAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(cocoa::MainThread::RunPending(), 0u);
}

// A worker posts two jobs and the main thread serves them in ServeUntil until the worker says it
// is done, with ten seconds as the limit. The second job throws, and the exception comes back out
// of the worker's PerformAndWait.
TEST(MainThread, WorkFromAnotherThreadRunsOnTheMainThreadWhileTheCallerWaits)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> callerDone{false};
    // A plain string written on the worker; it is read only after join, which orders the two
    // threads.
    std::string failure;
    std::thread worker([&] {
        EXPECT_FALSE(cocoa::MainThread::IsMainThread());
        cocoa::MainThread::PerformAndWait([&] { ranOnMain = cocoa::MainThread::IsMainThread(); });
        try {
            cocoa::MainThread::PerformAndWait([] { throw std::runtime_error("from the main thread"); });
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
        callerDone = true;
    });
    // ServeUntil answers true when its condition turned true before the timeout.
    EXPECT_TRUE(cocoa::MainThread::ServeUntil([&] { return callerDone.load(); }, 10s));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(failure, "from the main thread");
}

// A condition that never holds makes ServeUntil wait out the whole 100 ms and answer false;
// RunPending called off the main thread throws logic_error.
TEST(MainThread, ServingStopsAtItsTimeoutAndOffMainThreadServingIsRefused)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cocoa::MainThread::ServeUntil([] { return false; }, 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    std::thread([] { EXPECT_THROW(cocoa::MainThread::RunPending(), std::logic_error); }).join();
}

// The open tool is xdg-open; without a desktop it hands a web address to the
// program named by BROWSER, here a script that writes down what it was given.
// Someone is there to see the page when dialogs are answered by a script (or
// shown on a display); with neither, whatever asked for the page was answered
// by nobody, and nothing starts.
TEST(Workspace, OpenURLStartsTheOpenToolWithTheAddressOnlyWhenSomeoneIsThere)
{
    struct Case {
        const char* name;
        bool scripted;
        bool opens;
    };
    // Scripted: a script exists, so the run is not unattended, OpenURL answers true and the
    // browser gets the address. Unattended: no script in a headless environment, so OpenURL
    // answers false and the browser script never runs.
    for (const Case& c : {Case{"scripted", true, true}, Case{"unattended", false, false}}) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment env;
        env.Headless();
        const ScratchDir scratch("workspace_open");
        const fs::path dir = scratch.path();
        const fs::path browser = dir / "browser.sh";
        const fs::path started = dir / "started.txt";
        const fs::path opened = dir / "opened.txt";
        // The script touches started before anything else, then writes its arguments to partial
        // and renames it to opened, so a reader that finds opened finds it whole.
        std::ofstream(browser) << "#!/bin/sh\n: > '" << started.string() << "'\nprintf '%s\\n' \"$@\" > '"
                               << (dir / "partial").string() << "'\nmv '" << (dir / "partial").string() << "' '"
                               << opened.string() << "'\n";
        fs::permissions(browser, fs::perms::owner_all);
        env.Set("BROWSER", browser.string());
        // Emplaced only in the scripted case and destroyed at the end of each round, so the
        // unattended round runs without one.
        std::optional<ui::script::ScopedScript> script;
        if (c.scripted)
            script.emplace();
        EXPECT_EQ(ui::Unattended(), !c.scripted);

        ASSERT_FALSE(cocoa::Workspace::OpenToolProgram().empty());
        // The "?" and "&" in the address check it reaches the browser unchanged, as a single
        // argument.
        EXPECT_EQ(cocoa::Workspace::OpenURL("https://example.invalid/support?a=1&b=2"), c.opens);
        if (c.opens) {
            // Polls for at most 100 times 50 ms, five seconds in all.
            for (int i = 0; i < 100 && !fs::exists(opened); ++i)
                std::this_thread::sleep_for(50ms);
            std::ifstream in(opened);
            std::string line;
            // printf puts each argument on a line of its own, so the first line is the whole
            // address only if it arrived unsplit.
            std::getline(in, line);
            EXPECT_EQ(line, "https://example.invalid/support?a=1&b=2");
        } else {
            // Nothing was started: had it been, the tool would have reached
            // the browser well within this (it does when scripted).
            std::this_thread::sleep_for(1500ms);
            // started would have been made first thing, so its absence shows the script never ran.
            EXPECT_FALSE(fs::exists(started));
        }
    }
}

// With PATH set to an empty folder no open tool is found: OpenToolProgram answers an empty string
// and OpenURL false.
TEST(Workspace, WithoutTheToolNothingStarts)
{
    ScopedEnvironment env;
    const ScratchDir empty("no_tools");
    env.Set("PATH", empty.path().string());
    EXPECT_EQ(cocoa::Workspace::OpenToolProgram(), "");
    EXPECT_FALSE(cocoa::Workspace::OpenURL("https://example.invalid/"));
}

// Windows: what the app's interface files make, run by the application's
// event loop. Scripted here: "drag:" brings files in, "close" closes.
namespace {

// Logs each drag callback with what the pasteboard holds; prepareAnswer lets a test refuse the
// drop at the prepare step.
class RecordingWindow : public cocoa::Window {
public:
    using cocoa::Window::Window;

    std::vector<std::string> calls;
    bool prepareAnswer = true;

    cocoa::NSDragOperation draggingEntered(const cocoa::DraggingInfo& info) override
    {
        calls.push_back("entered" + Describe(info));
        // Accepting at entry lets the drag go on to prepare.
        return cocoa::NSDragOperationGeneric;
    }
    bool prepareForDragOperation(const cocoa::DraggingInfo& info) override
    {
        calls.push_back("prepare" + Describe(info));
        // When this is false the test expects no perform call to follow.
        return prepareAnswer;
    }
    bool performDragOperation(const cocoa::DraggingInfo& info) override
    {
        calls.push_back("perform" + Describe(info));
        return true;
    }

private:
    // Pasteboard types in brackets, then each dropped path, all led by a space; e.g. "
    // [NSFilenamesPboardType] /tmp/b c/Hatchway.app /tmp/a", a path with a space kept whole.
    static std::string Describe(const cocoa::DraggingInfo& info)
    {
        std::string text;
        for (const auto& type : info.draggingPasteboard().types())
            text += " [" + type + "]";
        for (const auto& url : info.draggingPasteboard().readURLObjects())
            text += " " + url.path();
        return text;
    }
};

// Counts the will-close notifications of one window.
struct CloseCounter {
    // The observer is keyed by this and limited to the one window's will-close notifications; the
    // destructor removes it by the same key. Each test declares the counter after its window, so
    // it is removed before the window goes.
    explicit CloseCounter(const cocoa::Window& window)
    {
        cocoa::NotificationCenter::defaultCenter().addObserver(
            this, [this](const cocoa::Notification&) { ++closes; }, cocoa::NSWindowWillCloseNotification, &window);
    }
    ~CloseCounter() { cocoa::NotificationCenter::defaultCenter().removeObserver(this); }
    int closes = 0;
};

int g_loads = 0;
// Registers the "TestWindow" interface file that CountingController asks for below; each load runs
// this lambda once, raising g_loads.
const cocoa::InterfaceFile::OfWindow kTestWindow("TestWindow", [] {
    ++g_loads;
    return std::make_unique<RecordingWindow>("From the file", "Drop here");
});

// Counts windowDidLoad calls so a test can tell whether, and how often, the file was loaded.
class CountingController : public cocoa::WindowController {
public:
    using cocoa::WindowController::WindowController;
    int didLoad = 0;
    void windowDidLoad() override { ++didLoad; }
};

} // namespace

TEST_F(ScriptedCocoa, AScriptedDragEntersThenDropsWithItsFilesInOrder)
{
    // Runs once with prepare accepting the drop and once refusing it.
    for (const bool prepareAnswer : {true, false}) {
        SCOPED_TRACE(prepareAnswer);
        ui::script::Begin();
        // The drag is queued before the window exists; run() then hands it to the key window.
        ui::script::Queue(Answer::Drag({"/tmp/b c/Hatchway.app", "/tmp/a"}));
        RecordingWindow window("Title", "Text");
        window.prepareAnswer = prepareAnswer;
        window.registerForDraggedTypes({cocoa::NSFilenamesPboardType});
        window.makeKeyAndOrderFront(nullptr);
        CloseCounter counter(window);
        // The drag, then the exhausted script closes the window and the loop
        // ends, as nothing more can happen.
        cocoa::Application::sharedApplication().run();

        const std::string files = " [NSFilenamesPboardType] /tmp/b c/Hatchway.app /tmp/a";
        std::vector<std::string> expected = {"entered" + files, "prepare" + files};
        // perform follows only when prepare said yes.
        if (prepareAnswer)
            expected.push_back("perform" + files);
        EXPECT_EQ(window.calls, expected);
        EXPECT_EQ(counter.closes, 1);
        EXPECT_FALSE(window.isVisible());
        const auto shown = ui::script::ShownSoFar();
        // Two records: the first, for the window, carries the dragged paths in order; the second
        // carries none.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_TRUE(shown[0].isWindow);
        EXPECT_EQ(shown[0].title, "Title");
        EXPECT_EQ(shown[0].text, "Text");
        EXPECT_EQ(shown[0].dragged, (std::vector<std::string>{"/tmp/b c/Hatchway.app", "/tmp/a"}));
        EXPECT_FALSE(shown[1].dragged.has_value());
    }
}

// The front window is made key last, so answers go to it. It takes no file drags, so the queued
// drag throws. The second run throws again after the close has reached the front window only,
// leaving the back window open and untouched.
TEST_F(ScriptedCocoa, OnlyTheFrontWindowTakesAnswersAndAnswersMustFitAWindow)
{
    RecordingWindow back("Back", "");
    RecordingWindow front("Front", "");
    back.registerForDraggedTypes({cocoa::NSFilenamesPboardType});
    back.makeKeyAndOrderFront(nullptr);
    front.makeKeyAndOrderFront(nullptr);
    CloseCounter backCloses(back);
    CloseCounter frontCloses(front);
    // The front window takes no file drags: a drag answer does not fit it.
    ui::script::Queue(Answer::Drag({"/tmp/a"}));
    EXPECT_THROW(ui::RunEventLoop(), std::logic_error);
    ui::script::Queue(Answer::Close());
    ui::script::Queue(Answer::Key("\r"));
    EXPECT_THROW(ui::RunEventLoop(), std::logic_error);
    EXPECT_EQ(frontCloses.closes, 1);
    EXPECT_EQ(backCloses.closes, 0);
    EXPECT_TRUE(back.isVisible());
    EXPECT_TRUE(back.calls.empty());
}

TEST_F(ScriptedCocoa, AWindowControllerLoadsItsInterfaceFileOnce)
{
    CountingController controller("TestWindow");
    // Counted after construction: building the controller loads nothing, the first window() loads
    // the file once, and the second returns the same window without loading again.
    const int loadsBefore = g_loads;
    cocoa::Window* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "From the file");
    EXPECT_EQ(window->contentText(), "Drop here");
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(g_loads, loadsBefore + 1);
    EXPECT_EQ(controller.didLoad, 1);
    // A loaded window stays hidden until showWindow.
    EXPECT_FALSE(window->isVisible());
    controller.showWindow(nullptr);
    EXPECT_TRUE(window->isVisible());

    // An unknown file name gives no window, and windowDidLoad is never called.
    CountingController missing("NoSuchFile");
    EXPECT_EQ(missing.window(), nullptr);
    EXPECT_EQ(missing.didLoad, 0);
}

// Headless and unscripted, the event loop closes the window at once, prints one line naming it,
// and no drag callback runs.
TEST(NoDisplay, AWindowClosesAtOnce)
{
    ScopedEnvironment env;
    env.Headless();
    RecordingWindow window("Hatchway", "Text");
    window.registerForDraggedTypes({cocoa::NSFilenamesPboardType});
    window.makeKeyAndOrderFront(nullptr);
    CloseCounter counter(window);
    testing::internal::CaptureStderr();
    ui::RunEventLoop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[window] Hatchway: no display, closed\n");
    EXPECT_EQ(counter.closes, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.calls.empty());
}
