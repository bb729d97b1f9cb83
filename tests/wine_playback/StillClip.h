#pragma once
// The clip the engine's Wine tests play: four still pictures of one second
// each (320x180) and a tone whose pitch tells the second (440, 550, 660 and
// 770 Hz), exported through the stand-in editor by the product plug-in. Each
// picture as it should cover a screen is made by ffmpeg from the picture the
// engine's own decoder gives, placed as the fit rectangles say, so a
// screenshot can be told apart picture by picture.

#include <filesystem>
#include <string>
#include <vector>

#include "Pictures.h"
#include "VPXDecoder.h"

namespace stillclip {

namespace fs = std::filesystem;

constexpr int kPictures = 4;

// Pictures as the tests share them (Pictures.h): RGB with their size.
using Rgb = testpictures::RgbPicture;
using testpictures::Psnr;

// A PNG file's pixels; an empty picture (and a test failure) when it cannot
// be read.
Rgb ReadPng(const fs::path& png);
// A decoded picture's three planes without their row padding.
std::string I420(const pndw_videoplayer::Image& image);

// Exports the clip into `work`: the package `Still.zip`, its media as
// `v.ivf` and `a.opus`, and the picture the engine shows in the middle of
// each second as `pictureN.yuv` (I420). A package of an earlier run is
// removed first: the export would ask about replacing it.
void Export(const fs::path& work, const std::string& exporthost, const std::string& plugin);

// Picture `index` as it should cover a screen of width x height in the fit
// mode (1 Stretch, 2 Fit, 3 Crop); made once per argument set (an empty
// picture and a test failure when ffmpeg could not make it).
Rgb Expected(const fs::path& work, int index, int fitMode, int width, int height);
// The four pictures so, in the clip's order.
std::vector<Rgb> ExpectedPictures(const fs::path& work, int fitMode, int width, int height);

using Match = testpictures::FrameMatch;
// Which of the four pictures `shot` shows, and how well.
Match WhichPicture(const fs::path& work, const Rgb& shot, int fitMode);

// The engine laid out in the Wine prefix as an installation has it, playing
// the exported clip: "C:\\Program Files\\Glarvex Tests\\<name>\\<name>.scr"
// with SDL2.dll, the media and the registry values of its key (32-bit view).
struct Installed {
    std::string screenSaver; // its Windows path; empty when the layout failed
    fs::path settingsFile;   // where it reads its settings (Unix path)
};
Installed LayOut(const fs::path& work, const std::string& name, const fs::path& engine, const fs::path& sdl);

// A settings file that plays picture and sound in the fit mode.
void WriteSettings(const fs::path& settingsFile, int fitMode);

} // namespace stillclip
