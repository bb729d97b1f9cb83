// The VP8 encoder driven by the stand-in editor's render loop: timestamps,
// passes, rate-control modes, key frames, cancels, and the pictures that come
// back out of a decoder.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "HostSources.h"
#include "MediaRead.h"
#include "UserCancelException.h"
#include "VPXEncoder.h"
#include "exporthost/Host.h"

namespace {

namespace fs = std::filesystem;
using encoding_test::PatternSource;
using encoding_test::ReadIvf;

// Keys 0 to n-1 never repeat, so every frame is a separate loop call with repeat count 1. With a
// run of equal keys the calls are merged instead, as the first test shows.
std::vector<int> Distinct(int n) {
  std::vector<int> keys(n);
  for (int i = 0; i < n; ++i) keys[i] = i;
  return keys;
}

// Each test gets a fresh directory holding the output clip.video, three suites taken from the
// host, and a frame rate of 30000/1001 that the helpers read when they build a source or an
// encoder.
class VideoEncoder : public ::testing::Test {
 protected:
  // The three suites are taken before any test body and must all be non-null; an ASSERT failing in
  // SetUp stops the test before its body runs.
  void SetUp() override {
    dir_ = encoding_test::MakeTestDir("vpxencoder");
    path_ = (dir_ / "clip.video").string();
    ppix2_ = host_.GetSuite<PrSDKPPix2Suite>(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
    progress_ = host_.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                                         kPrSDKExportProgressSuiteVersion);
    utility_ = host_.GetSuite<PrSDKExporterUtilitySuite>(kPrSDKExporterUtilitySuite,
                                                         kPrSDKExporterUtilitySuiteVersion);
    ASSERT_TRUE(ppix2_ && progress_ && utility_);
  }
  // Each suite is released with the same id and version it was taken with, and the directory is
  // removed together with the file the test wrote.
  void TearDown() override {
    host_.ReleaseSuite(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
    host_.ReleaseSuite(kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
    host_.ReleaseSuite(kPrSDKExporterUtilitySuite, kPrSDKExporterUtilitySuiteVersion);
    fs::remove_all(dir_);
  }

  // The host takes ownership of the new source, so the returned reference points into the object
  // the host now holds. The source draws the given keys one per frame, at the fixture's rate.
  PatternSource& UsePattern(std::vector<int> keys, int32_t w = 64, int32_t h = 48) {
    auto source = std::make_unique<PatternSource>(std::move(keys), w, h, num_, den_);
    PatternSource& ref = *source;
    host_.SetSource(std::move(source));
    return ref;
  }

  // Size comes from the host's timeline, so UsePattern must run first. The fifth argument, 800, is
  // the target bitrate in kbit/s; the configuration dump test reads it back as
  // rc_target_bitrate800.
  std::unique_ptr<pndw::VPXEncoder> Make(unsigned passes = 1, bool allKeyFrames = false) {
    const auto& t = host_.GetTimeline();
    return std::make_unique<pndw::VPXEncoder>(t.width, t.height, num_, den_, 800, passes, ppix2_,
                                              progress_, static_cast<int>(host_.ExporterID()),
                                              1000000, path_, allKeyFrames);
  }

  // Renders the whole timeline in one call, from time 0 to the timeline's duration.
  void Render(pndw::VPXEncoder& encoder) {
    encoder.RenderVideo(utility_, 0, host_.GetTimeline().duration, 0.0f);
  }

  // One entry per loop callback the host recorded, in call order.
  std::vector<uint32_t> Repeats() const {
    std::vector<uint32_t> r;
    for (const auto& call : host_.Record().loopCalls) r.push_back(call.repeatCount);
    return r;
  }
  // The pass index of each recorded loop callback, in call order.
  std::vector<uint32_t> Passes() const {
    std::vector<uint32_t> r;
    for (const auto& call : host_.Record().loopCalls) r.push_back(call.pass);
    return r;
  }

  exporthost::Host host_;
  const PrSDKPPix2Suite* ppix2_ = nullptr;
  const PrSDKExportProgressSuite* progress_ = nullptr;
  const PrSDKExporterUtilitySuite* utility_ = nullptr;
  // VideoBitrate overwrites both values before it builds its source and encoder.
  int64_t num_ = 30000, den_ = 1001;
  fs::path dir_;
  std::string path_;
};

// Keys {1,2,2,2,3} reach the encoder as three calls with repeat counts {1,3,1}. Each frame is
// stamped with the repeat counts before it: 0, then 0+1 = 1, then 1+3 = 4.
TEST_F(VideoEncoder, FramesAreStampedWithTheSumOfEarlierRepeatCounts) {
  UsePattern({1, 2, 2, 2, 3});
  {
    // The encoder is destroyed at the end of this block, before the file is read back.
    auto encoder = Make();
    encoder->WithConstantQuality(90);
    encoder->Initialize();
    Render(*encoder);
  }
  EXPECT_EQ(Repeats(), (std::vector<uint32_t>{1, 3, 1}));
  const auto ivf = ReadIvf(path_);
  ASSERT_FALSE(ivf.truncated);
  ASSERT_EQ(ivf.frames.size(), 3u);
  EXPECT_EQ(ivf.headerCount, 3u);
  EXPECT_EQ(ivf.frames[0].pts, 0u);
  EXPECT_EQ(ivf.frames[1].pts, 1u);
  EXPECT_EQ(ivf.frames[2].pts, 4u);
  EXPECT_EQ(ivf.width, 64);
  EXPECT_EQ(ivf.height, 48);
  // The header holds the time base as denominator 1001 at offset 16 and numerator 30000 at offset
  // 20, so one tick is one frame.
  EXPECT_EQ(ivf.offset16, 1001u);
  EXPECT_EQ(ivf.offset20, 30000u);
}

// Decodes the file with libvpx's decoder and compares each picture's luma
// with the host's frame. The host's rows are padded, so reading its planes
// with the wrong stride shows up here.
class VideoEncoderSizes : public VideoEncoder,
                          public ::testing::WithParamInterface<std::pair<int, int>> {};

// Keys {0,5,9,13,13,20} give five frames, because the two 13s merge. A frame's pts is the index of
// the first frame in its run, so Keys()[pts] is the key that drew it. For example, the last frame
// has pts 5 and key 20.
TEST_P(VideoEncoderSizes, DecodedPicturesMatchTheHostFrames) {
  const auto [w, h] = GetParam();
  const auto& source = UsePattern({0, 5, 9, 13, 13, 20}, w, h);
  {
    auto encoder = Make();
    encoder->WithConstantQuality(90);
    encoder->Initialize();
    Render(*encoder);
  }
  const auto ivf = ReadIvf(path_);
  ASSERT_EQ(ivf.frames.size(), 5u);

  vpx_codec_ctx_t decoder;
  // The decoder uses its default configuration and no flags.
  ASSERT_EQ(vpx_codec_dec_init(&decoder, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
  for (const auto& frame : ivf.frames) {
    SCOPED_TRACE("frame at " + std::to_string(frame.pts));
    ASSERT_EQ(vpx_codec_decode(&decoder, frame.data.data(),
                               static_cast<unsigned int>(frame.data.size()), nullptr, 0),
              VPX_CODEC_OK);
    vpx_codec_iter_t iter = nullptr;
    // Each packet must yield one picture at once; a null result means the packet decoded to
    // nothing.
    const vpx_image_t* img = vpx_codec_get_frame(&decoder, &iter);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(static_cast<int>(img->d_w), w);
    ASSERT_EQ(static_cast<int>(img->d_h), h);
    const int key = source.Keys()[frame.pts];
    double squared = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Decoded rows are stride[0] bytes apart, which can be more than d_w. Only the first w
        // bytes of each row are compared with the pattern's luma.
        const double d = img->planes[0][y * img->stride[0] + x] - PatternSource::Luma(key, x, y);
        squared += d * d;
      }
    }
    const double mse = squared / (w * h);
    // PSNR = 10·log10(255²/MSE). An exact match (MSE 0) counts as 99 dB so that nothing is divided
    // by zero. For example, an MSE of 16 gives 10·log10(4064) ≈ 36.1 dB, just above the 35 dB
    // floor.
    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(psnr, 35.0);
  }
  vpx_codec_destroy(&decoder);
}

// 64x48 fits whole 16-pixel macroblocks; 66x50 is even but does not; 65x47 has odd width and
// height.
INSTANTIATE_TEST_SUITE_P(Sizes, VideoEncoderSizes,
                         ::testing::Values(std::pair{64, 48}, std::pair{66, 50},
                                           std::pair{65, 47}));

// The host loop runs once but hands over every frame twice: eight calls of pass 0, then eight of
// pass 1. The file holds only pass 1's frames, stamped 0 to 7, and the caption is set once for
// each pass.
TEST_F(VideoEncoder, TwoPassVariableBitrateWritesOnlyTheSecondPass) {
  UsePattern(Distinct(8));
  {
    auto encoder = Make(2);
    encoder->WithVBRPass().WithVariableBitRate();
    encoder->Initialize();
    Render(*encoder);
  }
  EXPECT_EQ(host_.Record().loopRuns, 1u);
  EXPECT_EQ(Passes(), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(host_.Record().captions,
            (std::vector<std::string>{"Rendering Video: Pass (1/2)", "Rendering Video: Pass (2/2)"}));
  const auto ivf = ReadIvf(path_);
  ASSERT_EQ(ivf.frames.size(), 8u);
  EXPECT_EQ(ivf.headerCount, 8u);
  for (size_t i = 0; i < ivf.frames.size(); ++i) EXPECT_EQ(ivf.frames[i].pts, i);
}

// The host's loop stops before the given frame of pass 1: nothing of pass 0
// reached the file, and the caption changes with the first frame of pass 1.
TEST_F(VideoEncoder, TwoPassCaptionChangesAtTheFirstFrameOfPassOne) {
  // stopAtFrame is the pass-1 frame at which the host answers cancel; the other two fields are the
  // frames and captions expected after that.
  struct Case {
    uint32_t stopAtFrame;
    size_t framesInFile;
    size_t captions;
  };
  // Stopping at frame 0 of pass 1 leaves one caption and no frames. Stopping at frame 1 leaves one
  // frame, and the pass-2 caption has already been set. Stopping at frame 3 leaves three frames.
  for (const Case c : {Case{0, 0, 1}, Case{1, 1, 2}, Case{3, 3, 2}}) {
    SCOPED_TRACE("stop at frame " + std::to_string(c.stopAtFrame) + " of pass 1");
    // Clearing the record keeps each case's calls and captions apart. The script's loopEnd is
    // simply replaced in each case.
    host_.Record() = {};
    // The fields are pass 1, frame stopAtFrame and the answer cancel.
    host_.Script().loopEnd = exporthost::HostScript::LoopEnd{1, c.stopAtFrame, exResult_Cancel};
    UsePattern(Distinct(6));
    {
      auto encoder = Make(2);
      encoder->WithVBRPass().WithVariableBitRate();
      encoder->Initialize();
      EXPECT_THROW(Render(*encoder), pndw::UserCancelException);
    }
    const auto ivf = ReadIvf(path_);
    EXPECT_EQ(ivf.frames.size(), c.framesInFile);
    EXPECT_EQ(ivf.headerCount, c.framesInFile);
    EXPECT_EQ(host_.Record().captions.size(), c.captions);
    EXPECT_EQ(host_.Record().captions.back(), c.captions == 1 ? "Rendering Video: Pass (1/2)"
                                                              : "Rendering Video: Pass (2/2)");
  }
}

TEST_F(VideoEncoder, SecondPassTickedOutsideVariableBitrateRunsOnePass) {
  using Mode = void (*)(pndw::VPXEncoder&);
  // Captureless lambdas convert to the plain function-pointer type Mode.
  const std::pair<const char*, Mode> modes[] = {
      {"CBR", [](pndw::VPXEncoder& e) { e.WithConstantBitRate(); }},
      {"Q", [](pndw::VPXEncoder& e) { e.WithConstantQuality(90); }},
      {"CQ", [](pndw::VPXEncoder& e) { e.WithConstrainedQuality(50); }},
  };
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    host_.Record() = {};
    UsePattern(Distinct(4));
    {
      auto encoder = Make(2);
      encoder->WithVBRPass();
      mode(*encoder);
      // The rate mode is set after WithVBRPass, and it alone decides: g_pass is back to one pass
      // before Initialize runs.
      EXPECT_EQ(encoder->Configuration().g_pass, VPX_RC_ONE_PASS);
      encoder->Initialize();
      Render(*encoder);
    }
    EXPECT_EQ(Passes(), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(host_.Record().captions, std::vector<std::string>{"Rendering Video"});
    EXPECT_EQ(ReadIvf(path_).frames.size(), 4u);
  }
}

TEST_F(VideoEncoder, AllKeyFramesWritesOnlyKeyFrames) {
  for (const bool allKeys : {true, false}) {
    SCOPED_TRACE(allKeys ? "all key frames" : "automatic key frames");
    UsePattern(Distinct(10));
    {
      auto encoder = Make(1, allKeys);
      encoder->WithConstantQuality(50);
      encoder->Initialize();
      Render(*encoder);
    }
    const auto ivf = ReadIvf(path_);
    ASSERT_EQ(ivf.frames.size(), 10u);
    size_t keys = 0;
    // Counts the frames whose key flag is set.
    for (const auto& f : ivf.frames) keys += f.Key() ? 1 : 0;
    EXPECT_TRUE(ivf.frames[0].Key());
    // The first frame is a key frame in both settings. Only the all-key-frames setting makes every
    // one of the ten a key frame.
    if (allKeys) {
      EXPECT_EQ(keys, 10u);
    } else {
      EXPECT_LT(keys, 10u);
    }
  }
}

TEST_F(VideoEncoder, QualityNarrowsTheQuantizerRange) {
  struct Case {
    bool constrained;
    int quality;
    unsigned int maxQuantizer;
    vpx_rc_mode endUsage;
  };
  // The minimum quantizer is always 4, and Q and CQ map quality to the same maximum quantizer. The
  // expected maxima lie on a line from 63 at quality 0 to 5 at 100, rounded: quality 90 gives 63 −
  // 0.9·58 = 10.8, so 11, and quality 50 gives 34.
  const Case cases[] = {
      {false, 90, 11, VPX_Q}, {false, 100, 5, VPX_Q}, {false, 0, 63, VPX_Q},
      {true, 90, 11, VPX_CQ}, {true, 50, 34, VPX_CQ},
  };
  // Only the configuration is read, so nothing is initialized or rendered and one pattern serves
  // every case.
  UsePattern(Distinct(2));
  for (const auto& c : cases) {
    SCOPED_TRACE((c.constrained ? "CQ " : "Q ") + std::to_string(c.quality));
    auto encoder = Make();
    if (c.constrained) {
      encoder->WithConstrainedQuality(c.quality);
    } else {
      encoder->WithConstantQuality(c.quality);
    }
    EXPECT_EQ(encoder->Configuration().rc_min_quantizer, 4u);
    EXPECT_EQ(encoder->Configuration().rc_max_quantizer, c.maxQuantizer);
    EXPECT_EQ(encoder->Configuration().rc_end_usage, c.endUsage);
  }
}

// Quality 90 gives the quality level (4 + 11) / 2 = 7: libvpx encodes an
// inter frame of constrained quality at that level, and the last frame of
// either quality mode no higher than the maximum quantizer 11.
TEST_F(VideoEncoder, Quality90ReachesLibvpxAsLevel7AndMaximum11) {
  for (const bool constrained : {true, false}) {
    SCOPED_TRACE(constrained ? "CQ" : "Q");
    UsePattern(Distinct(4));
    auto encoder = Make();
    if (constrained) {
      encoder->WithConstrainedQuality(90);
    } else {
      encoder->WithConstantQuality(90);
    }
    encoder->Initialize();
    Render(*encoder);
    // LastQuantizer is read after the render, while the encoder is still alive.
    const int last = encoder->LastQuantizer();
    EXPECT_GE(last, 4);
    EXPECT_LE(last, 11);
    if (constrained) {
      EXPECT_EQ(last, 7);
    }
  }
}

// A loop the user cancels ends the export quietly (UserCancelException); one
// the host fails ends it with an error naming the host's code. Either way
// the video is not packaged; the frames written so far are a valid file.
TEST_F(VideoEncoder, LoopEndedHalfWayEndsTheExportLeavingAValidFile) {
  // Wrapping the first value in prResult{} makes the braced list deduce prResult for both items.
  for (const prResult answer : {prResult{exResult_Cancel}, exResult_Fail}) {
    SCOPED_TRACE("loop answer " + std::to_string(answer));
    // The host stops before frame 5 of pass 0, so frames 0 to 4 are written and the last one has
    // pts 4.
    host_.Script().loopEnd = exporthost::HostScript::LoopEnd{0, 5, answer};
    UsePattern(Distinct(10));
    {
      auto encoder = Make();
      encoder->WithConstantQuality(90);
      encoder->Initialize();
      if (answer == exResult_Cancel) {
        EXPECT_THROW(Render(*encoder), pndw::UserCancelException);
      } else {
        try {
          Render(*encoder);
          ADD_FAILURE() << "a failed render answered success";
        } catch (const pndw::UserCancelException&) {
          ADD_FAILURE() << "a failed render read as a cancel";
        } catch (const std::runtime_error& e) {
          // The host's code is appended in decimal by std::to_string.
          EXPECT_EQ(std::string(e.what()), "Error rendering the video.\n\tThis is an internal error, "
                                           "contact support\n\tError Code: " + std::to_string(answer));
        }
      }
    }
    const auto ivf = ReadIvf(path_);
    // A header count that matches five whole records shows that the file is complete even though
    // the render failed.
    EXPECT_FALSE(ivf.truncated);
    ASSERT_EQ(ivf.frames.size(), 5u);
    EXPECT_EQ(ivf.headerCount, 5u);
    EXPECT_EQ(ivf.frames.back().pts, 4u);
  }
}

// A frame the file cannot take ends the loop: the callback answers 99, the
// render throws naming the file and the system's reason, and the header
// counts only the frames written in full. The write is made to fail with a
// file-size limit, in a child process so the limit stays there.
TEST_F(VideoEncoder, FrameWhoseWriteFailsEndsTheLoopUncounted) {
  // 320x240 frames with 30 distinct keys outgrow the 20000-byte limit before the last frame, which
  // the check calls.size() < 30 relies on.
  UsePattern(Distinct(30), 320, 240);
  constexpr rlim_t kLimit = 20000;
  auto encodeUnderLimit = [&] {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
    // killing the process.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits are both 20000 bytes, so the encoder cannot raise the soft limit.
    rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string message;
    {
      auto encoder = Make();
      encoder->WithConstantQuality(90);
      encoder->Initialize();
      try {
        Render(*encoder);
      } catch (const std::runtime_error& e) {
        message = e.what();
      }
    }
    // The child reports its checks only through its exit code: 0 only if the last loop call
    // answered exResult_ExportFailed before all 30 frames and the message names the path and the
    // system's text.
    const auto& calls = host_.Record().loopCalls;
    const bool endedOnFailure = !calls.empty() && calls.back().answer == exResult_ExportFailed &&
                                calls.size() < 30;
    const bool named = message == "Couldn't write the video file " + path_ +
                                      "\n\tFile too large\n\tCheck that the disk has free space "
                                      "and retry the export.";
    // _exit ends the child without returning to the test, so TearDown does not run there and the
    // directory stays for the parent to read.
    _exit(endedOnFailure && named ? 0 : 1);
  };
  // EXPECT_EXIT runs the lambda in a child process; the empty regex accepts any stderr. The parent
  // then reads the file the child wrote.
  EXPECT_EXIT(encodeUnderLimit(), ::testing::ExitedWithCode(0), "");
  const auto ivf = ReadIvf(path_);
  // The failed frame's record is cut off by the limit, yet the header counts only the whole
  // records before it.
  EXPECT_TRUE(ivf.truncated) << "the failed frame's record is cut short";
  EXPECT_GT(ivf.frames.size(), 0u);
  EXPECT_EQ(ivf.headerCount, ivf.frames.size());
}

// A PPix 2 suite in front of the host's that refuses the planes of one frame
// (1-based count of its calls) and remembers the access asked for.
struct RefusingPPix2 {
  // The members are static because the suite is a table of plain function pointers that cannot
  // carry state. The host's suite receives every call that is not refused.
  static inline const PrSDKPPix2Suite* host = nullptr;
  static inline uint32_t refuseCall = 0;
  static inline uint32_t calls = 0;
  static inline std::vector<PrPPixBufferAccess> accesses;
  static prResult Get(PPixHand frame, PrPPixBufferAccess access, char** y, uint32_t* yRow,
                      char** u, uint32_t* uRow, char** v, uint32_t* vRow) {
    accesses.push_back(access);
    // calls is incremented before the compare, so counting starts at 1 and refuseCall 4 refuses
    // the fourth call without forwarding it.
    if (++calls == refuseCall) return exResult_InvalidArgument;
    return host->GetYUV420PlanarBuffers(frame, access, y, yRow, u, uRow, v, vRow);
  }
  // Aggregate initialization puts Get in the table's first entry.
  static inline const PrSDKPPix2Suite suite = {&RefusingPPix2::Get};
};

// Planes the host will not give end the loop with 99 on that frame and the
// render with an error; the frames before it stay in the file. Every request is read-only.
TEST_F(VideoEncoder, FrameWithoutPlanesEndsTheLoopKeepingEarlierFrames) {
  UsePattern(Distinct(6));
  // The statics outlive each test, so they are reset here. Refusing call 4 fails frame index 3,
  // which is the "video frame 3" in the message. Frames 0 to 2 stay in the file, and the host
  // records four calls.
  RefusingPPix2::host = ppix2_;
  RefusingPPix2::refuseCall = 4;
  RefusingPPix2::calls = 0;
  RefusingPPix2::accesses.clear();
  {
    const auto& t = host_.GetTimeline();
    // The encoder is built by hand so that it gets the refusing suite in place of ppix2_.
    pndw::VPXEncoder encoder(t.width, t.height, num_, den_, 800, 1, &RefusingPPix2::suite,
                             progress_, static_cast<int>(host_.ExporterID()), 1000000, path_,
                             false);
    encoder.WithConstantQuality(90);
    encoder.Initialize();
    try {
      Render(encoder);
      ADD_FAILURE() << "a frame without pixels answered success";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Couldn't get the pixels of video frame 3 from the host.\n\t"
                                       "This is an internal error, contact support");
    }
  }
  const auto& calls = host_.Record().loopCalls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.back().answer, exResult_ExportFailed);
  // All four requests, the refused one included, asked for read-only access.
  EXPECT_EQ(RefusingPPix2::accesses,
            std::vector<PrPPixBufferAccess>(4, PrPPixBufferAccess_ReadOnly));
  const auto ivf = ReadIvf(path_);
  EXPECT_FALSE(ivf.truncated);
  EXPECT_EQ(ivf.headerCount, 3u);
  EXPECT_EQ(ivf.frames.size(), 3u);
}

// A test pattern with motion and fine detail: a diagonal ramp that moves
// four pixels a frame over per-frame noise, so that every frame costs bits
// and the rate control, not the content, sets the bitrate.
class MovingPatternSource : public exporthost::Source {
 public:
  MovingPatternSource(int32_t width, int32_t height, int64_t rateNum, int64_t rateDen, int seconds) {
    timeline_.width = width;
    timeline_.height = height;
    timeline_.ticksPerFrame = exporthost::TicksPerFrame(rateNum, rateDen);
    // Integer division rounds the duration down to a whole number of frames:
    // floor(seconds·kTicksPerSecond / ticksPerFrame) · ticksPerFrame.
    timeline_.duration = seconds * exporthost::kTicksPerSecond / timeline_.ticksPerFrame * timeline_.ticksPerFrame;
    timeline_.hasAudio = false;
  }
  const exporthost::Timeline& GetTimeline() const override { return timeline_; }
  void RenderVideo(PrTime time, exporthost::PlanarFrame& frame) override {
    // Adding half a frame before dividing rounds to the nearest frame, so a time a few ticks early
    // still maps to its own index.
    const auto index = static_cast<uint32_t>((time + timeline_.ticksPerFrame / 2) / timeline_.ticksPerFrame);
    // The seed depends only on the frame index, so a frame asked for twice is drawn the same, and
    // each frame's noise differs from the others.
    uint32_t seed = index * 2654435761u + 1;
    for (int32_t y = 0; y < frame.height; ++y) {
      uint8_t* row = frame.YRow(y);
      for (int32_t x = 0; x < frame.width; ++x) {
        // A linear congruential step; its top four bits (seed >> 28, 0 to 15) are the noise.
        seed = seed * 1664525u + 1013904223u;
        // Luma = 40 + a diagonal ramp of 0 to 139 that shifts 4 per frame + noise of 0 to 15. The
        // range is 40 to 194, which fits in a byte.
        row[x] = static_cast<uint8_t>(40 + (x + y + 4 * static_cast<int>(index)) % 140 + (seed >> 28));
      }
    }
    for (int32_t y = 0; y < frame.chromaHeight; ++y) {
      // Chroma planes are flat; U rises and V falls by 1 per frame, repeating every 30 frames.
      std::fill_n(frame.URow(y), frame.chromaWidth, static_cast<uint8_t>(110 + index % 30));
      std::fill_n(frame.VRow(y), frame.chromaWidth, static_cast<uint8_t>(150 - index % 30));
    }
  }
  void RenderAudio(int64_t, uint32_t count, PrAudioChannelType channelType, float* const* out) override {
    // Silence on every channel of the requested layout.
    for (int ch = 0; ch < exporthost::ChannelCount(channelType); ++ch) std::fill_n(out[ch], count, 0.0f);
  }

 private:
  exporthost::Timeline timeline_;
};

// The bitrate reached is the one asked for, whatever the frame rate: libvpx
// reads the frame rate from the time base it is given, so that time base must
// be one frame. Variable (0) and constant (2) bitrate, 300 kbit/s, 640x360
// for 4 seconds; measured from the frame sizes in the file.
struct BitrateCase {
  // label also becomes the name of the test instance.
  const char* label;
  int64_t num, den;
  int mode;
};

class VideoBitrate : public VideoEncoder, public ::testing::WithParamInterface<BitrateCase> {};

TEST_P(VideoBitrate, MeetsTheTargetWithin15Percent) {
  const BitrateCase& c = GetParam();
  constexpr unsigned kTargetKbps = 300;
  // Set before the source and the encoder are built, both of which use the rate.
  num_ = c.num;
  den_ = c.den;
  host_.SetSource(std::make_unique<MovingPatternSource>(640, 360, c.num, c.den, 4));
  {
    const auto& t = host_.GetTimeline();
    pndw::VPXEncoder encoder(t.width, t.height, num_, den_, kTargetKbps, 1, ppix2_, progress_,
                             static_cast<int>(host_.ExporterID()), 1000000, path_, false);
    if (c.mode == 0) {
      encoder.WithVariableBitRate();
    } else {
      encoder.WithConstantBitRate();
    }
    encoder.Initialize();
    Render(encoder);
    // Finish is called explicitly before the encoder is destroyed.
    encoder.Finish();
  }
  const auto ivf = ReadIvf(path_);
  ASSERT_FALSE(ivf.truncated);
  ASSERT_GT(ivf.frames.size(), 0u);
  uint64_t bytes = 0;
  // Only the frames' payload bytes are counted, not the container's headers.
  for (const auto& frame : ivf.frames) bytes += frame.data.size();
  // Seconds = (last pts + 1) frames · den/num. For example, at 10/1, a last pts of 39 gives 40 ·
  // 1/10 = 4 s.
  const double seconds = static_cast<double>(ivf.frames.back().pts + 1) * static_cast<double>(c.den) /
                         static_cast<double>(c.num);
  const double kbps = static_cast<double>(bytes) * 8.0 / seconds / 1000.0;
  std::cout << c.label << ": " << kbps << " kbit/s over " << seconds << " s\n";
  // A 300 kbit/s target with ±15% accepts 255 to 345 kbit/s.
  EXPECT_NEAR(kbps, kTargetKbps, kTargetKbps * 0.15) << c.label;
  // The file header keeps the frame rate itself, as the engine reads it.
  EXPECT_EQ(ivf.offset16, static_cast<uint32_t>(c.den));
  EXPECT_EQ(ivf.offset20, static_cast<uint32_t>(c.num));
}

// The lambda returns label, so each instance's name ends in it, for example …/fps10VBR.
INSTANTIATE_TEST_SUITE_P(
    RatesAndModes, VideoBitrate,
    ::testing::Values(BitrateCase{"fps10VBR", 10, 1, 0}, BitrateCase{"fps15VBR", 15, 1, 0},
                      BitrateCase{"fps23_976VBR", 24000, 1001, 0}, BitrateCase{"fps30VBR", 30, 1, 0},
                      BitrateCase{"fps60VBR", 60, 1, 0}, BitrateCase{"fps10CBR", 10, 1, 2},
                      BitrateCase{"fps15CBR", 15, 1, 2}, BitrateCase{"fps23_976CBR", 24000, 1001, 2},
                      BitrateCase{"fps30CBR", 30, 1, 2}, BitrateCase{"fps60CBR", 60, 1, 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(VideoEncoder, RefusedConfigurationThrowsWithTheConfigurationDump) {
  UsePattern(Distinct(1));
  // A width of 20000 makes Initialize fail, and the constructor does not throw for it. The rate
  // 30000/1001 shows up in the dump as time base 1001/30000.
  pndw::VPXEncoder encoder(20000, 48, 30000, 1001, 800, 1, ppix2_, progress_, 1, 1000000, path_,
                           false);
  encoder.WithConstantQuality(90);
  try {
    encoder.Initialize();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    const std::string head =
        "Could'nt initialize the VP8 encoder\n\tThis is an internal error, contact support"
        "\n\tError Code: ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Each dump line is a name followed directly by its value. In libvpx, g_pass 0 is
    // VPX_RC_ONE_PASS and rc_end_usage 3 is VPX_Q.
    for (const char* item :
         {"\n\tHeight48\n", "\n\tPass0\n", "\n\tThreads1\n", "\n\tTimebase Numerator1001\n",
          "\n\tTimebase Denominator30000\n", "\n\tWidth20000\n", "\n\trc_end_usage3\n",
          "\n\trc_max_quantizer11\n", "\n\trc_min_quantizer4\n", "\n\trc_target_bitrate800\n"}) {
      EXPECT_NE(text.find(item), std::string::npos) << item;
    }
    size_t lines = 0;
    // Every "\n\t" is counted: two belong to the head (the support line and the error code), and
    // 36 open dump lines.
    for (size_t at = text.find("\n\t"); at != std::string::npos; at = text.find("\n\t", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 2u + 36u);
    // ts_periodicity is the last line, with no newline after it.
    EXPECT_EQ(text.substr(text.rfind("\n\t")), "\n\tts_periodicity0");
  }
}

TEST_F(VideoEncoder, UnopenableOutputThrowsTheWriterText) {
  // The parent directory "missing" is never created, so opening the file fails and the constructor
  // itself throws.
  const std::string bad = (dir_ / "missing" / "clip.video").string();
  try {
    pndw::VPXEncoder encoder(64, 48, 30000, 1001, 800, 1, ppix2_, progress_, 1, 1000000, bad,
                             false);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Couldn't create the VPX Video Writer\n\t Try checking that the file below is not "
              "open in another program.\n\tFile: " + bad +
                  "\n\tYou could also try renaming your output file");
  }
}

}  // namespace
