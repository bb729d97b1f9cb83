// The engine on a machine with two displays: an X server of this test with
// two screens side by side under Xinerama (640x480 and 480x270), which
// Wine's X11 driver shows to Windows programs as two monitors. Each display
// gets its own full-screen window, and each draws the clip placed by that
// display's fit rectangles.
//
// Xvfb puts every screen of a Xinerama layout at the origin, one over the
// other, so the server here is Xorg with its dummy video driver, which
// places them as its layout says. The prefix is this test's own: its
// desktop process has to start on this display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "../support/ToolRunner.h"
#include "StillClip.h"
#include "WineHarness.h"

namespace {

using namespace winetest;
using stillclip::Match;
using stillclip::Rgb;

const std::string kExporthost = EXPORTHOST_PATH;
const std::string kPlugin = PRODUCT_PLUGIN_PATH;
const fs::path kEngine = ENGINE64_PATH;
const fs::path kSdl = SDL64_PATH;
constexpr const char* kName = "Two Displays";
constexpr int kFitMode = 2; // Fit: the two displays' rectangles differ

struct Head {
    int x, y, width, height;
};
constexpr Head kHeads[] = {{0, 0, 640, 480}, {640, 0, 480, 270}};

// Two dummy cards, one screen each, the second right of the first.
std::string ServerConfig() {
    std::string config = "Section \"ServerFlags\"\n  Option \"Xinerama\" \"on\"\n  Option "
                         "\"AutoAddDevices\" \"false\"\nEndSection\n";
    const char* modes[] = {"\"640x480\" 25.175 640 656 752 800 480 490 492 525", "\"480x270\" 12.0 480 488 528 576 270 271 274 280"};
    for (int n = 0; n < 2; ++n) {
        const std::string i = std::to_string(n);
        const Head& head = kHeads[n];
        const std::string size = std::to_string(head.width) + "x" + std::to_string(head.height);
        config += "Section \"Device\"\n  Identifier \"card" + i + "\"\n  Driver \"dummy\"\n  VideoRam 16384\nEndSection\n";
        config += "Section \"Monitor\"\n  Identifier \"monitor" + i + "\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n  Modeline " +
                  modes[n] + "\nEndSection\n";
        config += "Section \"Screen\"\n  Identifier \"screen" + i + "\"\n  Device \"card" + i + "\"\n  Monitor \"monitor" + i +
                  "\"\n  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n "
                  "   Modes \"" +
                  size + "\"\n    Virtual " + std::to_string(head.width) + " " + std::to_string(head.height) +
                  "\n  EndSubSection\nEndSection\n";
    }
    config += "Section \"ServerLayout\"\n  Identifier \"two\"\n  Screen 0 \"screen0\" "
              "0 0\n  Screen 1 \"screen1\" RightOf \"screen0\"\nEndSection\n";
    return config;
}

class TwoDisplays : public testing::Test {
protected:
    static void SetUpTestSuite() {
        work = WorkDir() / "displays";
        fs::create_directories(work);
        stillclip::Export(work, kExporthost, kPlugin);
        const stillclip::Installed installed = stillclip::LayOut(work, kName, kEngine, kSdl);
        ASSERT_FALSE(installed.screenSaver.empty());
        screenSaver = installed.screenSaver;
        stillclip::WriteSettings(installed.settingsFile, kFitMode);
        // Wine's X11 driver finds the monitors through Xinerama when it is
        // told not to use XRandR; without XVidMode too, since Wine 8's
        // desktop crashes registering the second monitor's modes through
        // it. No window manager runs: closed windows need not wait for one.
        for (const char* value : {"UseXRandR", "UseXVidMode", "Managed"})
            ASSERT_TRUE(RegAdd("HKCU\\Software\\Wine\\X11 Driver", value, "N").Succeeded()) << value;
        // The prefix's desktop began on the display the prefix was made on:
        // stopped, it starts again with the next program, on this test's.
        ASSERT_TRUE(RunTool({"wineserver", "-k"}).exitCode >= 0);

        int number = 90;
        while (fs::exists("/tmp/.X" + std::to_string(number) + "-lock") || fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            ++number;
        display = ":" + std::to_string(number);
        testtools::WriteFile(work / "xorg.conf", ServerConfig());
        RunOptions options;
        server = new Process(Process::StartUnix({"Xorg", display, "-config", (work / "xorg.conf").string(), "-noreset", "-nolisten", "tcp",
                                                 "-novtswitch", "-sharevts", "-logfile", (work / "xorg.log").string()},
                                                options));
        bool ready = false;
        for (const auto end = std::chrono::steady_clock::now() + 60s;
             !ready && server->Running() && std::chrono::steady_clock::now() < end;) {
            ready = testtools::Shell("xdpyinfo -display " + display + " >/dev/null 2>&1").status == 0;
            if (!ready) std::this_thread::sleep_for(200ms);
        }
        ASSERT_TRUE(ready) << "Xorg with the dummy driver did not start "
                              "(scripts/setup.sh installs it; it runs as root):\n"
                           << server->Wait(1s).Describe() << "\n"
                           << testtools::ReadFile(work / "xorg.log");
        const std::string heads = testtools::Tool("xdpyinfo -display " + display + " -ext XINERAMA | grep 'head #'");
        ASSERT_NE(heads.find("480x270 @ 640,0"), std::string::npos) << heads;
        outerDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        // Wine's programs, the screenshots and xdotool all go to this display.
        setenv("DISPLAY", display.c_str(), 1);
        for (const Head& head : kHeads)
            for (int index = 0; index < stillclip::kPictures; ++index) stillclip::Expected(work, index, kFitMode, head.width, head.height);
    }

    static void TearDownTestSuite() {
        // Wine's programs leave the display before it goes.
        RunTool({"wineserver", "-k"});
        delete server;
        server = nullptr;
        if (outerDisplay.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", outerDisplay.c_str(), 1);
    }

    // The picture each display shows, in one screenshot.
    static std::vector<Match> Look(const std::string& name) {
        const fs::path png = work / (name + ".png");
        std::string error;
        EXPECT_TRUE(Screenshot(png, &error)) << error;
        const Rgb shot = stillclip::ReadPng(png);
        std::vector<Match> matches;
        for (const Head& head : kHeads)
            matches.push_back(stillclip::WhichPicture(work, shot.Crop(head.x, head.y, head.width, head.height), kFitMode));
        return matches;
    }

    static inline fs::path work;
    static inline std::string screenSaver;
    static inline std::string display;
    static inline std::string outerDisplay;
    static inline Process* server = nullptr;
};

TEST_F(TwoDisplays, EachDisplayPlaysTheClipInItsOwnFit) {
    Process engine = Process::Start({screenSaver, "/s"});
    ASSERT_TRUE(engine.Started());
    // Both displays show the first picture...
    using Clock = std::chrono::steady_clock;
    Clock::time_point seen{};
    for (const auto end = Clock::now() + 120s; Clock::now() < end;) {
        ASSERT_TRUE(engine.Running()) << engine.Wait(1s).Describe();
        const std::vector<Match> first = Look("two-displays-first");
        if (first[0].index == 0 && first[1].index == 0 && first[0].psnr > 30.0 && first[1].psnr > 30.0) {
            seen = Clock::now();
            break;
        }
    }
    ASSERT_NE(seen, Clock::time_point{}) << "the first picture never showed on both displays";
    // ...and then the same later one, each placed in its display's own
    // rectangle: letterboxed on the 4:3 display, filling the 16:9 one.
    bool movedOn = false;
    for (const auto after : {1500ms, 2500ms}) {
        std::this_thread::sleep_until(seen + after);
        const std::vector<Match> matches = Look("two-displays");
        for (std::size_t head = 0; head < matches.size(); ++head) {
            EXPECT_GT(matches[head].psnr, 30.0) << "display " << head << " at " << after.count() << " ms";
            EXPECT_LT(matches[head].runnerUp, matches[head].psnr - 6.0) << "display " << head;
        }
        EXPECT_EQ(matches[0].index, matches[1].index) << "at " << after.count() << " ms";
        movedOn = movedOn || matches[0].index > 0;
    }
    EXPECT_TRUE(movedOn) << "the picture stayed on the first one";

    testtools::Tool("xdotool key a");
    const RunResult result = engine.Wait(30s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.Describe();
}

} // namespace
