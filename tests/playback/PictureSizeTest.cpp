// Files that claim pictures the engine cannot or should not hold: a header
// with a huge picture, key frames of another size than the header's, and a
// renderer that cannot take the picture. Each is an unreadable video: black
// frames take its place, and nothing of the claimed size is allocated. The
// VP8 frames are real ones, encoded here by libvpx.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BlankVideoPlayer.h"
#include "Fakes.h"
#include "Playback.h"
#include "VPXDecoder.h"
#include "VideoPlayer.h"
#include "VideoRenderer.h"

#include "IvfBytes.h"
#include "Vp8Clip.h"

namespace {

namespace fs = std::filesystem;
using namespace playbacktest;
using namespace std::chrono_literals;
using namespace vp8clip;

class PictureSize : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "picture_size_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    static Settings Playing(const std::string& video) {
        Settings settings;
        settings.videoSettings.emplace_back();
        settings.videoSettings[0].playVideo = true;
        settings.videoSettings[0].videoFilePath = video;
        return settings;
    }
    fs::path dir;
};

// The header's picture: at least one pixel, at most 8192 on a side (the
// largest the plug-in exports). Any other is an unreadable video: the probe
// sizes the renderer by the fallback header and the decoder is refused.
TEST_F(PictureSize, HeaderClaimingAPictureBeyondBoundsIsAnUnreadableVideo) {
    struct Case {
        unsigned width, height;
        bool playable;
    } cases[] = {
        {65535, 65535, false}, {8193, 4320, false}, {7680, 8193, false}, {0, 48, false}, {64, 0, false},
        {8192, 8192, true},    {1, 1, true},        {64, 48, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::string path = Write("v.ivf", IvfHeaderBytes(c.width, c.height, 1));
        const IvfHeader probed = ProbeVideo(Playing(path));
        EXPECT_EQ(probed.width, c.playable ? c.width : 640u);
        EXPECT_EQ(probed.height, c.playable ? c.height : 480u);
        try {
            VPXDecoder decoder(path);
            EXPECT_TRUE(c.playable) << "decoder made";
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.playable);
            EXPECT_STREQ(e.what(), "unplayable picture size");
        }
    }
}

// Each key frame says its own size, and libvpx would allocate for it before
// decoding anything (16383 x 16383 takes some 870 MB). A key frame of any
// other size than the header's is refused before it reaches libvpx, and so
// is every frame that builds on it, until a key frame of the header's size.
TEST_F(PictureSize, KeyFramesOfAnotherSizeThanTheHeaderAreRefused) {
    const std::vector<std::string> clip = EncodeVp8(64, 48, 8, 4); // key frames 0 and 4
    std::vector<std::string> hugeFirstKey = clip;
    hugeFirstKey[0] = WithKeyFrameSize(clip[0], 16383, 16383);
    std::vector<std::string> hugeSecondKey = clip;
    hugeSecondKey[4] = WithKeyFrameSize(clip[4], 16383, 16383);
    struct Case {
        const char* name;
        unsigned width, height;
        std::vector<std::string> frames;
        const char* decoded; // per frame: d decoded, r refused
    } cases[] = {
        {"as encoded", 64, 48, clip, "dddddddd"},
        {"first key frame claiming 16383 x 16383", 64, 48, hugeFirstKey, "rrrrdddd"},
        {"second key frame claiming 16383 x 16383", 64, 48, hugeSecondKey, "ddddrrrr"},
        {"header larger than the frames", 96, 64, clip, "rrrrrrrr"},
        {"header smaller than the frames", 32, 24, clip, "rrrrrrrr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VPXDecoder decoder(Write("v.ivf", IvfFile(c.width, c.height, c.frames)));
        std::vector<std::uint8_t> buffer;
        std::string decoded;
        for (std::size_t n = 0; n < c.frames.size(); ++n) {
            const FrameHeader header = decoder.ReadFrameHeader();
            decoder.ReadFrame(buffer, header.size);
            try {
                decoder.DecodeFrame(buffer, header.size);
                const Image image = decoder.GetImage();
                EXPECT_EQ(image.width, static_cast<int>(c.width));
                EXPECT_EQ(image.height, static_cast<int>(c.height));
                decoded += 'd';
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "picture size differs from the file header") << "frame " << n;
                decoded += 'r';
            }
        }
        EXPECT_EQ(decoded, c.decoded);
    }
}

// The player over such a file uploads nothing: its decode thread ends after
// the failures the player allows, and the cycle puts black frames in its place.
TEST_F(PictureSize, PlayerOfFramesSmallerThanTheHeaderUploadsNothingAndEnds) {
    auto renderer = std::make_shared<FakeRenderer>(3);
    renderer->pictureWidth = 96;
    renderer->pictureHeight = 64;
    auto decoder = std::make_unique<VPXDecoder>(Write("v.ivf", IvfFile(96, 64, EncodeVp8(64, 48, 4, 4))));
    VideoPlayer player(std::move(decoder), renderer, 3, std::make_unique<ThreadControl>());
    player.Start();
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!player.GetError().second && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(player.GetError(),
              std::make_pair(std::string("Error in Decode Video Thread: picture size differs from the file header"), true));
    player.DrawBlackFrame(); // under the player lock: the thread is out of the renderer
    EXPECT_TRUE(renderer->uploadedFirstBytes.empty());
}

// A renderer that could not hold the picture made its textures for the
// fallback picture: the player refuses it, and black frames play instead.
TEST_F(PictureSize, RendererThatCannotHoldThePictureGetsBlackFrames) {
    const std::string path = Write("v.ivf", IvfFile(64, 48, EncodeVp8(64, 48, 1, 1)));
    for (const bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "renderer holds 64 x 48" : "renderer made for 640 x 480");
        auto renderer = std::make_shared<FakeRenderer>(3);
        renderer->pictureWidth = holds ? 64 : 640;
        renderer->pictureHeight = holds ? 48 : 480;
        try {
            VideoPlayer player(std::make_unique<VPXDecoder>(path), renderer, 3, std::make_unique<ThreadControl>());
            EXPECT_TRUE(holds) << "player made";
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(holds);
            EXPECT_STREQ(e.what(), "the renderer cannot hold the video's picture");
        }
        auto [player, real] = MakeVideoPlayer(Playing(path), renderer);
        EXPECT_EQ(real, holds);
        EXPECT_EQ(dynamic_cast<BlankVideoPlayer*>(player.get()) != nullptr, !holds);
    }
}

// A renderer's largest texture, as SDL reports it; 0 is no limit.
TEST(RendererLimits, TextureFitsWithinTheLargestTexture) {
    struct Case {
        int maxWidth, maxHeight, width, height;
        bool fits;
    } cases[] = {
        {0, 0, 8192, 8192, true},      {4096, 4096, 4096, 4096, true}, {4096, 4096, 4097, 100, false},
        {4096, 4096, 100, 4097, false}, {16384, 0, 8192, 65535, true},  {2048, 2048, 1920, 1080, true},
    };
    for (const Case& c : cases) {
        SDL_RendererInfo info{};
        info.max_texture_width = c.maxWidth;
        info.max_texture_height = c.maxHeight;
        EXPECT_EQ(TextureFits(info, c.width, c.height), c.fits)
            << c.width << " x " << c.height << " on " << c.maxWidth << " x " << c.maxHeight;
    }
}

// SDL's software renderer on its dummy display, as the native player draws.
class SoftwareRenderer : public testing::Test {
protected:
    void SetUp() override {
        SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_setenv("SDL_RENDER_DRIVER", "software", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    // A flat picture of width x height: luma `y`, neutral chroma.
    struct Picture {
        std::vector<std::uint8_t> luma, chroma;
        Image image;
        Picture(int width, int height, std::uint8_t y)
            : luma(static_cast<std::size_t>(width * height), y), chroma(static_cast<std::size_t>((width + 1) / 2 * ((height + 1) / 2)), 128) {
            image.planes[0] = luma.data();
            image.planes[1] = image.planes[2] = chroma.data();
            image.strides[0] = width;
            image.strides[1] = image.strides[2] = (width + 1) / 2;
            image.width = width;
            image.height = height;
        }
    };

    // Luma of the picture's four quarters, left to right and top to bottom:
    // a picture that shows them is the one given, the right way round.
    static constexpr std::uint8_t kQuarters[4] = {48, 96, 160, 224};
    static Picture Quartered(int width, int height) {
        Picture picture(width, height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.luma[static_cast<std::size_t>(y * width + x)] = kQuarters[(y >= height / 2) * 2 + (x >= width / 2)];
        return picture;
    }

    struct Window {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb;
    };
    static Window ReadWindow(SDL_Renderer* renderer) {
        Window window;
        EXPECT_EQ(SDL_GetRendererOutputSize(renderer, &window.width, &window.height), 0);
        window.rgb.resize(static_cast<std::size_t>(window.width * window.height * 3));
        EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, window.rgb.data(), window.width * 3), 0)
            << SDL_GetError();
        return window;
    }

    // Pixels of the window that are clearly green (what a texture never
    // written shows: Y, U and V all 0).
    static int GreenPixels(SDL_Renderer* renderer) {
        const Window window = ReadWindow(renderer);
        int green = 0;
        for (std::size_t i = 0; i < window.rgb.size(); i += 3)
            if (window.rgb[i + 1] > window.rgb[i] + 40 && window.rgb[i + 1] > window.rgb[i + 2] + 40) ++green;
        return green;
    }

    // Whether the window shows Quartered() stretched over it: each quarter,
    // away from the edges the scaling blends, the grey of its luma (video
    // range, BT.601, neutral chroma).
    static testing::AssertionResult ShowsTheQuarters(SDL_Renderer* renderer) {
        const Window window = ReadWindow(renderer);
        if (window.width < 8 || window.height < 8) return testing::AssertionFailure() << "no window to look at";
        for (int quarter = 0; quarter < 4; ++quarter) {
            const int grey = std::clamp(static_cast<int>(std::lround((kQuarters[quarter] - 16) * 255.0 / 219.0)), 0, 255);
            const int left = quarter % 2 * window.width / 2, top = quarter / 2 * window.height / 2;
            for (int y = top + window.height / 8; y < top + window.height * 3 / 8; ++y)
                for (int x = left + window.width / 8; x < left + window.width * 3 / 8; ++x)
                    for (int channel = 0; channel < 3; ++channel) {
                        const int seen = window.rgb[static_cast<std::size_t>((y * window.width + x) * 3 + channel)];
                        if (std::abs(seen - grey) > 4)
                            return testing::AssertionFailure() << "quarter " << quarter << " of the picture (grey " << grey
                                                               << ") shows " << seen << " at " << x << ", " << y << " of "
                                                               << window.width << " x " << window.height;
                    }
        }
        return testing::AssertionSuccess();
    }
};

// Only whole pictures of the textures' size are uploaded: a smaller one
// would leave the rest of the texture unwritten, and that shows green. The
// one of their size is drawn as it is.
TEST_F(SoftwareRenderer, PictureOfAnotherSizeIsRefusedAndNothingGreenIsDrawn) {
    struct Case {
        int width, height;
        bool uploaded;
    } cases[] = {{64, 48, true}, {32, 24, false}, {64, 24, false}, {96, 64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " into 64 x 48");
        VideoRenderer renderer(64, 48, 2, FitStretch);
        const Picture picture = Quartered(c.width, c.height);
        try {
            const auto [uploaded, slot] = renderer.UploadFrame(picture.image);
            EXPECT_TRUE(uploaded);
            renderer.DrawFrame(slot);
            EXPECT_TRUE(c.uploaded) << "uploaded";
            EXPECT_TRUE(ShowsTheQuarters(renderer.Renderer(0)));
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.uploaded);
            EXPECT_STREQ(e.what(), "picture size differs from the textures'");
        }
        EXPECT_EQ(GreenPixels(renderer.Renderer(0)), 0);
    }
}

// A picture the engine does not play is never given textures of its size:
// the renderer makes them for the fallback picture (640 x 480), and the
// video player then refuses it.
TEST_F(SoftwareRenderer, PictureBeyondBoundsGetsTexturesOfTheFallbackPicture) {
    struct Case {
        int width, height;
        bool held;
    } cases[] = {{65535, 65535, false}, {8193, 64, false}, {0, 0, false}, {320, 180, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        VideoRenderer renderer(c.width, c.height, 3, FitFit);
        EXPECT_EQ(renderer.HoldsPicture(static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height)), c.held);
        EXPECT_EQ(renderer.HoldsPicture(640, 480), !c.held);
        // The fit rectangles follow the textures' picture.
        const DisplayInfo expected(0, c.held ? c.width : 640, c.held ? c.height : 480, FitFit);
        EXPECT_EQ(renderer.Display(0).fitRect.w, expected.fitRect.w);
        EXPECT_EQ(renderer.Display(0).fitRect.h, expected.fitRect.h);
        const Picture grey(c.held ? c.width : 640, c.held ? c.height : 480, 128);
        EXPECT_TRUE(renderer.UploadFrame(grey.image).first);
    }
}

} // namespace
