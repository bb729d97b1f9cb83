/*
 * Reads a display's bounds and, from them and the picture size, computes both the centred Fit
 * rectangle and the centred Crop rectangle, whatever the mode. If the bounds cannot be read, they
 * stay zero, the mode becomes stretch and no rectangles are computed.
 */
#include "DisplayInfo.h"

namespace pndw_videoplayer {

DisplayInfo::DisplayInfo(int displayIndex, int pictureWidth, int pictureHeight, std::int32_t mode) : fitMode(mode) {
    if (SDL_GetDisplayBounds(displayIndex, &bounds) != 0) {
        bounds = SDL_Rect{0, 0, 0, 0};
        fitMode = FitStretch;
        return;
    }
    ComputeFitRects(pictureWidth, pictureHeight);
}

void DisplayInfo::ComputeFitRects(int pictureWidth, int pictureHeight) {
    const int W = bounds.w;
    const int H = bounds.h;
    const int w = pictureWidth;
    const int h = pictureHeight;
    constexpr double tolerance = 0.02;

    // A zero height leaves no aspect to compare, so both rectangles cover everything.
    if (H == 0 || h == 0) {
        fitRect = SDL_Rect{0, 0, W, H};
        cropRect = SDL_Rect{0, 0, w, h};
        return;
    }
    // Single-precision aspects, compared in double precision.
    const float pictureAspect = static_cast<float>(w) / static_cast<float>(h);
    const float windowAspect = static_cast<float>(W) / static_cast<float>(H);
    const double picture = pictureAspect;
    const double window = windowAspect;

    if (window - tolerance > picture) {
        // Window wider: pillarbox the whole picture; crop its top and bottom.
        const float fitWidth = static_cast<float>(H) * pictureAspect;
        // For example, with a 1920x1080 window and a 1440x1080 picture, fitWidth = 1440 gives
        // fitRect {240, 0, 1440, 1080}, and cropHeight = 810 gives cropRect {0, 135, 1440, 810}.
        fitRect = SDL_Rect{static_cast<int>((static_cast<float>(W) - fitWidth) * 0.5f), 0, static_cast<int>(fitWidth), H};
        if (windowAspect != 0.0f) {
            const float cropHeight = static_cast<float>(w) / windowAspect;
            cropRect = SDL_Rect{0, static_cast<int>((static_cast<float>(h) - cropHeight) * 0.5f), w, static_cast<int>(cropHeight)};
        } else {
            cropRect = SDL_Rect{0, 0, w, h};
        }
    } else if (picture > window + tolerance) {
        // Picture wider: letterbox the whole picture; crop its sides.
        if (pictureAspect != 0.0f) {
            const float fitHeight = static_cast<float>(W) / pictureAspect;
            fitRect = SDL_Rect{0, static_cast<int>((static_cast<float>(H) - fitHeight) * 0.5f), W, static_cast<int>(fitHeight)};
        } else {
            fitRect = SDL_Rect{0, 0, W, H};
        }
        const float cropWidth = static_cast<float>(h) * windowAspect;
        cropRect = SDL_Rect{static_cast<int>((static_cast<float>(w) - cropWidth) * 0.5f), 0, static_cast<int>(cropWidth), h};
    } else {
        // Aspects within 0.02 of each other count as equal: 1920x1088 (1.765) on 1920x1080 (1.778)
        // fills the window unchanged.
        fitRect = SDL_Rect{0, 0, W, H};
        cropRect = SDL_Rect{0, 0, w, h};
    }
}

} // namespace pndw_videoplayer
