// What Wine puts on the screen when a program draws into a child window of
// another program's window, as a screen saver's preview does into the box of
// the system's settings page: nothing (through GDI here; Direct3D and OpenGL
// fare no better), while a window of the program's own, placed over that
// window, shows. The engine's preview draws that way under Wine for this
// reason (win/PreviewPictureWindow.cpp). Should the check of the child window ever
// fail, Wine has learnt to show such drawing, and the engine could draw into
// its child window there as it does on Windows.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "../support/ToolRunner.h"
#include "StillClip.h"
#include "WineHarness.h"

namespace {

using namespace winetest;
using stillclip::ReadPng;
using stillclip::Rgb;

const std::string kChildDrawing = CHILDDRAWING_PATH;

// The share of pixels of `image` that are pure red.
double RedShare(const Rgb& image) {
    std::size_t red = 0;
    const std::size_t count = image.rgb.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(image.rgb.data() + i * 3);
        red += p[0] == 255 && p[1] == 0 && p[2] == 0;
    }
    return count == 0 ? 0.0 : static_cast<double>(red) / static_cast<double>(count);
}

TEST(WineChildWindows, OnlyAWindowOfTheProgramsOwnShowsItsDrawing) {
    auto [host, handle] = StartDriverWindow({"Drawing Host", "120000", "400", "300"});
    ASSERT_TRUE(handle.has_value()) << host.Wait(1s).Describe();
    const RunResult placed = RunDriver({"client-rect", *handle});
    int x = 0, y = 0, width = 0, height = 0;
    std::istringstream(placed.out) >> x >> y >> width >> height;
    ASSERT_TRUE(placed.Succeeded() && width > 20 && height > 20) << placed.Describe();

    Process painter = Process::Start({kChildDrawing, *handle, "120000"});
    ASSERT_TRUE(painter.ReadLine(60s).has_value()) << painter.Wait(1s).Describe();
    // Both halves are painted in the same loop: once the right half (the
    // window of the program's own) shows red, the left one (its child window
    // inside the host) has been painted as often. Edges are left out.
    const fs::path png = WorkDir() / "child-drawing.png";
    Rgb child, over;
    for (int look = 0; look < 600 && RedShare(over) < 0.99; ++look) {
        ASSERT_TRUE(painter.Running()) << painter.Wait(1s).Describe();
        std::string error;
        ASSERT_TRUE(Screenshot(png, &error)) << error;
        const Rgb shot = ReadPng(png);
        child = shot.Crop(x + 4, y + 4, width / 2 - 8, height - 8);
        over = shot.Crop(x + width / 2 + 4, y + 4, width - width / 2 - 8, height - 8);
    }
    EXPECT_GE(RedShare(over), 0.99) << "the window of the program's own never showed its drawing";
    EXPECT_EQ(RedShare(child), 0.0) << "Wine shows a child window's drawing across programs now";
    painter.Kill();
    RunDriver({"close", *handle});
    EXPECT_FALSE(host.Wait(30s).timedOut);
}

} // namespace
