// Two screen savers installed side by side under Wine's msiexec share the one
// SDL2.dll of each system folder: removing one leaves the other's library in
// place and the other still plays; removing the last takes the library, and
// nothing of either screen saver is left. Windows Installer's shared-DLL
// count follows the screen savers installed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "ScreenPictures.h"
#include "WineHarness.h"
#include "WineSample.h"

namespace {

using namespace winetest;
using winesample::InPrefix;
using winesample::Installed;

constexpr const char* kManufacturer = "Glarvex Tests";
constexpr const char* kSharedDlls = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

struct Saver {
    Installed installed;
    const char* sample;  // the stand-in editor's sample sequence
    fs::path msi;
};

// The files an installed screen saver owns alone (SDL2.dll is shared).
std::vector<std::string> OwnFiles(const Installed& saver) {
    return {saver.ScreenSaver64(), saver.ScreenSaver32(), saver.SettingsFile(), saver.ProgramFolder() + "\\videoFile",
            saver.ProgramFolder() + "\\audioFile", saver.ProgramFolder() + "\\About.txt"};
}

std::vector<std::string> Libraries() {
    const Installed any{"", ""};
    return {any.Sdl64(), any.Sdl32()};
}

// Windows Installer's use count of a shared library, as the registry view of
// its system folder holds it ("dword:0000000N"); nothing when it has none.
std::optional<std::string> SharedCount(const std::string& library) {
    for (const View view : {View::Reg64, View::Reg32}) {
        if (auto count = RegValue(kSharedDlls, library, view)) return count;
    }
    return std::nullopt;
}

std::string Dword(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "dword:%08x", n);
    return text;
}

void ExpectInstalled(const Installed& saver) {
    SCOPED_TRACE(saver.product);
    for (const std::string& path : OwnFiles(saver)) EXPECT_TRUE(fs::is_regular_file(InPrefix(path))) << path;
    EXPECT_TRUE(RegValue(saver.RegistryKey(), "videoFilePath", View::Reg32).has_value());
}

void ExpectGone(const Installed& saver) {
    SCOPED_TRACE(saver.product);
    for (const std::string& path : OwnFiles(saver)) EXPECT_FALSE(fs::exists(InPrefix(path))) << path << " is left";
    EXPECT_FALSE(fs::exists(InPrefix(saver.ProgramFolder())));
    EXPECT_FALSE(fs::exists(InPrefix("C:\\ProgramData\\" + saver.product)));
    EXPECT_FALSE(RegKeyExists(saver.RegistryKey(), View::Reg32));
    EXPECT_FALSE(RegKeyExists(saver.RegistryKey(), View::Reg64));
}

// Both libraries in place, byte for byte what the installers carried, each
// counted `users` times.
void ExpectLibraries(const std::map<std::string, std::string>& installed, int users) {
    for (const std::string& library : Libraries()) {
        SCOPED_TRACE(library);
        const fs::path file = InPrefix(library);
        EXPECT_EQ(SharedCount(library), Dword(users));
        if (!fs::is_regular_file(file)) {
            ADD_FAILURE() << library << " is gone";
            continue;
        }
        EXPECT_TRUE(testtools::ReadFile(file) == installed.at(library));
    }
}

// The installed 64-bit screen saver, started as Windows starts it, plays its
// own installed video on the whole screen (the screen shows its frames, one
// after another as the clip moves); a key ends it.
void ExpectPlays(const Installed& saver, const fs::path& work) {
    SCOPED_TRACE(saver.product);
    const fs::path video = InPrefix(saver.ProgramFolder() + "\\videoFile");
    ASSERT_TRUE(fs::exists(video)) << video;
    // The screen's size from a first look; every frame is made before the
    // screen saver starts.
    const winescreen::Picture screen = winescreen::Shoot(work / "shot.png");
    ASSERT_FALSE(screen.rgb.empty());
    const std::vector<winescreen::Picture> frames = winescreen::StretchedFrames(video, screen.width, screen.height, work / "frames");
    ASSERT_FALSE(frames.empty());

    Process engine = Process::Start({saver.ScreenSaver64(), "/s"});
    const winescreen::PlayingWatch watch = winescreen::WatchPlaying(frames, [&] { return engine.Running(); }, work / "shot.png", 600ms);
    std::cout << saver.product << ": " << watch.Describe() << "\n";
    EXPECT_TRUE(watch.playing) << saver.ScreenSaver64() << ": " << watch.Describe() << "\n"
                               << (engine.Running() ? "" : engine.Wait(1s).Describe());
    testtools::Tool("xdotool key a");
    EXPECT_FALSE(engine.Wait(5s).timedOut);
}

TEST(SharedSdlLibrary, RemovingOneScreenSaverLeavesTheOtherPlayingAndTheLastTakesItAll) {
    const fs::path work = WorkDir() / "shared-sdl";
    fs::create_directories(work);
    // Xvfb runs no window manager: Wine is told not to wait for one to
    // withdraw a closed window.
    ASSERT_TRUE(RegAdd("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N").Succeeded());

    // Two screen savers of one author, each with a clip of its own.
    std::vector<Saver> savers{{{"Alpha", kManufacturer}, "320x240@30:2", {}}, {{"Beta", kManufacturer}, "240x320@10:2", {}}};
    for (Saver& saver : savers) {
        winesample::ExportRequest request;
        request.outputFolder = work / saver.installed.product;
        request.name = saver.installed.product;
        request.manufacturer = kManufacturer;
        request.sample = saver.sample;
        const winesample::ExportResult exported = winesample::ExportInstallers(request);
        ASSERT_TRUE(exported.ok) << exported.log;
        saver.msi = exported.installers.at(0);
    }
    const Installed& alpha = savers[0].installed;
    const Installed& beta = savers[1].installed;
    for (const std::string& library : Libraries()) {
        ASSERT_FALSE(fs::exists(InPrefix(library))) << library << " is there before the installations";
        ASSERT_FALSE(SharedCount(library).has_value()) << library;
    }

    for (const Saver& saver : savers) {
        const MsiResult installed = Install(saver.msi);
        ASSERT_TRUE(installed.Succeeded()) << installed.Describe();
    }
    ExpectInstalled(alpha);
    ExpectInstalled(beta);
    std::map<std::string, std::string> libraries;
    for (const std::string& library : Libraries()) libraries[library] = testtools::ReadFile(InPrefix(library));
    ExpectLibraries(libraries, 2);

    const MsiResult alphaRemoved = Uninstall(savers[0].msi);
    ASSERT_TRUE(alphaRemoved.Succeeded()) << alphaRemoved.Describe();
    ExpectGone(alpha);
    ExpectInstalled(beta);
    ExpectLibraries(libraries, 1);
    ExpectPlays(beta, work);

    const MsiResult betaRemoved = Uninstall(savers[1].msi);
    ASSERT_TRUE(betaRemoved.Succeeded()) << betaRemoved.Describe();
    ExpectGone(beta);
    for (const std::string& library : Libraries()) {
        EXPECT_FALSE(fs::exists(InPrefix(library))) << library << " outlived the last screen saver";
        EXPECT_FALSE(SharedCount(library).has_value()) << library;
    }
}

}  // namespace
