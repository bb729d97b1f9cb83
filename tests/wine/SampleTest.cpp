// The installed sample is where WineSample.h says, for the tests that run
// the engine against it.
#include "WineHarness.h"
#include "WineSample.h"

#include <gtest/gtest.h>

namespace {

using namespace winetest;
using namespace winesample;

// Every path is checked both ways the tests reach it: through the prefix, and as the Windows path
// mapped back to a Unix path. Both must name the same file.
TEST(InstalledSample, FilesAndKeyAreWhereTheConstantsSay) {
    const Installed sample = Sample();
    for (const std::string& path : {sample.ProgramFolder() + "\\videoFile", sample.ProgramFolder() + "\\audioFile",
                                    sample.ScreenSaver64(), sample.ScreenSaver32(), sample.Sdl64(), sample.Sdl32(),
                                    sample.SettingsFile()}) {
        EXPECT_TRUE(fs::is_regular_file(InPrefix(path))) << path;
        EXPECT_TRUE(fs::equivalent(ToUnix(path), InPrefix(path))) << path;
    }
    // Only two of the values are compared, both in the 32-bit view that the engine reads.
    EXPECT_EQ(RegValue(sample.RegistryKey(), "videoFilePath", View::Reg32), sample.ProgramFolder() + "\\videoFile");
    EXPECT_EQ(RegValue(sample.RegistryKey(), "settingsFilePath", View::Reg32), sample.SettingsFile());
    // The installer must be there as well as the installed files.
    EXPECT_TRUE(fs::is_regular_file(SampleInstaller()));
}

}  // namespace
