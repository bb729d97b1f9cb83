// The Hatchway a user gets: a macOS package exported by the built plug-in
// through the stand-in editor, unpacked with unzip; its own Hatchway is
// started and Clip/Hatchway.app is dragged onto it. The media land in the
// (relocated) ~/Applications/Clip exactly as they are in the archive, and the
// package's Driftreel.saver is handed to the open tool.

#include "HatchwaySupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using namespace hatchway_test;
using testtools::ReadFile;
using testtools::Tool;

TEST(HatchwayPackage, TheExportedPackageInstallsItself)
{
    ScratchDir scratch("hatchway_package");
    const fs::path root = scratch.path();
    fs::create_directories(root / "out");
    Tool(Quote(EXPORTHOST_PATH) + " export --plugin " + Quote(PLUGIN_PATH) + " --output " +
         Quote((root / "out/Clip.screensaver").string()) +
         " --sample 64x48@10/1:1 --set MAC_OUTPUT_CHBOX=1 --set INS_M_OUT_MODE=0 --set WIN_OUTPUT_CHBOX=0"
         " --set WIN_OUTPUT_SCR_CHBOX=0 --set REG_SHELP_CHBOX=0");
    const fs::path zip = root / "out/Clip.zip";
    ASSERT_TRUE(fs::exists(zip));
    Tool("unzip -q " + Quote(zip.string()) + " -d " + Quote((root / "unpacked").string()));

    // The app in the package is this build's, and it runs from there.
    const fs::path app = root / "unpacked/Clip/Hatchway.app";
    EXPECT_EQ(ReadFile(app / "Contents/MacOS/Hatchway"), ReadFile(HATCHWAY_PATH));
    EXPECT_NE(ReadFile(app / "Contents/Info.plist").find("<string>Hatchway</string>"), std::string::npos);
    RunFolders folders(root / "run");
    const RunResult run = RunHatchway((app / "Contents/MacOS/Hatchway").string(), folders,
                                      {"drag:" + app.string(), "key:Return"});
    EXPECT_TRUE(QuitNormally(run)) << run.errors;
    EXPECT_EQ(run.output, "printf does do something\ndraggingEntered\n");
    ASSERT_EQ(run.shown.size(), 3u) << run.errors;
    EXPECT_EQ(run.shown[2].buttons.size(), 1u);
    EXPECT_NE(run.shown[2].informative.find("Click on \"Driftreel\" and you are done!"), std::string::npos);

    const fs::path installed = folders.userApplications / "Clip";
    for (const char* media : {"videoFile", "audioFile"}) {
        const std::string archived = Tool("unzip -p " + Quote(zip.string()) + " Clip/.secretData/Clip/" + media);
        EXPECT_GT(archived.size(), 0u) << media;
        EXPECT_EQ(ReadFile(installed / media), archived) << media;
    }
    EXPECT_TRUE(fs::is_directory(installed / ".isAScreenSaver"));
    EXPECT_TRUE(fs::is_empty(installed / ".isAScreenSaver"));
    EXPECT_EQ(run.opened, (root / "unpacked/Clip/.secretData/Driftreel.saver").string() + "\n");
    EXPECT_FALSE(fs::exists(folders.localApplications / "Clip"));
}

} // namespace
