// The Windows build's settings panel, as exporthost.exe prints it under
// Wine, is the macOS build's (printed by the native stand-in editor) with
// exactly the Windows differences: no output type for the macOS package and no
// "Plugin" tab, two fit modes with stretch by default, the Windows installers
// ticked instead of the macOS package, at most 4096 pixels a side, and the
// lower-case "quality" label.
#include "WindowsExport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using namespace winplugin;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// One difference: the macOS build's lines from `first` (and `count` lines
// in all) become `windows`.
struct Difference {
    std::string first;
    std::size_t count;
    std::vector<std::string> windows;
};

const std::vector<Difference> kDifferences{
    {"    Width [ADBEVideoWidth]: 1920 (range 16..8192)", 1, {"    Width [ADBEVideoWidth]: 1920 (range 16..4096)"}},
    {"    Height [ADBEVideoHeight]: 1080 (range 16..8192)", 1, {"    Height [ADBEVideoHeight]: 1080 (range 16..4096)"}},
    {"    [ ] High Quality (also increases file size) [VPX_HIGH_QUALITY]", 1,
     {"    [ ] High quality (also increases file size) [VPX_HIGH_QUALITY]"}},
    {"    [x] Output macOS screen saver [MAC_OUTPUT_CHBOX]", 1, {"    [ ] Output macOS screen saver [MAC_OUTPUT_CHBOX]"}},
    {"    Output Type [INS_M_OUT_MODE]: 0 \".zip\" (range 0..1)", 3, {}},
    {"    Video Fit Mode [SCR_FIT_MODE]: 0 \"Stretch\" (range 0..2)", 4,
     {"    Video Fit Mode [SCR_FIT_MODE]: 1 \"Stretch\" (range 0..1)", "        ( ) 0 \"Fit\"",
      "        (*) 1 \"Stretch\""}},
    {"    [ ] Output windows screen saver (.msi) [WIN_OUTPUT_CHBOX]", 1,
     {"    [x] Output windows screen saver (.msi) [WIN_OUTPUT_CHBOX]"}},
    {"== Tab: Plugin [REG_TAB_GROUP]", 3, {}},
};

TEST(WindowsPanel, IsTheMacOSBuildsPanelWithExactlyTheWindowsDifferences) {
    const NativeRun mac = RunMacHost({"panel"});
    ASSERT_TRUE(mac.run.Succeeded()) << mac.run.Describe();
    const winetest::RunResult windows = RunWindowsHost({"panel"});
    ASSERT_TRUE(windows.Succeeded()) << windows.Describe();

    std::vector<std::string> expected = Lines(mac.run.out);
    ASSERT_GT(expected.size(), 100u);
    for (const Difference& d : kDifferences) {
        SCOPED_TRACE(d.first);
        const auto at = std::find(expected.begin(), expected.end(), d.first);
        ASSERT_NE(at, expected.end()) << "the macOS build's panel has no such line";
        ASSERT_LE(d.count, static_cast<std::size_t>(expected.end() - at));
        const auto next = expected.erase(at, at + static_cast<std::ptrdiff_t>(d.count));
        expected.insert(next, d.windows.begin(), d.windows.end());
    }
    EXPECT_EQ(Lines(windows.out), expected);
}

// A new preset's Windows settings reach the export: the fit mode's default
// (stretch, 1) and a width past 4096 is refused by the panel's range.
TEST(WindowsPanel, RangesAreTheWindowsOnes) {
    const winetest::RunResult tooWide = RunWindowsHost({"panel", "--set", "ADBEVideoWidth=5000"});
    EXPECT_EQ(tooWide.exitCode, 2) << tooWide.Describe();
    const winetest::RunResult widest = RunWindowsHost({"panel", "--set", "ADBEVideoWidth=4096"});
    EXPECT_TRUE(widest.Succeeded()) << widest.Describe();
    EXPECT_THAT(widest.out, testing::HasSubstr("Width [ADBEVideoWidth]: 4096 (range 16..4096)"));
    const winetest::RunResult crop = RunWindowsHost({"panel", "--set", "SCR_FIT_MODE=2"});
    EXPECT_EQ(crop.exitCode, 2) << crop.Describe();
}

}  // namespace
