// What the VP8 encoder asks of libvpx, call by call: the configuration each
// codec is opened with, the controls set after opening, and the arguments of
// every encode and flush. The calls are caught at link time (--wrap, see
// CMakeLists.txt) and passed on to the real libvpx, so the encoder still
// produces a real file while the test reads back what it was told.
#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "HostSources.h"
#include "MediaRead.h"
#include "VPXEncoder.h"
#include "exporthost/Host.h"

namespace {

// One call into libvpx as the encoder made it.
struct Call {
  enum class Kind { Init, Control, Encode, Destroy } kind;
  vpx_codec_enc_cfg_t cfg{};  // Init
  vpx_codec_flags_t initFlags = 0;
  int control = 0;  // Control: id and value
  int value = 0;
  bool image = false;  // Encode
  vpx_codec_pts_t pts = 0;
  unsigned long duration = 0;
  vpx_enc_frame_flags_t flags = 0;
  unsigned long deadline = 0;
};

std::vector<Call> g_calls;
// Bytes of the first-pass statistics packets libvpx handed out.
size_t g_statsBytes = 0;

}  // namespace

extern "C" {
vpx_codec_err_t __real_vpx_codec_enc_init_ver(vpx_codec_ctx_t*, vpx_codec_iface_t*,
                                              const vpx_codec_enc_cfg_t*, vpx_codec_flags_t, int);
vpx_codec_err_t __real_vpx_codec_control_(vpx_codec_ctx_t*, int, ...);
vpx_codec_err_t __real_vpx_codec_encode(vpx_codec_ctx_t*, const vpx_image_t*, vpx_codec_pts_t,
                                        unsigned long, vpx_enc_frame_flags_t, unsigned long);
const vpx_codec_cx_pkt_t* __real_vpx_codec_get_cx_data(vpx_codec_ctx_t*, vpx_codec_iter_t*);
vpx_codec_err_t __real_vpx_codec_destroy(vpx_codec_ctx_t*);

vpx_codec_err_t __wrap_vpx_codec_enc_init_ver(vpx_codec_ctx_t* ctx, vpx_codec_iface_t* iface,
                                              const vpx_codec_enc_cfg_t* cfg,
                                              vpx_codec_flags_t flags, int ver) {
  Call c{Call::Kind::Init};
  c.cfg = *cfg;
  c.initFlags = flags;
  g_calls.push_back(c);
  return __real_vpx_codec_enc_init_ver(ctx, iface, cfg, flags, ver);
}

// The encoder sets integer controls and reads the last quantizer through a
// pointer; every other id would be a control the test does not expect.
vpx_codec_err_t __wrap_vpx_codec_control_(vpx_codec_ctx_t* ctx, int id, ...) {
  va_list args;
  va_start(args, id);
  if (id == VP8E_SET_CQ_LEVEL || id == VP8E_SET_CPUUSED) {
    const int value = va_arg(args, int);
    va_end(args);
    Call c{Call::Kind::Control};
    c.control = id;
    c.value = value;
    g_calls.push_back(c);
    return __real_vpx_codec_control_(ctx, id, value);
  }
  void* pointer = va_arg(args, void*);
  va_end(args);
  if (id != VP8E_GET_LAST_QUANTIZER_64) {
    Call c{Call::Kind::Control};
    c.control = id;
    c.value = -1;
    g_calls.push_back(c);
  }
  return __real_vpx_codec_control_(ctx, id, pointer);
}

vpx_codec_err_t __wrap_vpx_codec_encode(vpx_codec_ctx_t* ctx, const vpx_image_t* img,
                                        vpx_codec_pts_t pts, unsigned long duration,
                                        vpx_enc_frame_flags_t flags, unsigned long deadline) {
  Call c{Call::Kind::Encode};
  c.image = img != nullptr;
  c.pts = pts;
  c.duration = duration;
  c.flags = flags;
  c.deadline = deadline;
  g_calls.push_back(c);
  return __real_vpx_codec_encode(ctx, img, pts, duration, flags, deadline);
}

const vpx_codec_cx_pkt_t* __wrap_vpx_codec_get_cx_data(vpx_codec_ctx_t* ctx,
                                                       vpx_codec_iter_t* iter) {
  const vpx_codec_cx_pkt_t* packet = __real_vpx_codec_get_cx_data(ctx, iter);
  if (packet != nullptr && packet->kind == VPX_CODEC_STATS_PKT) {
    g_statsBytes += packet->data.twopass_stats.sz;
  }
  return packet;
}

vpx_codec_err_t __wrap_vpx_codec_destroy(vpx_codec_ctx_t* ctx) {
  g_calls.push_back(Call{Call::Kind::Destroy});
  return __real_vpx_codec_destroy(ctx);
}
}  // extern "C"

namespace {

namespace fs = std::filesystem;

// The calls in a compact text form, one per line, for whole-sequence checks:
//   "init pass=<g_pass> end=<rc_end_usage> q=<min>..<max> stats=<yes|no>"
//   "cq <level>", "cpu <speed>", "control <id>"
//   "frame <pts>+<duration>", "flush <pts>+<duration>"
//   "destroy"
std::vector<std::string> Script() {
  std::vector<std::string> lines;
  for (const Call& c : g_calls) {
    switch (c.kind) {
      case Call::Kind::Init:
        lines.push_back("init pass=" + std::to_string(c.cfg.g_pass) +
                        " end=" + std::to_string(c.cfg.rc_end_usage) +
                        " q=" + std::to_string(c.cfg.rc_min_quantizer) + ".." +
                        std::to_string(c.cfg.rc_max_quantizer) +
                        " stats=" + (c.cfg.rc_twopass_stats_in.sz != 0 ? "yes" : "no"));
        break;
      case Call::Kind::Control:
        lines.push_back(c.control == VP8E_SET_CQ_LEVEL  ? "cq " + std::to_string(c.value)
                        : c.control == VP8E_SET_CPUUSED ? "cpu " + std::to_string(c.value)
                                                        : "control " + std::to_string(c.control));
        break;
      case Call::Kind::Encode:
        lines.push_back(std::string(c.image ? "frame " : "flush ") + std::to_string(c.pts) + "+" +
                        std::to_string(c.duration));
        break;
      case Call::Kind::Destroy:
        lines.push_back("destroy");
        break;
    }
  }
  return lines;
}

enum class Mode { VBR, Q, CBR, CQ };

struct Case {
  const char* name;
  Mode mode;
  unsigned passes;  // the pass count the encoder is created with
  bool vbrPass;     // WithVBRPass before the mode builder, as the export does
  bool allKeyFrames;
  std::vector<std::string> script;
};

// Frames of keys 1, 2, 2, 2, 3: the host hands over three frames with repeat
// counts 1, 3 and 1.
const std::vector<std::string> kOnePassFrames = {"frame 0+1", "frame 1+3", "frame 4+1"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class LibvpxCalls : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_statsBytes = 0;
    dir_ = encoding_test::MakeTestDir("libvpxcalls");
    path_ = (dir_ / "clip.video").string();
    host_.SetSource(std::make_unique<encoding_test::PatternSource>(
        std::vector<int>{1, 2, 2, 2, 3}, 64, 48, 30000, 1001));
  }
  void TearDown() override { fs::remove_all(dir_); }

  exporthost::Host host_;
  fs::path dir_;
  std::string path_;
};

TEST_P(LibvpxCalls, ConfigurationControlsAndEncodeArguments) {
  const Case& c = GetParam();
  const auto* ppix2 = host_.GetSuite<PrSDKPPix2Suite>(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
  const auto* progress = host_.GetSuite<PrSDKExportProgressSuite>(
      kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
  const auto* utility = host_.GetSuite<PrSDKExporterUtilitySuite>(
      kPrSDKExporterUtilitySuite, kPrSDKExporterUtilitySuiteVersion);
  ASSERT_TRUE(ppix2 && progress && utility);
  {
    pndw::VPXEncoder encoder(64, 48, 30000, 1001, 750, c.passes, ppix2, progress,
                             static_cast<int>(host_.ExporterID()), 1000000, path_,
                             c.allKeyFrames);
    if (c.vbrPass) encoder.WithVBRPass();
    switch (c.mode) {
      case Mode::VBR: encoder.WithVariableBitRate(); break;
      case Mode::Q: encoder.WithConstantQuality(90); break;
      case Mode::CBR: encoder.WithConstantBitRate(); break;
      case Mode::CQ: encoder.WithConstrainedQuality(90); break;
    }
    encoder.Initialize();
    encoder.RenderVideo(utility, 0, host_.GetTimeline().duration, 0.0f);
  }
  host_.ReleaseSuite(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
  host_.ReleaseSuite(kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
  host_.ReleaseSuite(kPrSDKExporterUtilitySuite, kPrSDKExporterUtilitySuiteVersion);

  EXPECT_TRUE(host_.Record().faults.empty());
  EXPECT_EQ(Script(), c.script);

  const vpx_enc_frame_flags_t flags = c.allKeyFrames ? 0x230001 : 0;
  for (const Call& call : g_calls) {
    if (call.kind == Call::Kind::Init) {
      SCOPED_TRACE("configuration of pass " + std::to_string(call.cfg.g_pass));
      // The export's own settings over libvpx's VP8 defaults.
      EXPECT_EQ(call.initFlags, 0);
      EXPECT_EQ(call.cfg.g_usage, 0u);
      EXPECT_EQ(call.cfg.g_w, 64u);
      EXPECT_EQ(call.cfg.g_h, 48u);
      // One frame, as the frame-unit timestamps count: 1001/30000 s.
      EXPECT_EQ(call.cfg.g_timebase.num, 1001);
      EXPECT_EQ(call.cfg.g_timebase.den, 30000);
      EXPECT_EQ(call.cfg.rc_target_bitrate, 750u);
      EXPECT_EQ(call.cfg.g_threads, 1u);
      EXPECT_EQ(call.cfg.g_lag_in_frames, 0u);
      EXPECT_EQ(call.cfg.kf_mode, VPX_KF_AUTO);
      EXPECT_EQ(call.cfg.kf_max_dist, 128u);
      if (call.cfg.g_pass == VPX_RC_LAST_PASS) {
        // Every statistics packet of the first pass, the flush's included.
        EXPECT_GT(g_statsBytes, 0u);
        EXPECT_EQ(call.cfg.rc_twopass_stats_in.sz, g_statsBytes);
      }
    } else if (call.kind == Call::Kind::Encode) {
      SCOPED_TRACE((call.image ? "frame at " : "flush at ") + std::to_string(call.pts));
      EXPECT_EQ(call.flags, flags);
      EXPECT_EQ(call.deadline, 1000000u);
    }
  }

  const auto ivf = encoding_test::ReadIvf(path_);
  EXPECT_EQ(ivf.headerCount, 3u);
  EXPECT_EQ(ivf.frames.size(), 3u);
}

// pass: 0 one pass, 1 first pass, 2 last pass. end: 0 VBR, 1 CBR, 2 CQ, 3 Q.
INSTANTIATE_TEST_SUITE_P(
    Modes, LibvpxCalls,
    ::testing::Values(
        Case{"VariableBitrate", Mode::VBR, 1, false, false,
             Join({{"init pass=0 end=0 q=4..63 stats=no", "cpu 16"},
                   kOnePassFrames,
                   {"flush 5+1", "destroy"}})},
        Case{"ConstantQuality90", Mode::Q, 1, false, false,
             Join({{"init pass=0 end=3 q=4..11 stats=no", "cq 7", "cpu 16"},
                   kOnePassFrames,
                   {"flush 5+1", "destroy"}})},
        Case{"ConstrainedQuality90AllKeyFrames", Mode::CQ, 1, false, true,
             Join({{"init pass=0 end=2 q=4..11 stats=no", "cq 7", "cpu 16"},
                   kOnePassFrames,
                   {"flush 5+1", "destroy"}})},
        Case{"ConstantBitrateWithSecondPassTicked", Mode::CBR, 2, true, false,
             Join({{"init pass=0 end=1 q=4..63 stats=no", "cpu 16"},
                   kOnePassFrames,
                   {"flush 5+1", "destroy"}})},
        Case{"ConstantQualityWithSecondPassTicked", Mode::Q, 2, true, false,
             Join({{"init pass=0 end=3 q=4..11 stats=no", "cq 7", "cpu 16"},
                   kOnePassFrames,
                   {"flush 5+1", "destroy"}})},
        // Host pass 0 feeds the first pass; at the first frame of host pass 1
        // the first pass is flushed, the codec rebuilt in last-pass mode with
        // the statistics, and the frames are stamped from 0 again.
        Case{"VariableBitrateTwoPassesAllKeyFrames", Mode::VBR, 2, true, true,
             Join({{"init pass=1 end=0 q=4..63 stats=no", "cpu 16"},
                   kOnePassFrames,
                   {"flush 5+1", "destroy", "init pass=2 end=0 q=4..63 stats=yes", "cpu 16"},
                   kOnePassFrames,
                   {"flush 5+1", "destroy"}})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
