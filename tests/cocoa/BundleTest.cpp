#include "TempFolder.h"

#include "cocoa/Bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using cocoa::Bundle;
using cocoa_test::TempFolder;

std::string ExecutablePath() {
    return fs::read_symlink("/proc/self/exe").string();
}

TEST(Bundle, BinaryInBundleLayoutUsesContentsResources) {
    TempFolder temp;
    const std::string bundleDir = temp / "ScreenSaverMac.bundle";
    fs::create_directories(bundleDir + "/Contents/MacOS");
    fs::create_directories(bundleDir + "/Contents/Resources/Hatchway.app");
    std::ofstream(bundleDir + "/Contents/Resources/engine32.txt") << "e";
    std::ofstream(bundleDir + "/Contents/Resources/README") << "r";

    const Bundle bundle = Bundle::bundleForExecutablePath(bundleDir + "/Contents/MacOS/ScreenSaverMac");
    EXPECT_EQ(bundle.bundlePath(), bundleDir);
    EXPECT_EQ(bundle.resourceURL().path(), bundleDir + "/Contents/Resources");

    EXPECT_EQ(bundle.URLForResource("engine32", "txt").path(), bundleDir + "/Contents/Resources/engine32.txt");
    EXPECT_FALSE(bundle.URLForResource("engine32", "txt").hasDirectoryPath());
    const auto app = bundle.URLForResource("Hatchway", "app");
    EXPECT_EQ(app.path(), bundleDir + "/Contents/Resources/Hatchway.app");
    EXPECT_TRUE(app.hasDirectoryPath());
    EXPECT_EQ(app.lastPathComponent(), "Hatchway.app");
    EXPECT_EQ(bundle.pathForResource("README", ""), bundleDir + "/Contents/Resources/README");

    // Missing resources, other extensions and empty names are nil.
    EXPECT_FALSE(bundle.URLForResource("engine64", "txt"));
    EXPECT_FALSE(bundle.URLForResource("engine32", "dll"));
    EXPECT_FALSE(bundle.URLForResource("", "txt"));
    EXPECT_EQ(bundle.pathForResource("engine64", "txt"), "");
}

TEST(Bundle, PlainBinaryHasItsResourcesBesideIt) {
    TempFolder temp;
    std::ofstream(temp / "sdl64.txt") << "s";
    const Bundle bundle = Bundle::bundleForExecutablePath(temp / "engine");
    EXPECT_EQ(bundle.bundlePath(), temp.path().string());
    EXPECT_EQ(bundle.URLForResource("sdl64", "txt").path(), temp / "sdl64.txt");
}

TEST(Bundle, MainBundleAndBundleForAddressFindThisProgram) {
    const std::string exe = ExecutablePath();
    const std::string folder = fs::path(exe).parent_path().string();
    EXPECT_EQ(Bundle::mainBundle().executableURL().path(), exe);
    EXPECT_EQ(Bundle::mainBundle().resourceURL().path(), folder);
    // This test program is not in a bundle layout: its resources lie beside it.
    static int marker = 0;
    const Bundle own = Bundle::bundleForAddress(&marker);
    EXPECT_EQ(fs::weakly_canonical(own.resourceURL().path()), fs::weakly_canonical(folder));
    // Code of a shared library belongs to that library's folder.
    const Bundle libc = Bundle::bundleForAddress(reinterpret_cast<const void*>(&::getpid));
    EXPECT_NE(libc.executableURL().lastPathComponent().find("libc"), std::string::npos);
}

} // namespace
