// The audio encoder's building blocks that need no host: stream layouts,
// packet sizes, sample counts, interleaving and the libopus owner.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OggOpusEncoder.h"
#include "OpusEncoderMan.h"
#include "StreamInfo.h"

namespace {

using pndw::OggOpusEncoder;

TEST(StreamInfo, LayoutPerChannelType) {
  struct Case {
    PrAudioChannelType type;
    uint32_t channels, streams, coupled;
    std::array<unsigned char, 6> mapping;
  };
  const Case cases[] = {
      {kPrAudioChannelType_Mono, 1, 1, 0, {0, 0, 0, 0, 0, 0}},
      {kPrAudioChannelType_Stereo, 2, 1, 1, {0, 1, 0, 1, 0, 1}},
      {kPrAudioChannelType_51, 6, 4, 2, {0, 4, 1, 2, 3, 5}},
      {4, 2, 1, 1, {0, 1, 0, 1, 0, 1}},  // any other type is taken as stereo
      {0, 2, 1, 1, {0, 1, 0, 1, 0, 1}},
      {-7, 2, 1, 1, {0, 1, 0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("channel type " + std::to_string(c.type));
    const pndw::StreamInfo info(c.type);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.streams, c.streams);
    EXPECT_EQ(info.coupledStreams, c.coupled);
    EXPECT_EQ(info.mapping, c.mapping);
  }
}

TEST(OggOpusEncoderPacketSize, FollowsFrameRateAndMaxBlip) {
  struct Case {
    int64_t num, den;
    int32_t maxBlip;
    uint32_t expected;
  };
  const Case cases[] = {
      {30000, 1001, 48000, 960},  // 1601 samples per frame
      {25, 1, 48000, 960},        // 1920 per frame: 1920 is not below it
      {60, 1, 48000, 480},        // 800 per frame
      {10, 1, 48000, 1920},       // 4800 per frame, capped by the 2880 limit
      {24000, 1001, 48000, 1920},  // 2002 per frame
      {30000, 1001, 500, 480},    // a small blip limits the doubling
      {30000, 1001, 480, 240},    // twice must be strictly below the blip
      {30000, 1001, 100, 120},    // never below the 2.5 ms start
      {30000, 1001, 0, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den) + " blip " +
                 std::to_string(c.maxBlip));
    EXPECT_EQ(OggOpusEncoder::PacketSizeFor(c.maxBlip, c.num, c.den), c.expected);
  }
}

TEST(OggOpusEncoderSamples, RangeInTicksToSamplesWithoutOverflow) {
  constexpr int64_t kTps = 254016000000LL;  // the editor's tick rate
  struct Case {
    int64_t start, end;
    int64_t expected;
  };
  const Case cases[] = {
      {0, 10 * kTps, 480000},
      {5 * kTps, 15 * kTps, 480000},          // only the length counts
      {0, kTps / 48000 * 1000, 1000},         // exactly 1000 samples
      {0, kTps / 48000 * 1000 - 1, 999},      // truncated, not rounded
      {0, 3 * 3600 * kTps, 3LL * 3600 * 48000},  // 48000 x range exceeds 2^63 here
      {0, 3 * 3600 * kTps + kTps / 2, 3LL * 3600 * 48000 + 24000},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.end - c.start) + " ticks");
    EXPECT_EQ(OggOpusEncoder::SamplesInRange(c.start, c.end, kTps), c.expected);
  }
}

TEST(OggOpusEncoderInterlace, ReordersPerChannelCount) {
  constexpr uint32_t kSamples = 3;
  std::vector<std::vector<float>> planar(6, std::vector<float>(kSamples));
  std::vector<float*> pointers;
  for (int ch = 0; ch < 6; ++ch) {
    for (uint32_t i = 0; i < kSamples; ++i) planar[ch][i] = static_cast<float>(10 * ch + i);
    pointers.push_back(planar[ch].data());
  }
  struct Case {
    uint32_t channels;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {1, {0, 1, 2}},
      {2, {0, 10, 1, 11, 2, 12}},
      // Host L R LS RS C LFE (0..5) to L C R LS RS LFE.
      {6, {0, 40, 10, 20, 30, 50, 1, 41, 11, 21, 31, 51, 2, 42, 12, 22, 32, 52}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels");
    std::vector<float> out(c.channels * kSamples, -1.0f);
    OggOpusEncoder::InterlaceAudioSamples(c.channels, pointers.data(), out, kSamples);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(OpusEncoderMan, BitrateReachesLibopusInBitsPerSecond) {
  pndw::OpusEncoderMan encoder{pndw::StreamInfo(kPrAudioChannelType_Stereo)};
  encoder.WithBitRate(64 * 1000);
  // The multistream encoder shares the rate out among its streams when it
  // encodes; from then on the streams report it back.
  std::vector<float> silence(2 * 960);
  std::vector<unsigned char> out(2 * 960 * 8);
  encoder.EncodeFloat(silence, out, 960);
  EXPECT_EQ(encoder.GetBitRate(), 64000);
  EXPECT_GT(encoder.GetPreSkip(), 0u);
  EXPECT_LT(encoder.GetPreSkip(), 1000u);
}

TEST(OpusEncoderMan, EncodesOnePacketAndReportsFailures) {
  pndw::OpusEncoderMan encoder{pndw::StreamInfo(kPrAudioChannelType_51)};
  std::vector<float> interleaved(6 * 960);
  for (size_t i = 0; i < interleaved.size(); ++i) interleaved[i] = 0.2f * std::sin(0.01f * i);
  std::vector<unsigned char> out(6 * 960 * 8);
  EXPECT_GT(encoder.EncodeFloat(interleaved, out, 960), 0);

  // 1000 samples is no Opus frame size: libopus refuses it.
  std::vector<float> odd(6 * 1000);
  try {
    encoder.EncodeFloat(odd, out, 1000);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Error trying to encode audio.\n\tThis is an internal error, contact support"
              "\n\tError Code :-1\n\tNumber of Samples Per Channel 1000"
              "\n\tInterlaced Buffer Size: 6000\n\tOutput Buffer Size: 46080");
  }
}

}  // namespace
