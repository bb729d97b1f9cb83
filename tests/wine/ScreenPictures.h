#pragma once

// What the screen shows, judged against what it should show: screenshots of
// the X display as pixels, the frames of a screen saver's video as vpxdec
// decodes them and ffmpeg stretches them over the screen (as the engine
// stretches its picture in fit mode 1), and a watch of a playing screen
// saver that calls it playing only when the screen shows frames of its clip
// and moves on from one to another, as the clip does. The pictures, their
// comparison and the judgement of a pair are the tests' shared ones
// (Pictures.h).

#include "Pictures.h"
#include "WineHarness.h"

#include <functional>
#include <string>
#include <vector>

namespace winescreen {

namespace fs = std::filesystem;
using winetest::Duration;

using Picture = testpictures::RgbPicture;

// A PNG file's pixels; an empty picture (and a test failure) when it cannot
// be read.
Picture ReadPng(const fs::path& png);
// The whole display, through `png`; an empty picture (and a test failure)
// when the capture failed.
Picture Shoot(const fs::path& png);
// Peak signal-to-noise ratio of two pictures of the same size: 0 when the
// sizes differ, 99 when they are equal.
using testpictures::Psnr;

// Every frame of an IVF file in file order, decoded by vpxdec and stretched
// by ffmpeg over width x height (YUV to RGB first, then bilinear scaling, as
// the engine's renderer does); a test failure when it does not decode.
// `scratch` is a folder for the raw frames.
std::vector<Picture> StretchedFrames(const fs::path& ivf, int width, int height, const fs::path& scratch);

// Which frame a picture shows: the best match and the next best.
using testpictures::BestFrame;
using testpictures::FrameMatch;

// A picture "shows" a frame at this PSNR or better; two pictures of the
// clip count as different when each shot is closer to its own frame than
// to the other's by `kDistinctDb`.
using testpictures::kDistinctDb;
using testpictures::kShowsDb;

struct PlayingWatch {
    bool playing = false;  // a pair of shots showed two different frames
    std::string failure;   // why not, with the figures, when not playing
    // The pair that settled it (or the last one looked at).
    FrameMatch first, second;
    double firstToOtherDb = 0.0;   // first shot against the second's frame
    double secondToOtherDb = 0.0;  // second shot against the first's frame
    double secondsApart = 0.0;     // from the first shot's start to the second's
    int pairs = 0;                 // pairs of shots looked at
    Picture firstShot, secondShot; // the shots of that pair
    std::string Describe() const;
};

// Watches a screen saver playing `frames` full screen. Waits (while
// `running` answers true, at most `firstLimit`: a hang, not a slow start)
// for a shot that shows one of the frames; from then on every shot must
// show one, and pairs of shots `interval` apart (start to start, or as
// much more as one capture takes) are taken until a pair shows two
// different frames (at most `pairs` pairs: a clip with still stretches may
// show one picture across a whole interval). Shots go through `png` and a
// file beside it.
PlayingWatch WatchPlaying(const std::vector<Picture>& frames, const std::function<bool()>& running, const fs::path& png,
                          Duration interval, int pairs = 8, Duration firstLimit = std::chrono::seconds(120));

}  // namespace winescreen
