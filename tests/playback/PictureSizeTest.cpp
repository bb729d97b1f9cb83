// Files that claim pictures the engine cannot or should not hold: a header
// that claims another picture than its frames have (the frames' picture is
// played), a first key frame with a huge picture, later key frames of
// another size, and a renderer that cannot take the picture. Nothing of a
// claimed size is allocated; where no picture can be played, black frames
// take the video's place. The VP8 frames are real ones, encoded here by
// libvpx.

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

// The picture is the size the frames have: the first key frame's, which
// libvpx decodes every picture at, whatever the header claims. A header may
// claim any size (65535 a side, none, a larger or smaller picture); only
// a first key frame beyond 8192 on a side (the largest the plug-in exports),
// or none at all, makes an unreadable video: the probe sizes the renderer by
// the fallback header, and a decoder is refused or made for the header's
// claim (which no renderer then holds).
TEST_F(PictureSize, ProbeAndDecoderTakeTheFirstKeyFramesPicture) {
    const std::vector<std::string> clip = EncodeVp8(64, 48, 2, 2);
    std::vector<std::string> hugeKey = clip;
    hugeKey[0] = WithKeyFrameSize(clip[0], 16383, 16383);
    std::vector<std::string> afterAnInterFrame = {clip[1], clip[0], clip[1]};
    // Too short to name the modes of an 8192 x 8192 picture's macroblocks:
    // no key frame, and the picture starts at the next one.
    std::vector<std::string> shortKeyFirst = {WithKeyFrameSize(clip[0], 8192, 8192), clip[1], clip[0]};
    struct Case {
        const char* name;
        unsigned headerWidth, headerHeight;
        std::vector<std::string> frames;
        unsigned probedWidth, probedHeight; // 640 x 480: the fallback
        const char* refused;                // the decoder's refusal, or nullptr with the decoder's picture as probed
    } cases[] = {
        {"as encoded", 64, 48, clip, 64, 48, nullptr},
        {"header claiming 8192 x 8192", 8192, 8192, clip, 64, 48, nullptr},
        {"header claiming 65535 x 65535", 65535, 65535, clip, 64, 48, nullptr},
        {"header claiming 0 x 48", 0, 48, clip, 64, 48, nullptr},
        {"header smaller than the frames", 32, 24, clip, 64, 48, nullptr},
        {"an inter frame before the first key frame", 96, 64, afterAnInterFrame, 64, 48, nullptr},
        {"first key frame claiming 16383 x 16383", 64, 48, hugeKey, 640, 480, "unplayable picture size"},
        {"first key frame claiming 8192 x 8192 over 64 x 48 data", 64, 48, shortKeyFirst, 64, 48, nullptr},
        {"no frames, header 8192 x 8192", 8192, 8192, {}, 640, 480, nullptr},
        {"no frames, header 65535 x 65535", 65535, 65535, {}, 640, 480, "unplayable picture size"},
        {"no frames, header 0 x 48", 0, 48, {}, 640, 480, "unplayable picture size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("v.ivf", IvfFile(c.headerWidth, c.headerHeight, c.frames));
        const IvfHeader probed = ProbeVideo(Playing(path));
        EXPECT_EQ(probed.width, c.probedWidth);
        EXPECT_EQ(probed.height, c.probedHeight);
        try {
            VPXDecoder decoder(path);
            EXPECT_EQ(c.refused, nullptr) << "decoder made";
            // Without a key frame the decoder can only go by the header.
            const bool keyFrameFound = !c.frames.empty();
            EXPECT_EQ(decoder.GetWidth(), keyFrameFound ? c.probedWidth : c.headerWidth);
            EXPECT_EQ(decoder.GetHeight(), keyFrameFound ? c.probedHeight : c.headerHeight);
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.refused, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.refused);
        }
    }
}

// Each key frame says its own size, and libvpx would allocate for it before
// decoding anything (16383 x 16383 takes some 870 MB). A later key frame of
// any other size than the first one's is refused before it reaches libvpx,
// and so is every frame that builds on it, until a key frame of the first
// one's size. A header that claims another size changes nothing.
TEST_F(PictureSize, LaterKeyFramesOfAnotherSizeAreRefused) {
    const std::vector<std::string> clip = EncodeVp8(64, 48, 8, 4); // key frames 0 and 4
    std::vector<std::string> hugeSecondKey = clip;
    hugeSecondKey[4] = WithKeyFrameSize(clip[4], 16383, 16383);
    std::vector<std::string> smallerSecondKey = clip;
    smallerSecondKey[4] = WithKeyFrameSize(clip[4], 32, 24);
    std::vector<std::string> shortFirstKey = clip;
    shortFirstKey[0] = WithKeyFrameSize(clip[0], 8192, 8192);
    struct Case {
        const char* name;
        unsigned width, height; // the header's
        std::vector<std::string> frames;
        const char* decoded; // per frame: d decoded, r refused
    } cases[] = {
        {"as encoded", 64, 48, clip, "dddddddd"},
        {"second key frame claiming 16383 x 16383", 64, 48, hugeSecondKey, "ddddrrrr"},
        {"second key frame claiming 32 x 24", 64, 48, smallerSecondKey, "ddddrrrr"},
        // Refused without libvpx seeing it (which would allocate some 220 MB
        // and spend seconds before finding it corrupt), and the frames built
        // on it with it: the picture starts at the second key frame.
        {"first key frame claiming 8192 x 8192 over 64 x 48 data", 64, 48, shortFirstKey, "rrrrdddd"},
        {"header larger than the frames", 96, 64, clip, "dddddddd"},
        {"header smaller than the frames", 32, 24, clip, "dddddddd"},
        {"header claiming 8192 x 8192", 8192, 8192, clip, "dddddddd"},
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
                EXPECT_EQ(image.width, 64);
                EXPECT_EQ(image.height, 48);
                decoded += 'd';
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "picture size differs from the first key frame's") << "frame " << n;
                decoded += 'r';
            }
        }
        EXPECT_EQ(decoded, c.decoded);
    }
}

// The player over a file whose header claims another picture, with the
// renderer the probe sizes (as a run makes it), is a real player that
// uploads every picture; its decode thread goes on without a failure.
TEST_F(PictureSize, PlayerOfAHeaderClaimingAnotherPictureUploadsTheFrames) {
    const std::string path = Write("v.ivf", IvfFile(8192, 8192, EncodeVp8(64, 48, 4, 4)));
    const IvfHeader probed = ProbeVideo(Playing(path));
    auto renderer = std::make_shared<FakeRenderer>(3);
    renderer->pictureWidth = probed.width;
    renderer->pictureHeight = probed.height;
    auto [player, real] = MakeVideoPlayer(Playing(path), renderer);
    ASSERT_TRUE(real) << "black frames in place of the video";
    player->Start();
    std::vector<FrameInfo> pulled;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (pulled.size() < 8 && !player->GetError().second && std::chrono::steady_clock::now() < end) {
        const auto [got, frame] = player->NextFrame();
        if (!got) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        pulled.push_back(frame);
        player->ReleaseFrame(frame);
    }
    EXPECT_EQ(player->GetError(), std::make_pair(std::string(), false));
    ASSERT_EQ(pulled.size(), 8u);
    EXPECT_EQ(pulled[4].loopCount, 1u); // the fifth frame is the first of the next pass
    player->RequestStop();
    player.reset(); // the thread is waited for: the renderer is the test's again
    ASSERT_GE(renderer->uploadedFirstBytes.size(), 8u);
    // The first picture is the encoder's flat grey of luma 100.
    EXPECT_NEAR(renderer->uploadedFirstBytes[0], 100, 3);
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
// A key frame's first partition names a mode for each macroblock, at least
// 1.67 bits each; one with less than a bit each for the picture it claims is
// no key frame of that picture. Frame tags (RFC 6386, 9.1) made here with
// the first partition's size, over a frame of the given size.
TEST(KeyFrameRoom, FirstPartitionHoldsABitPerMacroblock) {
    struct Case {
        std::uint32_t firstPartition, frameSize, width, height;
        bool holds;
    } cases[] = {
        {32768, 40000, 8192, 8192, true},  // 512 x 512 macroblocks, a bit each
        {32767, 40000, 8192, 8192, false},
        {32768, 32777, 8192, 8192, false}, // the partition beyond the frame
        {32768, 32778, 8192, 8192, true},
        {2, 20, 64, 48, true},             // 4 x 3 macroblocks
        {1, 20, 64, 48, false},
        {4, 20, 129, 48, true},            // 129 pixels take 9 macroblocks: 27
        {3, 20, 129, 48, false},
        {4050, 9000, 3840, 2160, true},    // 240 x 135
        {4049, 9000, 3840, 2160, false},
        {100, 9, 16, 16, false},           // shorter than a key frame's header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstPartition << " bytes of first partition in " << c.frameSize << " for " << c.width
                                        << " x " << c.height);
        const std::uint32_t tag = c.firstPartition << 5 | 1u << 4; // key frame, version 0, shown
        const std::uint8_t header[10] = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
                                         static_cast<std::uint8_t>(tag >> 16), 0x9d, 0x01, 0x2a,
                                         static_cast<std::uint8_t>(c.width), static_cast<std::uint8_t>(c.width >> 8),
                                         static_cast<std::uint8_t>(c.height), static_cast<std::uint8_t>(c.height >> 8)};
        EXPECT_EQ(KeyFrameHoldsItsPicture(header, c.frameSize, c.width, c.height), c.holds);
    }
}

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

// A file whose header claims 8192 x 8192 over frames of 64 x 48, played as
// a run plays it: the renderer the probe sizes holds the frames, and the
// window shows the first picture (a flat grey of luma 100) over all of it.
TEST_F(SoftwareRenderer, HeaderClaimingAHugePictureShowsTheFramesPicture) {
    std::string pattern = (fs::temp_directory_path() / "picture_shown_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path path = dir / "v.ivf";
    std::ofstream(path, std::ios::binary) << IvfFile(8192, 8192, EncodeVp8(64, 48, 4, 4));
    Settings settings;
    settings.videoSettings.emplace_back();
    settings.videoSettings[0].playVideo = true;
    settings.videoSettings[0].videoFilePath = path.string();
    const IvfHeader probed = ProbeVideo(settings);
    EXPECT_EQ(probed.width, 64u);
    EXPECT_EQ(probed.height, 48u);
    auto renderer = std::make_shared<VideoRenderer>(static_cast<int>(probed.width), static_cast<int>(probed.height), 3, FitStretch);
    {
        auto [player, real] = MakeVideoPlayer(settings, renderer);
        ASSERT_TRUE(real) << "black frames in place of the video";
        player->Start();
        std::pair<bool, FrameInfo> pulled{false, {}};
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!pulled.first && !player->GetError().second && std::chrono::steady_clock::now() < end) {
            pulled = player->NextFrame();
            if (!pulled.first) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(pulled.first) << player->GetError().first;
        EXPECT_EQ(pulled.second.presentationTime, 0);
        player->PresentFrame(pulled.second);
        player->RequestStop();
    }
    fs::remove_all(dir);
    int width = 0, height = 0;
    ASSERT_EQ(SDL_GetRendererOutputSize(renderer->Renderer(0), &width, &height), 0);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    ASSERT_EQ(SDL_RenderReadPixels(renderer->Renderer(0), nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3), 0) << SDL_GetError();
    // Luma 100 with neutral chroma is grey 98 (BT.601, limited range).
    int off = 0;
    for (const std::uint8_t value : rgb)
        if (value < 98 - 6 || value > 98 + 6) ++off;
    EXPECT_EQ(off, 0) << "of " << rgb.size() << " colour values of the window";
}

// No texture is made before a picture of the renderer's size has been
// decoded: a file claiming the largest picture over frames of another size
// costs nothing, and each set is made by the first upload into its slot. The
// sets of all windows together stay within the budget, so the largest
// pictures get fewer sets than the setting asks for, never none.
TEST_F(SoftwareRenderer, TextureSetsAreMadeForDecodedPicturesWithinTheBudget) {
    struct Case {
        int width, height;
        std::uint64_t wanted;
        std::size_t windows;
        std::uint32_t sets;
    } cases[] = {
        {64, 48, 16, 1, 16},     {1280, 720, 3, 1, 3},    {3840, 2160, 16, 1, 16}, {4096, 2160, 16, 1, 16},
        {8192, 8192, 3, 1, 2},   {8192, 8192, 16, 1, 2},  {8192, 8192, 1, 1, 1},   {8192, 4320, 16, 2, 2},
        {3840, 2160, 16, 2, 10}, {8192, 8192, 16, 4, 1},  {1, 1, 16, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.wanted << " sets asked for, " << c.windows
                                        << " windows");
        const std::uint32_t sets = TextureSetsWithinBudget(c.wanted, c.width, c.height, c.windows);
        EXPECT_EQ(sets, c.sets);
        if (c.windows == 1) {
            VideoRenderer renderer(c.width, c.height, c.wanted, FitStretch);
            EXPECT_EQ(renderer.SetCount(), c.sets);
            EXPECT_EQ(renderer.SetsMade(), 0u);
            // A decoded picture of another size is refused before anything is made for it.
            if (c.width != 64) {
                EXPECT_THROW(renderer.UploadFrame(Quartered(64, 48).image), std::runtime_error);
                EXPECT_EQ(renderer.SetsMade(), 0u);
            }
        }
    }
    // Pictures of the renderer's size: one set made per upload, then the
    // slots are all taken until one is drawn, which frees it for the next
    // picture without making another set.
    VideoRenderer renderer(64, 48, 4, FitStretch);
    const Picture picture = Quartered(64, 48);
    for (std::uint32_t made = 1; made <= 4; ++made) {
        const auto [uploaded, slot] = renderer.UploadFrame(picture.image);
        EXPECT_TRUE(uploaded);
        EXPECT_EQ(slot, made - 1);
        EXPECT_EQ(renderer.SetsMade(), made);
    }
    EXPECT_FALSE(renderer.UploadFrame(picture.image).first);
    renderer.DrawFrame(0);
    EXPECT_TRUE(ShowsTheQuarters(renderer.Renderer(0)));
    EXPECT_EQ(renderer.UploadFrame(picture.image), std::make_pair(true, 0u));
    EXPECT_EQ(renderer.SetsMade(), 4u);
}

} // namespace
