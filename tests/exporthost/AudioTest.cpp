// The sequence audio suite: renderers, maximum blip, planar float packets.
#include "exporthost/Host.h"
#include "exporthost/MediaFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>

using namespace exporthost;

namespace {

class AudioTest : public ::testing::Test {
protected:
    // Builds a synthetic timeline with the given channel layout, converts seconds to ticks, and
    // installs it as the host's source. Renderers made afterwards read from this source.
    void Use(PrAudioChannelType channels, double seconds)
    {
        Timeline t;
        t.channelType = channels;
        t.duration = static_cast<PrTime>(seconds * kTicksPerSecond);
        host.SetSource(std::make_unique<SampleSource>(t));
    }
    // The renderer always produces 32-bit float at 48000 Hz. EXPECT is used instead of ASSERT so a
    // failure still returns, with rid left at 0.
    uint32_t Make(PrAudioChannelType type, PrTime start = 0)
    {
        uint32_t rid = 0;
        EXPECT_EQ(audio->MakeAudioRenderer(host.ExporterID(), start, type, kPrAudioSampleType_32BitFloat, 48000.0f, &rid),
                  exResult_Success);
        return rid;
    }
    // Renders `count` samples of `channels` planar channels.
    std::vector<std::vector<float>> Get(uint32_t rid, int channels, uint32_t count, prResult expect = exResult_Success)
    {
        // Every sample is prefilled with 99, which the tones never reach because their peak is
        // 0.25. Any sample the renderer leaves untouched therefore shows up.
        std::vector<std::vector<float>> planes(channels, std::vector<float>(count, 99.0f));
        std::vector<float*> p;
        for (auto& c : planes)
            p.push_back(c.data());
        EXPECT_EQ(audio->GetAudio(rid, count, p.data(), 0), expect);
        return planes;
    }

    Host host;
    // The sequence audio suite is fetched once per fixture, at version 1.
    const PrSDKSequenceAudioSuite* audio = host.GetSuite<PrSDKSequenceAudioSuite>(kPrSDKSequenceAudioSuite, 1);
};

// Counts sign changes between neighbouring samples. A sample of exactly zero counts as
// non-negative.
int ZeroCrossings(const std::vector<float>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

}  // namespace

TEST_F(AudioTest, EachChannelOfEachLayoutCarriesItsOwnTone)
{
    struct Case {
        PrAudioChannelType type;
        int channels;
    };
    for (const Case c : {Case{kPrAudioChannelType_Mono, 1}, Case{kPrAudioChannelType_Stereo, 2}, Case{kPrAudioChannelType_51, 6}}) {
        Use(c.type, 2.0);
        const uint32_t rid = Make(c.type);
        const auto planes = Get(rid, c.channels, 48000);  // one second
        for (int ch = 0; ch < c.channels; ++ch) {
            // Channel ch carries a tone of 440 + 110*ch Hz. Over one second, mono gives 880
            // crossings and channel 5 of 5.1 gives 2*990 = 1980. The tolerance of 2 covers a
            // partial cycle at either end.
            const int expected = 2 * (440 + 110 * ch);  // two crossings per cycle
            EXPECT_NEAR(ZeroCrossings(planes[ch]), expected, 2) << "type " << c.type << " channel " << ch;
            float peak = 0;
            for (float s : planes[ch])
                peak = std::max(peak, std::fabs(s));
            EXPECT_NEAR(peak, 0.25f, 0.01f);
        }
        // Each renderer is released in the same round, so renderers do not pile up across layouts.
        EXPECT_EQ(audio->ReleaseAudioRenderer(host.ExporterID(), rid), exResult_Success);
    }
}

TEST_F(AudioTest, PacketsFollowOnFromTheStartTimeAndEndInSilence)
{
    // Make without a start time begins at tick 0.
    Use(kPrAudioChannelType_Stereo, 0.1);  // 4800 samples
    const uint32_t whole = Make(kPrAudioChannelType_Stereo);
    const uint32_t pieces = Make(kPrAudioChannelType_Stereo);
    // kTicksPerSecond / 20 is 0.05 s, which is 2400 samples at 48000 Hz.
    const uint32_t late = Make(kPrAudioChannelType_Stereo, kTicksPerSecond / 20);  // from sample 2400
    // Asking for 6000 samples requests 1200 past the 4800 that exist.
    const auto all = Get(whole, 2, 6000);
    const auto first = Get(pieces, 2, 2400);
    // The second call continues where the first ended, so it must equal whole from sample 2400.
    const auto second = Get(pieces, 2, 2400);
    const auto fromLate = Get(late, 2, 100);
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(std::equal(first[c].begin(), first[c].end(), all[c].begin()));
        EXPECT_TRUE(std::equal(second[c].begin(), second[c].end(), all[c].begin() + 2400));
        EXPECT_TRUE(std::equal(fromLate[c].begin(), fromLate[c].end(), all[c].begin() + 2400));
        for (size_t i = 4800; i < 6000; ++i)
            ASSERT_EQ(all[c][i], 0.0f) << i;
    }
    // The four GetAudio calls are recorded in order. Index 1 is the first of the two 2400-sample
    // calls.
    EXPECT_EQ(host.Record().audioCalls.size(), 4u);
    EXPECT_EQ(host.Record().audioCalls[1].sampleCount, 2400u);
}

TEST_F(AudioTest, MaxBlipIsOneFrameOfSamplesRoundedUpOrScripted)
{
    const uint32_t rid = Make(kPrAudioChannelType_Stereo);
    struct Case {
        int64_t num, den;
        int32_t blip;
    };
    // A frame every 1000 s or every 100000 s (more samples than the answer
    // holds) is still answered.
    for (const Case c : {Case{30000, 1001, 1602}, Case{25, 1, 1920}, Case{60, 1, 800}, Case{10, 1, 4800},
                         Case{1, 1000, 48'000'000}, Case{1, 100'000, INT32_MAX}}) {
        int32_t blip = 0;
        ASSERT_EQ(audio->GetMaxBlip(rid, TicksPerFrame(c.num, c.den), &blip), exResult_Success);
        EXPECT_EQ(blip, c.blip) << c.num << "/" << c.den;
    }
    int32_t blip = 0;
    // A frame length of zero ticks is refused.
    EXPECT_EQ(audio->GetMaxBlip(rid, 0, &blip), exResult_InvalidArgument);
    // rid + 7 was never issued as a renderer id.
    EXPECT_EQ(audio->GetMaxBlip(rid + 7, TicksPerFrame(25, 1), &blip), exResult_InvalidArgument);
    // A scripted maxBlip replaces the computed count. maxBlipAnswer then replaces the result code
    // that is returned.
    host.Script().maxBlip = 300;
    audio->GetMaxBlip(rid, TicksPerFrame(25, 1), &blip);
    EXPECT_EQ(blip, 300);
    host.Script().maxBlipAnswer = -5;
    EXPECT_EQ(audio->GetMaxBlip(rid, TicksPerFrame(25, 1), &blip), -5);
}

TEST_F(AudioTest, ScriptedAnswersAndRendererBookkeeping)
{
    Use(kPrAudioChannelType_Stereo, 1.0);
    // audioAnswers is keyed by GetAudio call number starting at 1. The second and third calls
    // below answer Cancel and -77 in place of rendering, and the fourth renders normally again.
    host.Script().audioAnswers[2] = exResult_Cancel;
    host.Script().audioAnswers[3] = -77;
    const uint32_t rid = Make(kPrAudioChannelType_Stereo);
    Get(rid, 2, 10);
    const auto cancelled = Get(rid, 2, 10, exResult_Cancel);
    EXPECT_EQ(cancelled[0][0], 99.0f);  // nothing rendered on a scripted answer
    Get(rid, 2, 10, -77);
    Get(rid, 2, 10);
    // After a cancel request, the next GetAudio answers Cancel.
    host.RequestCancel();
    Get(rid, 2, 10, exResult_Cancel);

    EXPECT_EQ(audio->ReleaseAudioRenderer(host.ExporterID(), rid), exResult_Success);
    // Releasing the same id a second time is refused.
    EXPECT_EQ(audio->ReleaseAudioRenderer(host.ExporterID(), rid), exResult_InvalidArgument);
    EXPECT_EQ(host.Record().renderersMade, 1u);
    EXPECT_EQ(host.Record().renderersReleased, 1u);
    EXPECT_EQ(host.LiveAudioRenderers(), 0u);

    uint32_t out = 0;
    struct Refused {
        PrAudioChannelType type;
        PrAudioSampleType sample;
        float rate;
    };
    // Each refused case changes one value from the accepted stereo (2), float (6), 48000 Hz:
    // channel type 4, sample type 4, or a rate of 44100.
    for (const Refused r : {Refused{4, 6, 48000.0f}, Refused{2, 4, 48000.0f}, Refused{2, 6, 44100.0f}})
        EXPECT_EQ(audio->MakeAudioRenderer(host.ExporterID(), 0, r.type, r.sample, r.rate, &out),
                  exResult_InvalidArgument);
    // The scripted answer is returned unchanged, and the failed call is not counted as a made
    // renderer.
    host.Script().makeRendererAnswer = -9;
    EXPECT_EQ(audio->MakeAudioRenderer(host.ExporterID(), 0, 2, 6, 48000.0f, &out), -9);
    EXPECT_EQ(host.Record().renderersMade, 1u);
}

TEST_F(AudioTest, AFileSourceIsMixedToTheRequestedLayout)
{
    // The temporary folder is named with the process id, so concurrent test runs do not share it.
    const auto dir = std::filesystem::temp_directory_path() / ("exporthost_mix_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    WavAudio six;
    six.channels = 6;
    // Each of the six channels holds a constant level for 480 samples.
    const float level[6] = {0.1f, 0.2f, 0.05f, 0.07f, 0.3f, 0.9f};  // host order L R Ls Rs C LFE
    for (float l : level)
        six.samples.emplace_back(480, l);
    const std::string path = (dir / "six.wav").string();
    WriteWav(path, six, true);
    host.SetSource(std::make_unique<FileSource>("", path));
    EXPECT_EQ(host.GetTimeline().channelType, kPrAudioChannelType_51);
    // The 480 samples per channel make one hundredth of a second.
    EXPECT_EQ(host.GetTimeline().duration, kTicksPerSecond / 100);

    const uint32_t same = Make(kPrAudioChannelType_51);
    const auto all = Get(same, 6, 4);
    for (int c = 0; c < 6; ++c)
        EXPECT_FLOAT_EQ(all[c][0], level[c]) << c;
    const uint32_t stereo = Make(kPrAudioChannelType_Stereo);
    const auto lr = Get(stereo, 2, 4);
    // Centre and surrounds fold in at -3 dB; LFE is dropped.
    EXPECT_NEAR(lr[0][0], 0.1f + 0.70710678f * (0.3f + 0.05f), 1e-5);
    // Right gets 0.2 + 0.7071*(0.3 + 0.07) ≈ 0.4616, and the left check above comes to about
    // 0.3475. LFE's 0.9 appears in neither.
    EXPECT_NEAR(lr[1][0], 0.2f + 0.70710678f * (0.3f + 0.07f), 1e-5);
    std::filesystem::remove_all(dir);
}
