// The real GTK alert under a display (Xvfb in the test run): a key pressed in
// the window chooses the button that carries its key equivalent. A helper
// thread plays the person: it waits for the window, takes a screenshot of it
// and presses a key through the X server.

#include "ErrorDisplay.h"
#include "ExportParamHandler.h"
#include "cocoa/Alert.h"
#include "ui/Dialog.h"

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

std::string WaitForWindow(const std::string& title)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        std::string id = Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n1");
        if (!id.empty() && id.back() == '\n')
            id.pop_back();
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// Waits for the window, saves its picture when asked, then presses the key.
std::future<bool> PressWhenShown(std::string title, std::string key, std::string screenshot = {})
{
    return std::async(std::launch::async, [=] {
        const std::string id = WaitForWindow(title);
        if (id.empty()) {
            std::fprintf(stderr, "no window titled \"%s\" appeared\n", title.c_str());
            std::abort();  // the dialog would wait forever
        }
        std::this_thread::sleep_for(300ms);  // let it draw
        // The first window of a process takes a while to paint: a picture of
        // one flat colour is tiny, so take it again until it shows something.
        for (int tries = 0; !screenshot.empty() && tries < 50; ++tries) {
            Shell("import -window " + id + " '" + screenshot + "'");
            std::error_code error;
            if (fs::file_size(screenshot, error) > 1000)
                break;
            std::this_thread::sleep_for(200ms);
        }
        Shell("xdotool windowfocus --sync " + id + " key --clearmodifiers " + key);
        return true;
    });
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

ui::DialogRequest Request(const std::string& title)
{
    ui::DialogRequest request;
    request.title = title;
    request.message = "The export could not finish";
    request.informative = "Press the support button to go to support page\nCould not write the video file.\n\t Width: "
                          "1920\n\t Height: 1080";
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
    for (const Case c : {Case{"Escape", 1}, Case{"Return", 0}, Case{"KP_Enter", 0}}) {
        auto person = PressWhenShown("Glarvex alert", c.key,
                                     c.chosen == 1 ? (shots / "alert.png").string() : std::string());
        EXPECT_EQ(ui::RunDialog(Request("Glarvex alert")), c.chosen) << c.key;
        EXPECT_TRUE(person.get());
    }
    EXPECT_GT(fs::file_size(shots / "alert.png"), 1000u);
}

TEST_F(RealAlert, ALetterKeyEquivalentAndTheCancelButton)
{
    cocoa::Alert alert;
    alert.setInformativeText("How would you like to install?\n 1. Install for this user only.\n 2. Install for all users");
    alert.addButtonWithTitle("all users").setKeyEquivalent("r");
    alert.addButtonWithTitle("this user only").setKeyEquivalent("\r");
    alert.addButtonWithTitle("Cancel");
    auto person = PressWhenShown("Alert", "r", (shots / "three_buttons.png").string());
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertFirstButtonReturn);
    person.get();
    person = PressWhenShown("Alert", "Escape");
    EXPECT_EQ(alert.runModal(), cocoa::NSAlertThirdButtonReturn);
    person.get();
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
    auto person = PressWhenShown("Alert", "Escape", (shots / "error_alert.png").string());
    pndw::ErrorDisplay::DisplayError("Could not create the package folder.\n\tPath: /tmp/Clip", params);
    person.get();
    for (int i = 0; i < 100 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(50ms);
    std::ifstream in(opened);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pndw::ErrorDisplay::kSupportPageURL);
}
