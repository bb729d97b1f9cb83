#pragma once

// A picture of a window as grey levels, read from a screenshot file
// (Pictures.h), and the one question most checks of a real window ask of it:
// does it show anything, or is it one flat colour?

#include "Pictures.h"
#include "ToolRunner.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testtools {

using testpictures::GreyPicture;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// Grey levels further apart than this are told apart by the eye at once:
// text on its background, not the shading of a flat area.
inline constexpr int kInkContrast = 48;

// The screenshot at `path` as grey levels; nothing when it cannot be read.
inline std::optional<GreyPicture> ReadPicture(const std::string& path) { return testpictures::ReadGrey(path); }

inline Box WholeOf(const GreyPicture& picture) { return {0, 0, picture.width, picture.height}; }

// The most common grey level in the box: its background.
inline int BackgroundOf(const GreyPicture& picture, const Box& box)
{
    std::array<long, 256> count{};
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x)
            ++count[picture.at(x, y)];
    int most = 0;
    for (int level = 1; level < 256; ++level)
        if (count[level] > count[most])
            most = level;
    return most;
}

// The share of the box (clipped to the picture) that stands out from its
// background: 0 for a box of one flat colour.
inline double InkShare(const GreyPicture& picture, Box box)
{
    const int right = std::min(box.x + box.width, picture.width);
    const int bottom = std::min(box.y + box.height, picture.height);
    box.x = std::max(box.x, 0);
    box.y = std::max(box.y, 0);
    box.width = right - box.x;
    box.height = bottom - box.y;
    if (box.width <= 0 || box.height <= 0)
        return 0;
    const int background = BackgroundOf(picture, box);
    long ink = 0;
    for (int y = box.y; y < bottom; ++y)
        for (int x = box.x; x < right; ++x)
            ink += std::abs(picture.at(x, y) - background) > kInkContrast;
    return static_cast<double>(ink) / (static_cast<double>(box.width) * box.height);
}

inline double InkShare(const GreyPicture& picture) { return InkShare(picture, WholeOf(picture)); }

// Saves the picture at `path` in the format its extension names.
inline bool WritePicture(const std::string& path, const GreyPicture& picture)
{
    FILE* pipe = popen(("convert -size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                        " -depth 8 gray:- " + Quote(path))
                           .c_str(),
                       "w");
    if (!pipe)
        return false;
    const bool written = fwrite(picture.pixels.data(), 1, picture.pixels.size(), pipe) == picture.pixels.size();
    return pclose(pipe) == 0 && written;
}

// The ink share of the screenshot at `path`; -1 when it cannot be read.
inline double InkShareOf(const std::string& path)
{
    const auto picture = ReadPicture(path);
    return picture ? InkShare(*picture) : -1;
}

} // namespace testtools
