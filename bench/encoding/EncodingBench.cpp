// Runs the plug-in's encoders on a file through the stand-in editor's suites,
// the same way an export drives them, for timing against the reference
// command-line encoders (see run.sh).
//
//   encoding_bench video IN.y4m OUT.ivf [QUALITY]   constant quality (mode 1)
//   encoding_bench audio IN.wav OUT.ogg [BITS_PER_SECOND]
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

using exporthost::kTicksPerSecond;

// The export's settings for mode 1: libvpx's good-quality deadline, one pass,
// the panel's default bitrate (unused by constant quality).
constexpr uint64_t kGoodDeadline = 1000000;
constexpr unsigned kBitrateKbps = 5000;

int EncodeVideo(const std::string& in, const std::string& out, int quality) {
  exporthost::Y4mReader probe(in);
  const int64_t num = probe.RateNum(), den = probe.RateDen();
  exporthost::Host host;
  host.SetSource(std::make_unique<exporthost::FileSource>(in, ""));
  const auto& t = host.GetTimeline();
  auto* ppix2 = host.GetSuite<PrSDKPPix2Suite>(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
  auto* progress = host.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                                           kPrSDKExportProgressSuiteVersion);
  auto* utility = host.GetSuite<PrSDKExporterUtilitySuite>(kPrSDKExporterUtilitySuite,
                                                           kPrSDKExporterUtilitySuiteVersion);
  {
    pndw::VPXEncoder encoder(t.width, t.height, num, den, kBitrateKbps, 1, ppix2, progress,
                             static_cast<int>(host.ExporterID()), kGoodDeadline, out, false);
    encoder.WithConstantQuality(quality);
    encoder.Initialize();
    encoder.RenderVideo(utility, 0, t.duration, 0.0f);
  }
  return host.Record().faults.empty() ? 0 : 1;
}

int EncodeAudio(const std::string& in, const std::string& out, int bitrate) {
  exporthost::Host host;
  host.SetSource(std::make_unique<exporthost::FileSource>("", in));
  const auto& t = host.GetTimeline();
  auto* audio = host.GetSuite<PrSDKSequenceAudioSuite>(kPrSDKSequenceAudioSuite,
                                                       kPrSDKSequenceAudioSuiteVersion);
  auto* progress = host.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                                           kPrSDKExportProgressSuiteVersion);
  {
    pndw::OggOpusEncoder encoder(out, t.channelType, audio, progress, host.ExporterID(), 0,
                                 t.duration, kTicksPerSecond,
                                 exporthost::TicksPerFrame(30000, 1001), 30000, 1001);
    if (bitrate > 0) encoder.WithOpusBitrate(bitrate);
    encoder.RenderAudio(1.0f);
  }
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
