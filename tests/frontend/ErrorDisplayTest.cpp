/*
 * Checks the alert that ErrorDisplay::DisplayError shows. Each test queues a scripted answer,
 * calls DisplayError, then reads the alert's text and buttons back from ShownSoFar. Choosing
 * Support opens the support page through the system's open tool. Here that tool's browser is a
 * shell script that writes the address it receives into the scratch directory, so the tests read
 * that file to see what was opened. One test calls DisplayError from another thread while the main
 * thread serves its work, and the last test checks the text and copying of UserCancelException.
 */
#include "ErrorDisplay.h"
#include "ExportParamHandler.h"
#include "UserCancelException.h"

#include "cocoa/MainThread.h"
#include "ui/Script.h"

#include "../ui/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::script::Answer;

namespace {

// Scripted alerts, and a browser that writes down the address it was given
// (the open tool is xdg-open, which uses BROWSER when no desktop runs).
class ErrorAlert : public testing::Test {
protected:
    void SetUp() override
    {
        env.Headless();
        scratch.emplace("error_alert");
        dir = scratch->path();
        // The script writes to a partial file and then renames it, so Opened() appears only once
        // the whole address is in it, and WaitForOpened cannot read half of it.
        const fs::path browser = dir / "browser.sh";
        std::ofstream(browser) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir / "partial").string() << "'\nmv '"
                               << (dir / "partial").string() << "' '" << Opened().string() << "'\n";
        // owner_all gives the owner execute permission, which the open tool needs to run the
        // script.
        fs::permissions(browser, fs::perms::owner_all);
        env.Set("BROWSER", browser.string());
    }

    fs::path Opened() const { return dir / "opened.txt"; }

    // The tool starts without being waited for: give it a moment.
    std::string WaitForOpened(std::chrono::milliseconds limit) const
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        // Polls every 20 ms. When the limit passes, it reads whatever is there, which is an empty
        // string when nothing was opened.
        while (!fs::exists(Opened()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        std::ifstream in(Opened());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ScopedEnvironment env;
    ui::script::ScopedScript script;
    std::optional<ScratchDir> scratch;
    fs::path dir;
};

} // namespace

TEST_F(ErrorAlert, ShowsTheTextTheDumpAndTwoButtons)
{
    pndw::ExportParamHandler params;
    params.width = 640;
    params.productName = "Waves";
    // Return picks Ok. Only one answer is queued, so exactly one alert is expected.
    ui::script::Queue(Answer::Key(ui::kKeyReturn));
    pndw::ErrorDisplay::DisplayError("Could not write the video.\n\tPath: /tmp/x.video", params);

    const auto shown = ui::script::ShownSoFar();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "");
    // The prompt line comes first, then the error text unchanged with its tab, then the handler's
    // dump appended directly.
    EXPECT_EQ(shown[0].informative, "Press the support button to go to support page\nCould not write the video.\n\tPath: "
                                    "/tmp/x.video" +
                                        params.GetErrorDump());
    ASSERT_EQ(shown[0].buttons.size(), 2u);
    EXPECT_EQ(shown[0].buttons[0].title, "Ok");
    EXPECT_EQ(shown[0].buttons[0].keyEquivalent, "\r");
    EXPECT_EQ(shown[0].buttons[1].title, "Support");
    // Escape, the cancel key, belongs to Support, so dismissing the alert with Escape opens the
    // support page.
    EXPECT_EQ(shown[0].buttons[1].keyEquivalent, "\033");
    EXPECT_EQ(shown[0].defaultButton, 0);
    EXPECT_EQ(shown[0].cancelButton, 1);
}

TEST_F(ErrorAlert, OkStartsNothing)
{
    for (const Answer& ok : {Answer::Key(ui::kKeyReturn), Answer::Button("Ok")}) {
        ui::script::Queue(ok);
        pndw::ErrorDisplay::DisplayError("failed", pndw::ExportParamHandler());
    }
    // Waits the full 1.5 s. An empty string and no file mean that neither way of choosing Ok
    // opened anything.
    EXPECT_EQ(WaitForOpened(1500ms), "");
    EXPECT_FALSE(fs::exists(Opened()));
}

TEST_F(ErrorAlert, SupportOpensTheSupportPage)
{
    for (const Answer& support : {Answer::Key(ui::kKeyEscape), Answer::Button("Support")}) {
        // Cleared each round, so the page opened by the first answer is not taken for the
        // second's.
        fs::remove(Opened());
        ui::script::Queue(support);
        pndw::ErrorDisplay::DisplayError("failed", pndw::ExportParamHandler());
        EXPECT_EQ(WaitForOpened(5s), pndw::ErrorDisplay::kSupportPageURL) << support.ToLine();
    }
}

TEST_F(ErrorAlert, NoLanguageTextEndsWithTheDefaultDump)
{
    // What the export shows when the snapshot cannot be built: the held
    // default snapshot's dump follows the snapshot's own text.
    const pndw::ExportParamHandler held;
    ui::script::Queue(Answer::Key(ui::kKeyReturn));
    pndw::ErrorDisplay::DisplayError(
        "No languages selected!\n Please go to Installer->Languages and check at least one language.", held);
    const std::string text = ui::script::ShownSoFar().at(0).informative;
    EXPECT_EQ(text, "Press the support button to go to support page\nNo languages selected!\n Please go to "
                    "Installer->Languages and check at least one language.\n\t Width: 0\n\t Height: 0\n\t FrameRate: 0"
                    "\n\t ChannelType: 0\n\t vpxBitrate: 0\n\t vpxQuality: 0\n\t vpxSecondPass: 0\n\t vpxEncodingMode: 0"
                    "\n\t opusUseAutoBitRate: 0\n\t opusBitrate: 0\n\t productName: \n\t authorName: \n\t includeEULA: 0"
                    "\n\t eulaPath: \n\t loadGUIDs: 0\n\t guidsPath: \n\t customBanner: 0\n\t bannderPath: "
                    "\n\t customDialog: 0\n\t dialogPath: \n\t playAudioByDefault: 0");
}

// The export runs on the host's thread; the alert runs on the main thread
// while the export waits for the answer.
TEST_F(ErrorAlert, FromTheExportThreadTheAlertRunsOnTheMainThread)
{
    ui::script::Queue(Answer::Key(ui::kKeyEscape));
    std::atomic<bool> returned{false};
    std::thread exportThread([&] {
        pndw::ErrorDisplay::DisplayError("late failure", pndw::ExportParamHandler());
        returned = true;
    });
    // Runs main-thread work until the export thread has returned, for at most 10 s. The alert is
    // served here, and DisplayError on the other thread returns only after it is answered.
    EXPECT_TRUE(cocoa::MainThread::ServeUntil([&] { return returned.load(); }, 10s));
    exportThread.join();
    EXPECT_EQ(ui::script::ShownSoFar().size(), 1u);
    EXPECT_EQ(WaitForOpened(5s), pndw::ErrorDisplay::kSupportPageURL);
}

TEST(UserCancel, KeepsItsTextAsARuntimeError)
{
    try {
        throw pndw::UserCancelException("user cancel in ogg Opus Encoder");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "user cancel in ogg Opus Encoder");
        // Caught through its base, yet it is still the derived type.
        EXPECT_NE(dynamic_cast<const pndw::UserCancelException*>(&error), nullptr);
    }
    const pndw::UserCancelException original("canceled because didn't want to replace folder");
    const pndw::UserCancelException copy = original;  // NOLINT: copyable by contract
    EXPECT_STREQ(copy.what(), original.what());
}
