// The x86_64 tree's library check run for real under Wine, beside the tree's
// SDL2.dll: every cross-built library links, loads and round-trips its data.
// (The i686 build cannot run here: this Wine has no 32-bit half.)

#include <gtest/gtest.h>

#include "WineHarness.h"

namespace {

TEST(LibCheckUnderWine, EveryLibraryWorks) {
    const winetest::fs::path tree = GLARVEX_WIN64_DIR;
    winetest::RunOptions options;
    options.workingDirectory = tree;
    const winetest::RunResult r = winetest::RunWindows({(tree / "tests/wintrees/libcheck.exe").string()}, options);
    ASSERT_TRUE(r.Succeeded()) << r.Describe();
    // Text-mode output: Windows line ends.
    EXPECT_EQ(r.out, "runtime ok\r\nsdl2 ok\r\nvpx ok\r\nopusfile ok\r\nzlib ok\r\nlibzip ok\r\n");
}

}  // namespace
