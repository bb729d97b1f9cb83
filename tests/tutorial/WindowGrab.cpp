// Pictures of a window straight from the X server (XGetImage), fast enough to
// catch a slide between two of its frames. In a file of its own: Xlib's names
// do not mix with the test framework's.

#include "TutorialApp.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>

namespace tutorialtest {
namespace {

// A window that went away between the search and the picture is an answer
// (no picture), not the end of the test program.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Where a colour channel sits in a pixel value, as the visual's mask says.
unsigned ShiftOf(unsigned long mask)
{
    unsigned shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

std::optional<testtools::GreyPicture> GrabWindow(unsigned long window)
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return std::nullopt;
    XSetErrorHandler(IgnoreErrors);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.get(), window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    // XDestroyImage is a macro.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    const std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap),
        destroy);
    if (!image)
        return std::nullopt;
    const unsigned redShift = ShiftOf(image->red_mask), greenShift = ShiftOf(image->green_mask),
                   blueShift = ShiftOf(image->blue_mask);
    testtools::GreyPicture picture;
    picture.width = image->width;
    picture.height = image->height;
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    // Pixels of 32 bits in this machine's byte order are read in place: a
    // call per pixel would miss the frames of a slide.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < picture.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = direct ? row[x] : XGetPixel(image.get(), x, y);
            const unsigned long r = (pixel & image->red_mask) >> redShift;
            const unsigned long g = (pixel & image->green_mask) >> greenShift;
            const unsigned long b = (pixel & image->blue_mask) >> blueShift;
            picture.pixels[static_cast<std::size_t>(y) * picture.width + x] =
                static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
        }
    }
    return picture;
}

} // namespace tutorialtest
