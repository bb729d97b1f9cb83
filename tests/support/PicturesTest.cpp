// The pictures every screen and window test judges by: files read back with
// exactly the pixels they hold (or not at all), PSNR only between pictures
// of the same shape, and movement only where two pictures show two frames
// that can be told apart.

#include "Pictures.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testpictures::RgbPicture;
using testtools::Quote;
using testtools::Tool;

class Pictures : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pictures_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A picture file made by convert from raw RGB bytes.
    fs::path Made(const std::string& name, const RgbPicture& picture) {
        const fs::path raw = dir / (name + ".rgb"), file = dir / name;
        testtools::WriteFile(raw, picture.rgb);
        Tool("convert -size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + " -depth 8 rgb:" +
             Quote(raw.string()) + " " + Quote(file.string()));
        return file;
    }

    fs::path dir;
};

// Six pixels of different colours: any pixel out of place shows.
RgbPicture Six(int width, int height) {
    std::string rgb;
    for (int i = 0; i < 6; ++i) rgb += std::string{static_cast<char>(40 * i), static_cast<char>(255 - 30 * i), static_cast<char>(7 * i)};
    return {width, height, rgb};
}

TEST_F(Pictures, FilesReadBackPixelForPixel) {
    for (const auto& [name, picture] : std::vector<std::pair<std::string, RgbPicture>>{
             {"wide.png", Six(3, 2)}, {"tall.png", Six(2, 3)}, {"row.bmp", Six(6, 1)}}) {
        SCOPED_TRACE(name);
        const fs::path file = Made(name, picture);
        std::string why;
        const auto read = testpictures::ReadRgb(file, &why);
        ASSERT_TRUE(read.has_value()) << why;
        EXPECT_EQ(*read, picture);
        const auto grey = testpictures::ReadGrey(file, &why);
        ASSERT_TRUE(grey.has_value()) << why;
        EXPECT_EQ(grey->width, picture.width);
        EXPECT_EQ(grey->height, picture.height);
        EXPECT_EQ(grey->pixels.size(), 6u);
    }
}

// A file that is no picture, or holds more than one (convert then gives
// more pixels than one picture's header says), is not read as one.
TEST_F(Pictures, FilesThatAreNotOnePictureAreRefused) {
    testtools::WriteFile(dir / "text.png", "no picture here\n");
    const fs::path a = Made("a.png", Six(3, 2)), b = Made("b.png", Six(3, 2));
    Tool("convert " + Quote(a.string()) + " " + Quote(b.string()) + " " + Quote((dir / "two.gif").string()));
    for (const char* name : {"text.png", "missing.png", "two.gif"}) {
        SCOPED_TRACE(name);
        std::string why;
        EXPECT_FALSE(testpictures::ReadRgb(dir / name, &why).has_value());
        EXPECT_NE(why.find(name), std::string::npos) << why;
        EXPECT_FALSE(testpictures::ReadGrey(dir / name).has_value());
    }
    EXPECT_FALSE(testpictures::FromRgbBytes(3, 2, std::string(17, '\0')).has_value());
    EXPECT_FALSE(testpictures::FromRgbBytes(0, 2, "").has_value());
}

TEST(PicturePsnr, OnlyPicturesOfTheSameShapeCompare) {
    const RgbPicture wide = Six(3, 2);
    RgbPicture offByOne = wide;
    for (char& byte : offByOne.rgb) byte = static_cast<char>(static_cast<unsigned char>(byte) ^ 1);
    struct Case {
        const char* name;
        RgbPicture a, b;
        double low, high;
    } cases[] = {
        {"equal", wide, wide, 99.0, 99.0},
        {"every byte one apart", wide, offByOne, 48.1, 48.2},
        {"the same bytes in another shape", wide, Six(2, 3), 0.0, 0.0},
        {"the same bytes in one row", wide, Six(6, 1), 0.0, 0.0},
        {"an empty picture", wide, RgbPicture{}, 0.0, 0.0},
        {"two empty pictures", RgbPicture{}, RgbPicture{}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(testpictures::Psnr(c.a, c.b), c.low);
        EXPECT_LE(testpictures::Psnr(c.a, c.b), c.high);
    }
}

// Frames of 8 x 8: a grey ramp with a white square of 3 x 3 at column `left`.
RgbPicture Square(int left) {
    RgbPicture picture{8, 8, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= left && x < left + 3 && y >= 2 && y < 5;
            picture.rgb.append(3, static_cast<char>(in ? 250 : 40 + 10 * x));
        }
    return picture;
}

// A picture as a screenshot gives a frame: every byte a little off, as
// scaling and colour conversion leave it (about 38 dB).
RgbPicture Seen(const RgbPicture& frame, unsigned seed) {
    RgbPicture seen = frame;
    for (char& byte : seen.rgb) {
        seed = seed * 1103515245u + 12345u;
        const int value = static_cast<unsigned char>(byte) + static_cast<int>((seed >> 16) % 9) - 4;
        byte = static_cast<char>(std::clamp(value, 0, 255));
    }
    return seen;
}

TEST(PictureMotion, MovedOnlyWhenTwoPicturesShowTwoFramesClearly) {
    // Frames 0 and 1 differ in one byte: too alike to tell apart.
    const RgbPicture a = Square(0), b = Square(4);
    RgbPicture nearlyA = a;
    nearlyA.rgb[0] = static_cast<char>(static_cast<unsigned char>(nearlyA.rgb[0]) + 2);
    const std::vector<RgbPicture> frames{a, nearlyA, b};
    const RgbPicture black{8, 8, std::string(8 * 8 * 3, '\0')};
    const RgbPicture flat{8, 8, std::string(8 * 8 * 3, '\x80')};
    struct Case {
        const char* name;
        std::vector<RgbPicture> shown;
        bool moved;
        std::size_t firstAt, secondAt;
    } cases[] = {
        {"one frame shown for ever", {black, Seen(a, 1), Seen(a, 2), Seen(a, 3), Seen(a, 4)}, false, 1, 4},
        {"two frames too alike to tell", {Seen(a, 1), Seen(nearlyA, 2), Seen(a, 3), Seen(nearlyA, 4)}, false, 0, 3},
        {"pictures of no frame around one that is", {black, Seen(a, 1), flat, black, flat}, false, 1, 1},
        {"nothing but black", {black, black}, false, 0, 0},
        {"nothing shown", {}, false, 0, 0},
        {"moved after black and a repeat", {black, Seen(a, 1), Seen(a, 2), Seen(b, 3), Seen(a, 4)}, true, 1, 3},
        {"moved to either of two twins", {Seen(b, 1), Seen(nearlyA, 2)}, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testpictures::Motion motion = testpictures::FindMotion(frames, c.shown);
        EXPECT_EQ(motion.moved, c.moved) << motion.Describe();
        EXPECT_EQ(motion.firstAt, c.firstAt) << motion.Describe();
        EXPECT_EQ(motion.secondAt, c.secondAt) << motion.Describe();
    }
    // A pair judged on its own: the same frame twice is shown, not moved.
    const testpictures::PairJudgement same = testpictures::JudgePair(frames, Seen(a, 5), Seen(a, 6));
    EXPECT_TRUE(same.bothShowFrames) << same.Describe();
    EXPECT_FALSE(same.moved) << same.Describe();
    const testpictures::PairJudgement apart = testpictures::JudgePair(frames, Seen(a, 5), Seen(b, 6));
    EXPECT_TRUE(apart.moved) << apart.Describe();
    EXPECT_NE(apart.first.index, 2);
    EXPECT_EQ(apart.second.index, 2);
}

}  // namespace
