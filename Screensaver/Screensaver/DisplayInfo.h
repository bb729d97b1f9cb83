#pragma once

#include <SDL.h>

#include <cstdint>

namespace pndw_videoplayer {

// Fit modes of the settings record.
enum FitMode : std::int32_t { FitStretch = 1, FitFit = 2, FitCrop = 3 };

// One window's placement of the picture: where the whole picture goes in
// Fit mode (window pixels) and which part of it fills the window in Crop mode
// (picture pixels).
struct DisplayInfo {
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_Rect fitRect{0, 0, 0, 0};
    SDL_Rect cropRect{0, 0, 0, 0};
    std::int32_t fitMode = FitStretch;

    DisplayInfo() = default;
    // Bounds of the display; a display whose bounds cannot be read is drawn stretched.
    DisplayInfo(int displayIndex, int pictureWidth, int pictureHeight, std::int32_t mode);

    // From `bounds` (window W x H) and the picture size (w x h).
    void ComputeFitRects(int pictureWidth, int pictureHeight);
};

} // namespace pndw_videoplayer
