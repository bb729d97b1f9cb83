// An installer made by the Windows build installs under Wine's msiexec: every
// file lands where the product expects it, byte for byte the cabinet's, the
// installed 64-bit screen saver shows its settings dialog ("/c", judged by
// the texts of its controls) and plays its clip ("/s", judged by the
// screen's pixels against the decoded frames), and the removal takes
// everything away again.
#include "ScreenPictures.h"
#include "WindowsExport.h"
#include "WineSample.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace winplugin;
using winesample::InPrefix;
using winesample::Installed;

// Every child control of a window, in creation order, without handles.
std::vector<winetest::Control> Controls(const std::string& window) {
    const winetest::RunResult listed = winetest::RunDriver({"controls", window});
    EXPECT_TRUE(listed.Succeeded()) << listed.Describe();
    return winetest::ControlsWithoutHandles(winetest::ParseControls(listed.out));
}

TEST(WindowsInstaller, InstallsStartsItsSettingsDialogAndLeaves) {
    const Installed product{"Windows Build Saver", "Glarvex Tests"};
    Export request;
    request.folder = winetest::WorkDir() / "winplugin-install";
    request.settings = {{"WIN_OUTPUT_CHBOX", "1"},
                        {"MAC_OUTPUT_CHBOX", "0"},
                        {"WIN_OUTPUT_SCR_CHBOX", "0"},
                        {"INS_PRODUCT_NAME", product.product},
                        {"INS_MANUFACTURE", product.manufacturer}};
    const winetest::RunResult exported = ExportWindows(request);
    ASSERT_TRUE(exported.Succeeded()) << exported.Describe();
    const fs::path msi = request.folder / "Clip.msi";
    ASSERT_TRUE(fs::is_regular_file(msi));

    // The cabinets' files, by File key.
    const fs::path unpacked = request.folder.parent_path() / "winplugin-install-cabinets";
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    std::istringstream streams(testtools::Tool("msiinfo streams " + testtools::Quote(msi.string())));
    for (std::string stream; std::getline(streams, stream);) {
        if (stream.size() < 4 || stream.substr(stream.size() - 4) != ".cab") continue;
        const fs::path cab = unpacked / stream;
        testtools::Tool("msiinfo extract " + testtools::Quote(msi.string()) + " " + testtools::Quote(stream) + " > " +
                        testtools::Quote(cab.string()));
        testtools::Tool("cabextract -q -d " + testtools::Quote(unpacked.string()) + " " + testtools::Quote(cab.string()));
    }
    const std::map<std::string, std::string> placement{
        {"videoFile", product.ProgramFolder() + "\\videoFile"},
        {"audioFile", product.ProgramFolder() + "\\audioFile"},
        {"screenSaverFile64", product.ScreenSaver64()},
        {"screenSaverFile32", product.ScreenSaver32()},
        {"SDL64Bitdll", product.Sdl64()},
        {"SDL32Bitdll", product.Sdl32()},
        {"settingsFile", product.SettingsFile()},
    };

    const winetest::MsiResult installed = winetest::Install(msi);
    ASSERT_TRUE(installed.Succeeded()) << installed.Describe();
    for (const auto& [key, path] : placement) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(fs::is_regular_file(InPrefix(path)));
        EXPECT_TRUE(testtools::ReadFile(InPrefix(path)) == testtools::ReadFile(unpacked / key)) << key;
    }
    EXPECT_EQ(winetest::RegValue(product.RegistryKey(), "videoFilePath", winetest::View::Reg32),
              product.ProgramFolder() + "\\videoFile");

    // The installed screen saver's settings dialog, as the display control
    // panel opens it, shows its controls with their texts word for word, and
    // the installed settings (an export with sound, stretched).
    winetest::Process saver = winetest::Process::Start({product.ScreenSaver64(), "/c"});
    const winetest::RunResult dialog = winetest::RunDriver({"wait-window", "Settings", "#32770", "60000"});
    EXPECT_EQ(dialog.exitCode, 0) << dialog.Describe() << saver.Kill().Describe();
    if (dialog.exitCode == 0) {
        const std::string handle = dialog.out.substr(0, dialog.out.find('\n'));
        std::string error;
        EXPECT_TRUE(winetest::Screenshot(winetest::WorkDir() / "winplugin-installed-settings.png", &error)) << error;
        // An export with sound, stretched.
        EXPECT_EQ(Controls(handle), winetest::EngineSettingsDialog(true, 1));
        winetest::RunDriver({"close", handle});
        const winetest::RunResult closed = saver.Wait(std::chrono::minutes(1));
        EXPECT_FALSE(closed.timedOut) << closed.Describe();
    }

    // Started as the system starts a screen saver, it plays its installed
    // clip stretched over the screen: the screen shows the clip's frames and
    // moves on from one to another.
    {
        const fs::path shot = winetest::WorkDir() / "winplugin-installed-playing.png";
        const winescreen::Picture screen = winescreen::Shoot(shot);
        ASSERT_FALSE(screen.rgb.empty());
        const std::vector<winescreen::Picture> frames =
            winescreen::StretchedFrames(InPrefix(placement.at("videoFile")), screen.width, screen.height,
                                        winetest::WorkDir() / "winplugin-installed-frames");
        ASSERT_FALSE(frames.empty());
        winetest::Process playing = winetest::Process::Start({product.ScreenSaver64(), "/s"});
        const winescreen::PlayingWatch watch =
            winescreen::WatchPlaying(frames, [&] { return playing.Running(); }, shot, std::chrono::milliseconds(600));
        std::cout << "installed screen saver: " << watch.Describe() << "\n";
        EXPECT_TRUE(watch.playing) << watch.Describe() << "\n"
                                   << (playing.Running() ? "" : playing.Wait(std::chrono::seconds(1)).Describe());
        playing.Kill();
    }

    const winetest::MsiResult removed = winetest::Uninstall(msi);
    ASSERT_TRUE(removed.Succeeded()) << removed.Describe();
    for (const auto& [key, path] : placement) {
        EXPECT_FALSE(fs::exists(InPrefix(path))) << path << " is left after the removal";
    }
    EXPECT_FALSE(winetest::RegKeyExists(product.RegistryKey(), winetest::View::Reg32));
}

}  // namespace
