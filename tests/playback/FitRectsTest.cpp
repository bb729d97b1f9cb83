/*
 * Checks DisplayInfo::ComputeFitRects, which takes the window size in bounds and a picture size
 * and sets two rectangles: fitRect, where the whole picture lands in the window, and cropRect, the
 * part of the picture that fills the window. It also checks what the DisplayInfo constructor
 * leaves when it cannot read a display's bounds.
 */
#include <gtest/gtest.h>

#include "DisplayInfo.h"

namespace {

using pndw_videoplayer::DisplayInfo;

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) { return out << r.x << "," << r.y << " " << r.w << "x" << r.h; }
// Copies an SDL_Rect into the comparable, printable Rect, so EXPECT_EQ can compare the two and
// print both sides on failure.
Rect Of(const SDL_Rect& r) { return Rect{r.x, r.y, r.w, r.h}; }

struct FitCase {
    const char* name;
    int windowW, windowH, pictureW, pictureH;
    Rect fit;  // where the whole picture goes in Fit mode
    Rect crop; // the part of the picture that fills the window in Crop mode
};

TEST(ComputeFitRects, PlacesThePictureByAspect) {
    // Worked case: a 1920 x 1080 picture on a 1024 x 768 window fits at width 1024 and height 1024
    // * 1080 / 1920 = 576, centred at y = (768 - 576) / 2 = 96. Cropping keeps height 1080 and
    // width 1080 * 1024 / 768 = 1440, centred at x = (1920 - 1440) / 2 = 240. When the aspects are
    // within 0.02 of each other, the fit is the whole window and the crop is the whole picture.
    const FitCase cases[] = {
        {"16:9 picture on a 4:3 window (picture wider)", 1024, 768, 1920, 1080, {0, 96, 1024, 576}, {240, 0, 1440, 1080}},
        {"4:3 picture on a 16:9 window (window wider)", 1920, 1080, 640, 480, {240, 0, 1440, 1080}, {0, 60, 640, 360}},
        {"equal aspects", 1920, 1080, 1280, 720, {0, 0, 1920, 1080}, {0, 0, 1280, 720}},
        {"1.777 against 1.790: within 0.02", 1790, 1000, 1777, 1000, {0, 0, 1790, 1000}, {0, 0, 1777, 1000}},
        {"1.019 against 1: within 0.02", 1000, 1000, 1019, 1000, {0, 0, 1000, 1000}, {0, 0, 1019, 1000}},
        {"1.021 against 1: beyond 0.02", 1000, 1000, 1021, 1000, {0, 10, 1000, 979}, {10, 0, 1000, 1000}},
        {"16:9 picture on 16:10", 1920, 1200, 1920, 1080, {0, 60, 1920, 1080}, {96, 0, 1728, 1080}},
        {"portrait window", 1080, 1920, 1920, 1080, {0, 656, 1080, 607}, {656, 0, 607, 1080}},
        {"small picture on a large window", 1024, 768, 64, 36, {0, 96, 1024, 576}, {8, 0, 48, 36}},
        {"window of height 0", 0, 0, 640, 480, {0, 0, 0, 0}, {0, 0, 640, 480}},
        {"picture of height 0", 1920, 1080, 0, 0, {0, 0, 1920, 1080}, {0, 0, 0, 0}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayInfo display;
        display.bounds = SDL_Rect{0, 0, c.windowW, c.windowH};
        display.ComputeFitRects(c.pictureW, c.pictureH);
        EXPECT_EQ(Of(display.fitRect), c.fit);
        EXPECT_EQ(Of(display.cropRect), c.crop);
    }
}

TEST(ComputeFitRects, DisplayWhoseBoundsCannotBeReadIsStretched) {
    ASSERT_EQ(SDL_Init(0), 0);
    for (const std::int32_t mode : {1, 2, 3}) {
        // Display index 99 with only SDL_Init(0) behind it: for each of modes 1, 2 and 3 the test
        // expects fitMode 1 and both rectangles all zero.
        const DisplayInfo display(99, 640, 480, mode); // no video subsystem, no display 99
        EXPECT_EQ(display.fitMode, 1);
        EXPECT_EQ(Of(display.fitRect), (Rect{0, 0, 0, 0}));
        EXPECT_EQ(Of(display.cropRect), (Rect{0, 0, 0, 0}));
    }
    SDL_Quit();
}

} // namespace
