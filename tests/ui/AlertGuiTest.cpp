// The real GTK alert under a display (Xvfb in the test run): a key pressed in
// the window chooses the button that carries its key equivalent. A helper
// thread plays the person: it waits for the window, reads back what it shows,
// takes a screenshot of it and presses a key through the X server; each
// window is judged by its texts and buttons and by its picture.

#include "ErrorDisplay.h"
#include "ExportParamHandler.h"
#include "cocoa/Alert.h"
#include "ui/Dialog.h"

#include "RealDialog.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testtools::AnswerWhenShown;
using testtools::ExpectShown;
using testtools::ShownWindow;

namespace {

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

class RealAlert : public testing::Test {
protected:
    void SetUp() override
    {
        env.Unset("GLARVEX_UI_SCRIPT");
        env.Unset("GLARVEX_UI_RECORD");
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display";
        if (Shell("command -v xdotool").empty())
            GTEST_SKIP() << "xdotool is not installed";
        shots = fs::path(GLARVEX_BINARY_DIR) / "tests" / "ui" / "screenshots";
        fs::create_directories(shots);
    }

    ScopedEnvironment env;
    fs::path shots;
};

const char kInformative[] =
    "Press the support button to go to support page\nCould not write the video file.\n\t Width: 1920\n\t Height: 1080";

ui::DialogRequest Request(const std::string& title)
{
    ui::DialogRequest request;
    request.title = title;
    request.message = "The export could not finish";
    request.informative = kInformative;
    request.buttons = {{"Ok", ui::kKeyReturn}, {"Support", ui::kKeyEscape}};
    return request;
}

} // namespace

TEST_F(RealAlert, KeysChooseTheirButtons)
{
    struct Case {
        const char* key;
        int chosen;
    };
    // The first button stands rightmost.
    const ShownWindow shown{0, "Glarvex alert", {"The export could not finish", kInformative}, {"Support", "Ok"}, "Ok"};
    for (const Case c : {Case{"Escape", 1}, Case{"Return", 0}, Case{"KP_Enter", 0}}) {
        auto person = AnswerWhenShown("Glarvex alert", c.key, (shots / ("alert-" + std::string(c.key) + ".png")).string());
        EXPECT_EQ(ui::RunDialog(Request("Glarvex alert")), c.chosen) << c.key;
        ExpectShown(person.get(), shown);
    }
}

TEST_F(RealAlert, ALetterKeyEquivalentAndTheCancelButton)
{
    cocoa::Alert alert;
    alert.setInformativeText("How would you like to install?\n 1. Install for this user only.\n 2. Install for all users");
    alert.addButtonWithTitle("all users").setKeyEquivalent("r");
    alert.addButtonWithTitle("this user only").setKeyEquivalent("\r");
    alert.addButtonWithTitle("Cancel");
    const ShownWindow shown{0,
                            "Alert",
                            {"How would you like to install?\n 1. Install for this user only.\n 2. Install for all users"},
                            {"Cancel", "this user only", "all users"},
                            "this user only"};
    auto person = AnswerWhenShown("Alert", "r", (shots / "three_buttons.png").string());
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertFirstButtonReturn);
    ExpectShown(person.get(), shown);
    person = AnswerWhenShown("Alert", "Escape", (shots / "three_buttons_again.png").string());
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertThirdButtonReturn);
    ExpectShown(person.get(), shown);
}

// The export's error alert end to end: Escape chooses "Support", which opens
// the support page through the open tool (xdg-open -> BROWSER here).
TEST_F(RealAlert, ErrorAlertSupportOpensThePage)
{
    const ScratchDir scratch("gui_error_alert");
    const fs::path dir = scratch.path();
    const fs::path opened = dir / "opened.txt";
    std::ofstream(dir / "browser.sh") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir / "p").string() << "'\nmv '"
                                      << (dir / "p").string() << "' '" << opened.string() << "'\n";
    fs::permissions(dir / "browser.sh", fs::perms::owner_all);
    env.Set("BROWSER", (dir / "browser.sh").string());
    // Keep xdg-open from asking a desktop for a handler.
    env.Unset("XDG_CURRENT_DESKTOP");
    env.Unset("DESKTOP_SESSION");

    pndw::ExportParamHandler params;
    params.width = 1920;
    params.height = 1080;
    auto person = AnswerWhenShown("Alert", "Escape", (shots / "error_alert.png").string());
    pndw::ErrorDisplay::DisplayError("Could not create the package folder.\n\tPath: /tmp/Clip", params);
    const std::string informative = "Press the support button to go to support page\n"
                                    "Could not create the package folder.\n\tPath: /tmp/Clip" +
                                    params.GetErrorDump();
    ExpectShown(person.get(), ShownWindow{0, "Alert", {informative}, {"Support", "Ok"}, "Ok"});
    for (int i = 0; i < 100 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(50ms);
    std::ifstream in(opened);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pndw::ErrorDisplay::kSupportPageURL);
}
