#pragma once

// Pictures the tests look at, read from files and judged against what they
// should show: one reader of picture files (ImageMagick's convert, checked
// to give exactly width x height pixels), one peak signal-to-noise ratio
// (of pictures of the same size only), the frames of an IVF file as vpxdec
// decodes them, which frame a picture shows, and whether two pictures taken
// at different times show two different frames: a picture that moves.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testpictures {

namespace fs = std::filesystem;

// 8-bit RGB, 3 bytes a pixel, rows top to bottom.
struct RgbPicture {
    int width = 0, height = 0;
    std::string rgb;
    bool operator==(const RgbPicture&) const = default;
    bool Empty() const { return width <= 0 || height <= 0 || rgb.empty(); }
    // The rectangle (x, y, w, h) of this picture, clipped to it.
    RgbPicture Crop(int x, int y, int w, int h) const;
};

// Grey levels, one byte a pixel, 0 black to 255 white, rows top to bottom.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    unsigned char at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A picture file (any format convert reads) as 8-bit RGB or grey; nothing,
// with the reason in `why`, when convert cannot read it or does not give
// exactly as many pixels as its header says.
std::optional<RgbPicture> ReadRgb(const fs::path& file, std::string* why = nullptr);
std::optional<GreyPicture> ReadGrey(const fs::path& file, std::string* why = nullptr);

// A picture of `width` x `height` from raw RGB bytes; nothing unless the
// bytes are exactly that many pixels.
std::optional<RgbPicture> FromRgbBytes(int width, int height, std::string bytes);

// Peak signal-to-noise ratio of two pictures of the same width and height,
// in dB: 99 when they are equal, 0 when their sizes differ or they are empty.
double Psnr(const RgbPicture& a, const RgbPicture& b);

// Every frame of an IVF file in file order, decoded by vpxdec and brought to
// width x height by ffmpeg (YUV to RGB first, then bilinear scaling, as the
// engine's renderer stretches its picture). `scratch` is a folder for the
// raw frames; nothing is left in it. Empty, with the reason in `why`, when
// the file does not decode to whole frames.
std::vector<RgbPicture> DecodedFrames(const fs::path& ivf, int width, int height, const fs::path& scratch,
                                      std::string* why = nullptr);

// Which of `frames` a picture shows: the best match, and the next best.
struct FrameMatch {
    int index = -1;
    double psnr = 0.0;
    double runnerUp = 0.0;
};
FrameMatch BestFrame(const std::vector<RgbPicture>& frames, const RgbPicture& shot);

// A picture "shows" a frame at this PSNR or better; two pictures count as
// showing different frames when each is closer to its own frame than to
// the other's by `kDistinctDb`.
inline constexpr double kShowsDb = 30.0;
inline constexpr double kDistinctDb = 3.0;

// Two pictures taken one after the other, judged against the clip's frames.
struct PairJudgement {
    FrameMatch first, second;
    double firstToOtherDb = 0.0;   // the first picture against the second's frame
    double secondToOtherDb = 0.0;  // the second picture against the first's frame
    bool bothShowFrames = false;   // each shows one of the frames
    bool moved = false;            // ... and they are two different frames, told apart clearly
    std::string Describe() const;
};
PairJudgement JudgePair(const std::vector<RgbPicture>& frames, const RgbPicture& first, const RgbPicture& second);

// Over pictures in the order they were shown: the first that shows one of
// the frames, and the first after it that shows another frame, clearly;
// `moved` false when there is no such pair (pictures that show none of the
// frames, a black one at the start, are passed over).
struct Motion {
    bool moved = false;
    std::size_t firstAt = 0, secondAt = 0;  // positions in the sequence
    PairJudgement pair;                     // the pair that settled it, or the best try
    int showingFrames = 0;                  // pictures that showed one of the frames
    std::string Describe() const;
};
Motion FindMotion(const std::vector<RgbPicture>& frames, const std::vector<RgbPicture>& shown);

}  // namespace testpictures
