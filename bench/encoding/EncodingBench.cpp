// Runs the plug-in's encoders on a file through the stand-in editor's suites,
// the same way an export drives them, for timing against the reference
// command-line encoders (see run.sh).
//
//   encoding_bench video IN.y4m OUT.ivf [QUALITY]   constant quality (mode 1)
//   encoding_bench audio IN.wav OUT.ogg [BITS_PER_SECOND]
//
// Prints two lines: "total_seconds T" (everything, the stand-in editor's
// reading and rendering of the source included) and "encoder_seconds E" (T
// less the time spent inside the editor's own render loop and audio renderer:
// the plug-in's encoder path alone). The editor's calls are timed by handing
// the encoder suites that wrap the editor's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "OggOpusEncoder.h"
#include "VPXEncoder.h"
#include "exporthost/Host.h"
#include "exporthost/MediaFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using exporthost::kTicksPerSecond;

// The export's settings for mode 1: libvpx's good-quality deadline, one pass,
// the panel's default bitrate (unused by constant quality).
constexpr uint64_t kGoodDeadline = 1000000;
constexpr unsigned kBitrateKbps = 5000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Time spent inside the editor's calls, and the wrapped suites' state.
struct HostTime {
  Clock::duration inHost{};
  Clock::duration inCallbacks{};
  const PrSDKExporterUtilitySuite* utility = nullptr;
  const PrSDKSequenceAudioSuite* audio = nullptr;
  PrSDKMultipassExportLoopFrameCompletionFunction callback = nullptr;
  void* callbackData = nullptr;
} g_time;

prResult TimedCallback(uint32_t pass, uint32_t frame, uint32_t repeat, PPixHand pixels,
                       void* /*data*/) {
  const auto t0 = Clock::now();
  const prResult r = g_time.callback(pass, frame, repeat, pixels, g_time.callbackData);
  g_time.inCallbacks += Clock::now() - t0;
  return r;
}

prResult TimedLoop(exExporterID id, const ExportLoopRenderParams* params, uint32_t passes,
                   PrSDKMultipassExportLoopFrameCompletionFunction callback, void* data) {
  g_time.callback = callback;
  g_time.callbackData = data;
  const auto before = g_time.inCallbacks;
  const auto t0 = Clock::now();
  const prResult r = g_time.utility->DoMultiPassExportLoop(id, params, passes, &TimedCallback, nullptr);
  g_time.inHost += (Clock::now() - t0) - (g_time.inCallbacks - before);
  return r;
}

prResult TimedGetAudio(uint32_t renderer, uint32_t count, float** buffers, char clip) {
  const auto t0 = Clock::now();
  const prResult r = g_time.audio->GetAudio(renderer, count, buffers, clip);
  g_time.inHost += Clock::now() - t0;
  return r;
}

void Report(Clock::duration total) {
  std::printf("total_seconds %.3f\nencoder_seconds %.3f\n", Seconds(total),
              Seconds(total - g_time.inHost));
}

int EncodeVideo(const std::string& in, const std::string& out, int quality) {
  exporthost::Y4mReader probe(in);
  const int64_t num = probe.RateNum(), den = probe.RateDen();
  const auto start = Clock::now();
  exporthost::Host host;
  host.SetSource(std::make_unique<exporthost::FileSource>(in, ""));
  const auto& t = host.GetTimeline();
  auto* ppix2 = host.GetSuite<PrSDKPPix2Suite>(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
  auto* progress = host.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                                           kPrSDKExportProgressSuiteVersion);
  g_time.utility = host.GetSuite<PrSDKExporterUtilitySuite>(kPrSDKExporterUtilitySuite,
                                                            kPrSDKExporterUtilitySuiteVersion);
  const PrSDKExporterUtilitySuite timedUtility{&TimedLoop};
  {
    pndw::VPXEncoder encoder(t.width, t.height, num, den, kBitrateKbps, 1, ppix2, progress,
                             static_cast<int>(host.ExporterID()), kGoodDeadline, out, false);
    encoder.WithConstantQuality(quality);
    encoder.Initialize();
    encoder.RenderVideo(&timedUtility, 0, t.duration, 0.0f);
  }
  Report(Clock::now() - start);
  return host.Record().faults.empty() ? 0 : 1;
}

int EncodeAudio(const std::string& in, const std::string& out, int bitrate) {
  const auto start = Clock::now();
  exporthost::Host host;
  host.SetSource(std::make_unique<exporthost::FileSource>("", in));
  g_time.inHost += Clock::now() - start;  // the editor loading its media
  const auto& t = host.GetTimeline();
  g_time.audio = host.GetSuite<PrSDKSequenceAudioSuite>(kPrSDKSequenceAudioSuite,
                                                        kPrSDKSequenceAudioSuiteVersion);
  PrSDKSequenceAudioSuite timedAudio = *g_time.audio;
  timedAudio.GetAudio = &TimedGetAudio;
  auto* progress = host.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                                           kPrSDKExportProgressSuiteVersion);
  {
    pndw::OggOpusEncoder encoder(out, t.channelType, &timedAudio, progress, host.ExporterID(), 0,
                                 t.duration, kTicksPerSecond,
                                 exporthost::TicksPerFrame(30000, 1001), 30000, 1001);
    if (bitrate > 0) encoder.WithOpusBitrate(bitrate);
    encoder.RenderAudio(1.0f);
  }
  Report(Clock::now() - start);
  return host.Record().faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s video IN.y4m OUT.ivf [QUALITY]\n"
                 "       %s audio IN.wav OUT.ogg [BITS_PER_SECOND]\n",
                 argv[0], argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  try {
    if (kind == "video") return EncodeVideo(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 90);
    if (kind == "audio") return EncodeAudio(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
  return 2;
}
