#include "cocoa/Alert.h"
#include "cocoa/MainThread.h"
#include "cocoa/OpenPanel.h"
#include "cocoa/Workspace.h"
#include "ui/Script.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::script::Answer;

namespace {

class ScriptedCocoa : public testing::Test {
protected:
    void SetUp() override { env.Headless(); }
    ScopedEnvironment env;
    ui::script::ScopedScript script;
};

} // namespace

TEST_F(ScriptedCocoa, AlertKeyEquivalentsFollowAppKit)
{
    struct Case {
        std::vector<std::pair<std::string, std::optional<std::string>>> buttons;  // title, explicit key
        int defaultButton;
        int cancelButton;
    };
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
        alert.runModal();
        const auto shown = ui::script::ShownSoFar().back();
        EXPECT_EQ(shown.defaultButton, c.defaultButton) << c.buttons.front().first;
        EXPECT_EQ(shown.cancelButton, c.cancelButton) << c.buttons.front().first;
    }
}

TEST_F(ScriptedCocoa, RunModalAnswersFromTheFirstButtonReturn)
{
    cocoa::Alert alert;
    alert.setMessageText("Head");
    alert.setInformativeText("How would you like to install?");
    alert.setAlertStyle(cocoa::NSAlertStyleCritical);
    alert.addButtonWithTitle("all users").setKeyEquivalent("r");
    cocoa::AlertButton& second = alert.addButtonWithTitle("this user only");
    alert.addButtonWithTitle("Cancel");
    second.setKeyEquivalent("\r");  // still valid after the third was added

    ui::script::Queue(Answer::Key("r"));
    ui::script::Queue(Answer::Key(ui::kKeyReturn));
    ui::script::Queue(Answer::Key(ui::kKeyEscape));
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertFirstButtonReturn);
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertSecondButtonReturn);
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertThirdButtonReturn);
    const auto shown = ui::script::ShownSoFar().back();
    EXPECT_EQ(shown.message, "Head");
    EXPECT_EQ(shown.informative, "How would you like to install?");
}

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
    EXPECT_EQ(ui::script::ShownSoFar().front().allowedFileTypes, std::vector<std::string>{"bmp"});
}

TEST(MainThread, WorkOnTheMainThreadRunsAtOnce)
{
    ASSERT_TRUE(cocoa::MainThread::IsMainThread());
    bool ran = false;
    cocoa::MainThread::PerformAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(cocoa::MainThread::RunPending(), 0u);
}

TEST(MainThread, WorkFromAnotherThreadRunsOnTheMainThreadWhileTheCallerWaits)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> callerDone{false};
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
    EXPECT_TRUE(cocoa::MainThread::ServeUntil([&] { return callerDone.load(); }, 10s));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(failure, "from the main thread");
}

TEST(MainThread, ServingStopsAtItsTimeoutAndOffMainThreadServingIsRefused)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cocoa::MainThread::ServeUntil([] { return false; }, 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    std::thread([] { EXPECT_THROW(cocoa::MainThread::RunPending(), std::logic_error); }).join();
}

// The open tool is xdg-open; without a desktop it hands a web address to the
// program named by BROWSER, here a script that writes down what it was given.
TEST(Workspace, OpenURLStartsTheOpenToolWithTheAddress)
{
    ScopedEnvironment env;
    env.Headless();
    const ScratchDir scratch("workspace_open");
    const fs::path dir = scratch.path();
    const fs::path browser = dir / "browser.sh";
    const fs::path opened = dir / "opened.txt";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "partial").string() << "'\nmv '"
                           << (dir / "partial").string() << "' '" << opened.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    env.Set("BROWSER", browser.string());

    ASSERT_FALSE(cocoa::Workspace::OpenToolProgram().empty());
    EXPECT_TRUE(cocoa::Workspace::OpenURL("https://example.invalid/support?a=1&b=2"));
    for (int i = 0; i < 100 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(50ms);
    std::ifstream in(opened);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "https://example.invalid/support?a=1&b=2");
}

TEST(Workspace, WithoutTheToolNothingStarts)
{
    ScopedEnvironment env;
    const ScratchDir empty("no_tools");
    env.Set("PATH", empty.path().string());
    EXPECT_EQ(cocoa::Workspace::OpenToolProgram(), "");
    EXPECT_FALSE(cocoa::Workspace::OpenURL("https://example.invalid/"));
}
