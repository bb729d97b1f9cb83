// The Opus encoder driven by the stand-in editor's audio renderer and
// progress suite: packets, pages, progress with pause and cancel, failures,
// and what a decoder hears.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <opus/opus_multistream.h>
#include <opusfile.h>

#include "MediaRead.h"
#include "OggOpusEncoder.h"
#include "UserCancelException.h"
#include "exporthost/Host.h"

namespace {

namespace fs = std::filesystem;
using encoding_test::ReadOggPages;
using exporthost::kTicksPerSecond;

// Ticks for one sample at 48 kHz. Tests multiply a sample count by it to get a range length for
// Make.
constexpr PrTime kTicksPerSample = kTicksPerSecond / 48000;

// Holds one test host, the sequence-audio and export-progress suites taken from it, and a fresh
// directory for the output file. Tests may change num_, den_ or the host's script before calling
// Make.
class AudioEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = encoding_test::MakeTestDir("opusencoder");
    path_ = (dir_ / "clip.audio").string();
    // Both suites are released again in TearDown. If either is missing, the ASSERT ends the test
    // before anything else runs.
    audio_ = host_.GetSuite<PrSDKSequenceAudioSuite>(kPrSDKSequenceAudioSuite,
                                                     kPrSDKSequenceAudioSuiteVersion);
    progress_ = host_.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                                         kPrSDKExportProgressSuiteVersion);
    ASSERT_TRUE(audio_ && progress_);
  }
  void TearDown() override {
    host_.ReleaseSuite(kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion);
    host_.ReleaseSuite(kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
    // Removing the directory deletes the encoded file with it.
    fs::remove_all(dir_);
  }

  std::unique_ptr<pndw::OggOpusEncoder> Make(PrTime range, PrAudioChannelType type =
                                                                kPrAudioChannelType_Stereo) {
    // The range starts at 0 and ends at range. So 10 * kTicksPerSecond gives 480000 samples, and
    // ticks per frame come from the fixture's rate.
    return std::make_unique<pndw::OggOpusEncoder>(
        path_, type, audio_, progress_, host_.ExporterID(), 0, range, kTicksPerSecond,
        exporthost::TicksPerFrame(num_, den_), num_, den_);
  }

  // Renders and destroys the encoder; what the render throws is rethrown
  // after the encoder is gone, as the export road does.
  void RenderAll(std::unique_ptr<pndw::OggOpusEncoder> encoder) {
    // Keeping the exception and resetting the encoder first means every later check sees the file
    // and the live-renderer count after destruction.
    std::exception_ptr failure;
    try {
      encoder->RenderAudio(1.0f);
    } catch (...) {
      failure = std::current_exception();
    }
    encoder.reset();
    if (failure) std::rethrow_exception(failure);
  }

  exporthost::Host host_;
  const PrSDKSequenceAudioSuite* audio_ = nullptr;
  const PrSDKExportProgressSuite* progress_ = nullptr;
  // The default rate is 30000/1001, and a one-frame blip at this rate gives 960-sample packets.
  int64_t num_ = 30000, den_ = 1001;
  fs::path dir_;
  std::string path_;
};

// 10 s is 480000 samples, which makes 500 packets of 960. One progress report comes after every
// 100 packets.
TEST_F(AudioEncoder, TenSecondsAt2997In500PacketsWithProgressEvery100) {
  auto encoder = Make(10 * kTicksPerSecond);
  EXPECT_EQ(encoder->TotalSamples(), 480000);
  EXPECT_EQ(encoder->PacketSize(), 960u);
  RenderAll(std::move(encoder));

  const auto& record = host_.Record();
  EXPECT_EQ(record.captions, std::vector<std::string>{"Rendering Audio"});
  ASSERT_EQ(record.audioCalls.size(), 500u);
  for (const auto& call : record.audioCalls) EXPECT_EQ(call.sampleCount, 960u);
  ASSERT_EQ(record.progress.size(), 5u);
  // Report i is (i + 1) / 5, so the values are 0.2, 0.4, 0.6, 0.8 and 1.0.
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(record.progress[i], 0.2f * (i + 1), 1e-6);
  EXPECT_EQ(record.renderersMade, 1u);
  // The one renderer that was made has been disposed by the time the encoder is gone.
  EXPECT_EQ(host_.LiveAudioRenderers(), 0u);
  EXPECT_TRUE(record.faults.empty());

  const auto pages = ReadOggPages(path_);
  // Two header pages plus one page for each of the 500 audio packets.
  ASSERT_EQ(pages.size(), 502u);
  // Only the final page ends the stream, and its granule 480000 equals 500 * 960.
  for (size_t i = 2; i + 1 < pages.size(); ++i) EXPECT_FALSE(pages[i].eos) << i;
  EXPECT_TRUE(pages.back().eos);
  EXPECT_EQ(pages.back().granule, 480000);
}

// The packet size as the host's renderer shapes it: its maximum blip for one
// frame (the stand-in answers one frame's samples unless scripted) and the
// frame rate. Every request to the renderer asks for exactly one packet.
TEST_F(AudioEncoder, PacketSizeFromTheHostsMaxBlipAndFrameRate) {
  // An empty blip lets the host answer one frame's samples.
  struct Case {
    int64_t num, den;
    std::optional<int32_t> blip;
    uint32_t packet;
  };
  // Packets double from 120 while twice the size stays strictly below the blip and within 2880. At
  // 30000/1001 a frame is 1601 samples, giving 960. At 25/1 a frame is 1920, and since 1920 is not
  // below 1920 the result stays 960. A blip of 500 stops at 480, and a blip of 200 stops at 120.
  const Case cases[] = {
      {30000, 1001, {}, 960}, {25, 1, {}, 960}, {60, 1, {}, 480},
      {10, 1, {}, 1920},      {30000, 1001, 500, 480}, {25, 1, 200, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den) + " blip " +
                 (c.blip ? std::to_string(*c.blip) : "of one frame"));
    // The record is cleared so each case counts only its own calls.
    host_.Record() = {};
    host_.Script().maxBlip = c.blip;
    num_ = c.num;
    den_ = c.den;
    auto encoder = Make(kTicksPerSecond);
    EXPECT_EQ(encoder->PacketSize(), c.packet);
    RenderAll(std::move(encoder));
    const auto& calls = host_.Record().audioCalls;
    // One second is 48000 samples, and only whole packets are requested. For 1601 at 29.97 with
    // packet 960, that is 50 calls, and the granule is 48000.
    EXPECT_EQ(calls.size(), 48000 / c.packet);
    for (const auto& call : calls) EXPECT_EQ(call.sampleCount, c.packet);
    EXPECT_TRUE(host_.Record().faults.empty());
    EXPECT_EQ(ReadOggPages(path_).back().granule, int64_t{48000 / c.packet * c.packet});
  }
}

// 2879 samples give two packets of 960, and 959 samples are dropped. With 0 or 500 samples no
// audio packet exists, so no page carries end-of-stream.
TEST_F(AudioEncoder, SamplesBeyondTheLastWholePacketAreDropped) {
  struct Case {
    int64_t samples;
    size_t audioPackets;
  };
  // 1000: one packet flagged last, 40 dropped. 500: shorter than a packet,
  // the file holds the two header pages and nothing else.
  for (const Case c : {Case{1000, 1}, Case{500, 0}, Case{1920, 2}, Case{2879, 2}, Case{0, 0}}) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples");
    host_.Record() = {};
    // The sample count becomes a range in ticks, which the encoder turns back into the same count.
    RenderAll(Make(c.samples * kTicksPerSample));
    EXPECT_EQ(host_.Record().audioCalls.size(), c.audioPackets);
    const auto pages = ReadOggPages(path_);
    ASSERT_EQ(pages.size(), 2 + c.audioPackets);
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].eos, c.audioPackets > 0 && i == pages.size() - 1) << "page " << i;
    }
    EXPECT_EQ(pages.back().granule, static_cast<int64_t>(960 * c.audioPackets));
  }
}

TEST_F(AudioEncoder, PauseWaitsForTheHostThenGoesOn) {
  // Answers are keyed by progress-update number. Updates 1 and 3 answer paused, the encoder waits
  // for resume each time, and then it finishes all 500 packets.
  host_.Script().progressAnswers = {{1, exResult_ExportPaused}, {3, exResult_ExportPaused}};
  RenderAll(Make(10 * kTicksPerSecond));
  EXPECT_EQ(host_.Record().resumeWaits, 2u);
  EXPECT_EQ(host_.Record().audioCalls.size(), 500u);
  EXPECT_TRUE(ReadOggPages(path_).back().eos);
}

TEST_F(AudioEncoder, FailedResumeThrows) {
  host_.Script().progressAnswers = {{1, exResult_ExportPaused}};
  host_.Script().resumeAnswer = exResult_Fail;
  // Catching UserCancelException before runtime_error keeps a cancel apart from a plain error.
  try {
    RenderAll(Make(10 * kTicksPerSecond));
    FAIL() << "no exception";
  } catch (const pndw::UserCancelException&) {
    FAIL() << "a failed wait is an error, not a cancel";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Error Waiting for plugin Resume: \n\tError Code: -1"
              "\n\tThis is an internal error, contact support");
  }
  // Rendering stops at progress update 1, which comes after the first 100 packets.
  EXPECT_EQ(host_.Record().audioCalls.size(), 100u);
}

TEST_F(AudioEncoder, CancelsAndRendererErrorsEndTheRender) {
  struct Case {
    const char* name;
    std::map<uint32_t, prResult> progress, audio;
    bool cancel;
    std::string text;
    size_t audioCalls;
  };
  // Progress update n comes after 100 * n packets, so a cancel at update 2 leaves 200 audio calls.
  // A non-success answer such as Fail at update 1 also counts as a cancel. Audio answers are keyed
  // by call number, so the third request ends the render.
  const Case cases[] = {
      {"cancel at a progress update", {{2, exResult_Cancel}}, {}, true,
       "user cancel in ogg Opus Encoder", 200},
      {"any other progress answer", {{1, exResult_Fail}}, {}, true,
       "user cancel in ogg Opus Encoder", 100},
      {"cancel while getting audio", {}, {{3, exResult_Cancel}}, true,
       "user cancel in ogg Opus Encoder, getAudio", 3},
      {"renderer error", {}, {{3, exResult_Fail}}, false,
       "Error Getting Audio from the Audio RendererThis is an internal error, contact support"
       "\n\tError Code: -1\n\tAudio Renderer ID: 1\n\tNumber of Samples In Frame: 960"
       "\n\tRaw Buffer Size: 2\n\tClip Audio: 0",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new host, so the renderer id starts at 1 and the counters start at 0. The
    // fixture's suite pointers are overwritten with this host's.
    exporthost::Host host;  // fresh renderer ids and call counters
    audio_ = host.GetSuite<PrSDKSequenceAudioSuite>(kPrSDKSequenceAudioSuite,
                                                    kPrSDKSequenceAudioSuiteVersion);
    progress_ = host.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite,
                                                        kPrSDKExportProgressSuiteVersion);
    host.Script().progressAnswers = c.progress;
    host.Script().audioAnswers = c.audio;
    bool cancelled = false;
    std::string text;
    try {
      auto encoder = std::make_unique<pndw::OggOpusEncoder>(
          path_, kPrAudioChannelType_Stereo, audio_, progress_, host.ExporterID(), 0,
          10 * kTicksPerSecond, kTicksPerSecond, exporthost::TicksPerFrame(num_, den_), num_,
          den_);
      RenderAll(std::move(encoder));
    } catch (const pndw::UserCancelException& e) {
      cancelled = true;
      text = e.what();
    } catch (const std::runtime_error& e) {
      text = e.what();
    }
    EXPECT_EQ(cancelled, c.cancel);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(host.Record().audioCalls.size(), c.audioCalls);
    EXPECT_EQ(host.LiveAudioRenderers(), 0u);
    // The packets written before the stop are in a readable file.
    const auto pages = ReadOggPages(path_);
    EXPECT_GE(pages.size(), 2u);
    // A stopped render leaves its headers and packets on disk, but no end-of-stream page.
    EXPECT_FALSE(pages.back().eos);
    host.ReleaseSuite(kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion);
    host.ReleaseSuite(kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
  }
  // Creating the local hosts may have changed which host is current. host_ is made current again
  // before TearDown releases its suites.
  host_.MakeCurrent();
}

TEST_F(AudioEncoder, ConstructorFailuresLeaveNoRendererBehind) {
  const std::string id = std::to_string(host_.ExporterID());
  struct Case {
    const char* name;
    prResult make, blip;
    std::string text;
    uint32_t made;
  };
  // A refused renderer means none was made. A refused max blip comes after one renderer was made,
  // and that renderer is disposed, so no live renderer is left either way. 8475667200 is the ticks
  // per frame at 30000/1001.
  const Case cases[] = {
      {"renderer refused", exResult_Fail, exResult_Success,
       "Error Creating Audio Renderer:This is an internal error, contact support"
       "\n\tError Code: -1\n\tExport Id: " + id +
           "\n\tStart Time: 0\n\tAudio Channel Type: 2\n\tSample Type: 6\n\tSample Rate: 48000"
           "\n\tAudio Renderer ID: 0",
       0},
      {"max blip refused", exResult_Success, exResult_Fail,
       "Error Getting Max Blip:This is an internal error, contact support"
       "\n\tError Code: -1\n\taudioRenderID: 1\n\tTicks Per Frame: 8475667200"
       "\n\tNot really Max Blip: 0",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Script().makeRendererAnswer = c.make;
    host_.Script().maxBlipAnswer = c.blip;
    try {
      Make(10 * kTicksPerSecond);
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    EXPECT_EQ(host_.Record().renderersMade, c.made);
    EXPECT_EQ(host_.LiveAudioRenderers(), 0u);
    // The file was opened before the renderer: it holds the two headers.
    EXPECT_EQ(ReadOggPages(path_).size(), 2u);
  }
}

// The identification header in the written file carries the layout and, as
// pre-skip, the lookahead libopus itself reports for that layout.
TEST_F(AudioEncoder, IdentificationHeaderCarriesLayoutAndLibopusLookahead) {
  // The 5.1 layout uses mapping family 1 with four streams, two of them coupled, and lists its
  // mapping table after the family byte.
  struct Case {
    PrAudioChannelType type;
    int channels, streams, coupled;
    std::vector<unsigned char> tail;  // family and, for family 1, the mapping table
  };
  const Case cases[] = {
      {kPrAudioChannelType_Mono, 1, 1, 0, {0}},
      {kPrAudioChannelType_Stereo, 2, 1, 1, {0}},
      {kPrAudioChannelType_51, 6, 4, 2, {1, 4, 2, 0, 4, 1, 2, 3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("channel type " + std::to_string(c.type));
    const unsigned char mapping[6] = {0, 4, 1, 2, 3, 5};
    const unsigned char identity[2] = {0, 1};
    int error = 0;
    // A reference libopus encoder with the same layout reports the lookahead, and the file's
    // pre-skip must equal it.
    OpusMSEncoder* reference = opus_multistream_encoder_create(
        48000, c.channels, c.streams, c.coupled, c.channels == 6 ? mapping : identity,
        OPUS_APPLICATION_AUDIO, &error);
    ASSERT_NE(reference, nullptr);
    opus_int32 lookahead = 0;
    opus_multistream_encoder_ctl(reference, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_multistream_encoder_destroy(reference);

    // A tenth of a second is 4800 samples, which makes five packets of 960 at the default rate.
    RenderAll(Make(kTicksPerSecond / 10, c.type));
    const auto pages = ReadOggPages(path_);
    ASSERT_GE(pages.size(), 3u);
    // The pre-skip is written low byte first, followed by the fixed bytes as listed and then the
    // layout tail.
    std::vector<unsigned char> expected = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1,
                                           static_cast<unsigned char>(c.channels),
                                           static_cast<unsigned char>(lookahead & 0xFF),
                                           static_cast<unsigned char>(lookahead >> 8),
                                           0x80, 0xBB, 0, 0, 0, 0};
    for (const unsigned char b : c.tail) expected.push_back(b);
    EXPECT_EQ(pages[0].packets.at(0), expected);
    // Five packets of 960 from 4800 samples, granules without the pre-skip.
    EXPECT_EQ(pages.size(), 2u + 5u);
    EXPECT_EQ(pages.back().granule, 4800);
  }
}

// The fixed bitrate decides the size of the packets: 64 kbit/s over four
// seconds of the sample tone is about 32000 bytes of audio.
TEST_F(AudioEncoder, FixedBitrateShapesThePackets) {
  // measured is bytes * 8 / 4 s over the audio pages from page 2 on, each holding one packet. It
  // must lie within 20% of the requested rate.
  for (const int bitrate : {16000, 64000, 128000}) {
    SCOPED_TRACE(std::to_string(bitrate) + " bit/s");
    auto encoder = Make(4 * kTicksPerSecond);
    // The bitrate is set after construction and before rendering.
    encoder->WithOpusBitrate(bitrate);
    RenderAll(std::move(encoder));
    size_t bytes = 0;
    const auto pages = ReadOggPages(path_);
    for (size_t i = 2; i < pages.size(); ++i) bytes += pages[i].packets.at(0).size();
    const double measured = bytes * 8.0 / 4.0;
    EXPECT_NEAR(measured / bitrate, 1.0, 0.2);
  }
}

// The energy of `x` at `frequency` Hz (48 kHz), per sample.
double ToneEnergy(const std::vector<float>& x, double frequency) {
  // Correlating with cosine and sine and then dividing by N² gives (A/2)² for a sine of amplitude
  // A at that frequency. For example, 0.25 gives 0.015625.
  double re = 0, im = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / 48000.0;
    re += x[i] * std::cos(phase);
    im += x[i] * std::sin(phase);
  }
  return (re * re + im * im) / static_cast<double>(x.size() * x.size());
}

// The sample sequence plays 440 Hz in host channel 0 and 110 Hz more in each
// further one. Decoded with opusfile, each output channel must carry the tone
// of the host channel that the layout puts there.
TEST_F(AudioEncoder, DecodedChannelsCarryTheirHostChannels) {
  struct Case {
    PrAudioChannelType type;
    std::vector<double> frequencies;  // per decoded channel
  };
  const Case cases[] = {
      {kPrAudioChannelType_Mono, {440}},
      {kPrAudioChannelType_Stereo, {440, 550}},
      // Decoded order L C R LS RS LFE from host L R LS RS C LFE; the LFE
      // channel is band-limited by the codec and left out.
      {kPrAudioChannelType_51, {440, 880, 550, 660, 770}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("channel type " + std::to_string(c.type));
    RenderAll(Make(2 * kTicksPerSecond, c.type));
    int error = 0;
    OggOpusFile* file = op_open_file(path_.c_str(), &error);
    ASSERT_NE(file, nullptr) << error;
    const int channels = op_channel_count(file, -1);
    // A 5.1 layout decodes to 6 channels. Mono and stereo use their type value as the channel
    // count.
    ASSERT_EQ(channels, c.type == kPrAudioChannelType_51 ? 6 : static_cast<int>(c.type));
    std::vector<std::vector<float>> decoded(channels);
    // 5760 samples per channel is 120 ms, the longest Opus packet. op_read_float returns samples
    // per channel, interleaved.
    std::vector<float> pcm(5760 * channels);
    for (int n; (n = op_read_float(file, pcm.data(), static_cast<int>(pcm.size()), nullptr)) > 0;) {
      for (int i = 0; i < n; ++i) {
        for (int ch = 0; ch < channels; ++ch) decoded[ch].push_back(pcm[i * channels + ch]);
      }
    }
    op_free(file);
    for (size_t ch = 0; ch < c.frequencies.size(); ++ch) {
      SCOPED_TRACE("decoded channel " + std::to_string(ch));
      // Samples 24000 to 72000 are the middle second of the two, which keeps the start and end of
      // the stream out of the measurement.
      const std::vector<float> middle(decoded[ch].begin() + 24000, decoded[ch].begin() + 72000);
      const double wanted = ToneEnergy(middle, c.frequencies[ch]);
      EXPECT_GT(wanted, 0.01);  // a 0.25 sine gives (0.25 / 2)^2
      for (const double other : {440.0, 550.0, 660.0, 770.0, 880.0}) {
        if (other != c.frequencies[ch]) {
          // Every other test tone must carry less than 1% of the wanted tone's energy.
          EXPECT_LT(ToneEnergy(middle, other), wanted / 100);
        }
      }
    }
  }
}

}  // namespace
