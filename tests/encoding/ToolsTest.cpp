// Files written by the encoders through the stand-in editor, checked with
// decoders no one here wrote: vpxdec and ffprobe for the IVF video, ffprobe,
// opusinfo and opusdec for the Ogg Opus audio.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "MediaRead.h"
#include "OggOpusEncoder.h"
#include "UserCancelException.h"
#include "VPXEncoder.h"
#include "exporthost/Host.h"

namespace {

namespace fs = std::filesystem;
using exporthost::kTicksPerSecond;

struct ToolRun {
  int status;
  std::string output;  // standard output and standard error together
};

ToolRun RunTool(const std::string& command) {
  ToolRun run{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

class EncodedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"vpxdec", "ffprobe", "opusinfo", "opusdec"}) {
      ASSERT_EQ(RunTool(std::string("command -v ") + tool).status, 0)
          << tool << " is missing (scripts/setup.sh installs it)";
    }
    dir_ = encoding_test::MakeTestDir("encodedfiles");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The sample sequence (moving square with still stretches, a tone per
  // channel) of the given size, rate, length and channel layout.
  void UseSample(const std::string& timeline) {
    host_.SetSource(
        std::make_unique<exporthost::SampleSource>(exporthost::ParseTimeline(timeline)));
  }

  template <class Suite>
  const Suite* SuiteOf(const char* name, int32_t version) {
    const Suite* suite = host_.GetSuite<Suite>(name, version);
    acquired_.emplace_back(name, version);
    return suite;
  }

  exporthost::Host host_;
  fs::path dir_;
  std::vector<std::pair<const char*, int32_t>> acquired_;

  ~EncodedFiles() override {
    for (const auto& [name, version] : acquired_) host_.ReleaseSuite(name, version);
  }
};

struct VideoCase {
  const char* name;
  unsigned passes;
  int mode;  // 0 VBR, 1 Q, 2 CBR, 3 CQ
  bool allKeyFrames;
  const char* timeline;
  uint32_t stopAtFrame;  // 0: the loop runs to the end
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class EncodedVideo : public EncodedFiles, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(EncodedVideo, VpxdecDecodesEveryFrameTheHeaderCounts) {
  const VideoCase c = GetParam();
  UseSample(c.timeline);
  const auto& t = host_.GetTimeline();
  if (c.stopAtFrame != 0) {
    host_.Script().loopEnd =
        exporthost::HostScript::LoopEnd{c.passes - 1, c.stopAtFrame, exResult_Cancel};
  }
  int64_t num = 0, den = 0;
  for (const auto& [n, d] : {std::pair{30000, 1001}, {25, 1}, {60, 1}, {24000, 1001}}) {
    if (exporthost::TicksPerFrame(n, d) == t.ticksPerFrame) num = n, den = d;
  }
  ASSERT_NE(num, 0);
  const std::string path = (dir_ / "clip.video").string();
  {
    pndw::VPXEncoder encoder(
        t.width, t.height, num, den, 1000, c.passes,
        SuiteOf<PrSDKPPix2Suite>(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion),
        SuiteOf<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                          kPrSDKExportProgressSuiteVersion),
        static_cast<int>(host_.ExporterID()), 1000000, path, c.allKeyFrames);
    if (c.passes > 1) encoder.WithVBRPass();
    switch (c.mode) {
      case 0: encoder.WithVariableBitRate(); break;
      case 1: encoder.WithConstantQuality(90); break;
      case 2: encoder.WithConstantBitRate(); break;
      default: encoder.WithConstrainedQuality(60); break;
    }
    encoder.Initialize();
    auto render = [&] {
      encoder.RenderVideo(SuiteOf<PrSDKExporterUtilitySuite>(kPrSDKExporterUtilitySuite,
                                                             kPrSDKExporterUtilitySuiteVersion),
                          0, t.duration, 0.0f);
    };
    // A cancelled render ends the export; the frames written so far are a
    // valid file all the same (the export road then removes it).
    if (c.stopAtFrame != 0) {
      EXPECT_THROW(render(), pndw::UserCancelException);
    } else {
      render();
    }
  }
  const auto ivf = encoding_test::ReadIvf(path);
  ASSERT_FALSE(ivf.truncated);
  ASSERT_GT(ivf.headerCount, 0u);
  EXPECT_EQ(ivf.frames.size(), ivf.headerCount);
  if (c.stopAtFrame != 0) {
    EXPECT_LE(ivf.headerCount, c.stopAtFrame);
  }

  const ToolRun md5 = RunTool("vpxdec --md5 --summary " + Quote(path));
  EXPECT_EQ(md5.status, 0) << md5.output;
  // One line "<md5 of every decoded frame>  -", one "N decoded frames/N showed
  // frames in ...", in either order (standard output and standard error).
  bool digestSeen = false;
  for (size_t at = 0; at < md5.output.size();) {
    const size_t end = md5.output.find('\n', at);
    const std::string line = md5.output.substr(at, end - at);
    digestSeen |= line.size() == 35 && line.substr(32) == "  -" &&
                  line.find_first_not_of("0123456789abcdef") == 32;
    at = end == std::string::npos ? md5.output.size() : end + 1;
  }
  EXPECT_TRUE(digestSeen) << md5.output;
  unsigned long decoded = 0, shown = 0;
  const size_t summary = md5.output.find(" decoded frames/");
  ASSERT_NE(summary, std::string::npos) << md5.output;
  const size_t lineStart = md5.output.rfind('\n', summary);
  const size_t start = lineStart == std::string::npos ? 0 : lineStart + 1;
  ASSERT_EQ(std::sscanf(md5.output.c_str() + start, "%lu decoded frames/%lu showed", &decoded,
                        &shown),
            2)
      << md5.output;
  EXPECT_EQ(decoded, ivf.headerCount);
  EXPECT_EQ(shown, ivf.headerCount);

  const ToolRun probe = RunTool("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                            Quote(path));
  EXPECT_EQ(probe.status, 0) << probe.output;
  EXPECT_EQ(probe.output, "vp8," + std::to_string(t.width) + "," + std::to_string(t.height) +
                              "," + std::to_string(ivf.headerCount) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EncodedVideo,
    ::testing::Values(VideoCase{"Q", 1, 1, false, "320x240@30000/1001:3", 0},
                      VideoCase{"VBR", 1, 0, false, "320x240@25/1:2", 0},
                      VideoCase{"VBR2Pass", 2, 0, false, "176x144@30000/1001:2", 0},
                      VideoCase{"CBR", 1, 2, false, "160x90@60/1:2", 0},
                      VideoCase{"CQAllKeyFrames", 1, 3, true, "161x91@24000/1001:2", 0},
                      VideoCase{"CancelledHalfWay", 1, 1, false, "320x240@30000/1001:3", 45},
                      VideoCase{"CancelledInPass2", 2, 0, false, "176x144@25/1:2", 25}),
    [](const auto& info) { return std::string(info.param.name); });

struct AudioCase {
  const char* name;
  PrAudioChannelType type;
  int channels;
  int bitrate;  // 0: libopus chooses
  // The tone each channel of opusdec's WAV file carries, in the order WAV
  // files keep channels; 0 for the LFE channel, which the codec band-limits.
  std::vector<double> frequencies;
};

// How closely `decoded` follows a tone of `frequency` Hz at the sample
// sequence's level (0.25, its phase 0 at the sequence's first sample and
// again every two seconds), sample for sample from the first: the
// normalized correlation, and the level as a share of the tone's.
struct ToneMatch {
  double correlation = 0.0;
  double level = 0.0;
};

ToneMatch MatchTone(const std::vector<float>& decoded, double frequency) {
  double product = 0.0, decodedEnergy = 0.0, toneEnergy = 0.0;
  for (size_t i = 0; i < decoded.size(); ++i) {
    const double t = static_cast<double>(i % 96000) / 48000.0;
    const double tone = 0.25 * std::sin(2.0 * std::numbers::pi * frequency * t);
    product += decoded[i] * tone;
    decodedEnergy += static_cast<double>(decoded[i]) * decoded[i];
    toneEnergy += tone * tone;
  }
  if (decodedEnergy == 0.0 || toneEnergy == 0.0) return {};
  return {product / std::sqrt(decodedEnergy * toneEnergy), std::sqrt(decodedEnergy / toneEnergy)};
}

void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }

class EncodedAudio : public EncodedFiles, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(EncodedAudio, OpusToolsAndFfprobeReadTheStream) {
  const AudioCase c = GetParam();
  UseSample("320x240@30000/1001:3");
  const std::string path = (dir_ / "clip.audio").string();
  {
    pndw::OggOpusEncoder encoder(
        path, c.type,
        SuiteOf<PrSDKSequenceAudioSuite>(kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion),
        SuiteOf<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                          kPrSDKExportProgressSuiteVersion),
        host_.ExporterID(), 0, 3 * kTicksPerSecond, kTicksPerSecond,
        exporthost::TicksPerFrame(30000, 1001), 30000, 1001);
    if (c.bitrate != 0) encoder.WithOpusBitrate(c.bitrate);
    encoder.RenderAudio(1.0f);
  }

  const ToolRun probe = RunTool("ffprobe -v error -select_streams a:0 -show_entries "
                            "stream=codec_name,sample_rate,channels -of csv=p=0 " + Quote(path));
  EXPECT_EQ(probe.status, 0) << probe.output;
  EXPECT_EQ(probe.output, "opus,48000," + std::to_string(c.channels) + "\n");

  const ToolRun info = RunTool("opusinfo " + Quote(path));
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_EQ(info.output.find("ERROR"), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Channels: " + std::to_string(c.channels)), std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("Packet duration:   20.0ms (max),   20.0ms (avg),   20.0ms (min)"),
            std::string::npos)
      << info.output;
  if (c.channels == 6) {
    EXPECT_NE(info.output.find("Streams: 4, Coupled: 2"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Channel Mapping Family: 1 Map: [0, 4, 1, 2, 3, 5]"),
              std::string::npos)
        << info.output;
  }
  if (c.bitrate != 0) {
    const std::string label = "w/o overhead: ";
    const size_t at = info.output.find(label);
    ASSERT_NE(at, std::string::npos) << info.output;
    const double kbps = std::strtod(info.output.c_str() + at + label.size(), nullptr);
    EXPECT_NEAR(kbps, c.bitrate / 1000.0, c.bitrate / 1000.0 * 0.2);
  }

  // What opusdec hears is the sequence's three seconds: in each channel the
  // tone of the host channel the layout puts there, at its level, in step
  // with the sequence from its first sample.
  const std::string wav = (dir_ / "decoded.wav").string();
  const ToolRun decoded = RunTool("opusdec --quiet " + Quote(path) + " " + Quote(wav));
  EXPECT_EQ(decoded.status, 0) << decoded.output;
  const encoding_test::WavFile heard = encoding_test::ReadWav(wav);
  ASSERT_EQ(heard.channels, c.channels);
  EXPECT_EQ(heard.rate, 48000u);
  ASSERT_EQ(c.frequencies.size(), static_cast<size_t>(c.channels));
  for (int ch = 0; ch < c.channels; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    // Three seconds less libopus's look-ahead, which the stream does not
    // flush: short by less than one packet.
    EXPECT_LE(heard.samples[ch].size(), 3u * 48000u);
    EXPECT_GT(heard.samples[ch].size(), 3u * 48000u - 960u);
    if (c.frequencies[ch] == 0.0) continue;
    const ToneMatch match = MatchTone(heard.samples[ch], c.frequencies[ch]);
    EXPECT_GT(match.correlation, 0.95) << c.frequencies[ch] << " Hz";
    EXPECT_NEAR(match.level, 1.0, 0.1) << c.frequencies[ch] << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EncodedAudio,
    ::testing::Values(AudioCase{"Mono", kPrAudioChannelType_Mono, 1, 0, {440}},
                      AudioCase{"Stereo", kPrAudioChannelType_Stereo, 2, 0, {440, 550}},
                      AudioCase{"Stereo64k", kPrAudioChannelType_Stereo, 2, 64000, {440, 550}},
                      // Host order L R LS RS C LFE; WAV order L R C LFE LS RS.
                      AudioCase{"Surround51", kPrAudioChannelType_51, 6, 0,
                                {440, 550, 880, 0, 660, 770}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
