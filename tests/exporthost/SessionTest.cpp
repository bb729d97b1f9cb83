// The editor's selector sequence against a small exporter plug-in loaded from
// disk: panel, validation, buttons, summary, output settings, presets, export
// and the release of everything at end instance.
#include "exporthost/Host.h"
#include "exporthost/MediaFiles.h"
#include "exporthost/PanelPrinter.h"
#include "exporthost/Plugin.h"
#include "exporthost/Utf16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace exporthost;

namespace {

// Fixture shared by the session tests. Each test gets a fresh host fed by a sample source, the
// plug-in loaded from TEST_PLUGIN_PATH, and a scratch directory of its own.
class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        // The source is 48 by 32 pixels, 25 frames a second, stereo, and 20 frames long. The
        // defaults and export checks below rely on these numbers; for example, 20 frames at 25 fps
        // is 0.8 s, or 38400 samples at 48 kHz.
        Timeline t;
        t.width = 48;
        t.height = 32;
        t.ticksPerFrame = TicksPerFrame(25, 1);
        t.channelType = kPrAudioChannelType_Stereo;
        t.duration = t.ticksPerFrame * 20;
        // Tests that need other media call SetSource again before they open a session.
        host.SetSource(std::make_unique<SampleSource>(t));
        // The name joins the process id and the test's name, so concurrent runs and different
        // tests do not write into the same directory.
        dir = std::filesystem::temp_directory_path() /
              ("exporthost_session_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    // Deletes the directory together with everything the test exported into it.
    ~SessionTest() override { std::filesystem::remove_all(dir); }

    Host host;
    // Loaded when the fixture is built, so a plug-in that cannot be loaded fails each test before
    // its body runs.
    Plugin plugin{TEST_PLUGIN_PATH};
    std::filesystem::path dir;
};

}  // namespace

// A missing file and a library without the xSDKExport entry point must both throw
// std::runtime_error. The second case is checked by its message so the two failures stay distinct.
TEST(PluginLoading, RefusesMissingFilesAndLibrariesWithoutTheEntry)
{
    EXPECT_THROW(Plugin("/nonexistent/plugin.so"), std::runtime_error);
    try {
        // Reaching the next line means the constructor accepted the library instead of throwing.
        Plugin p(TEST_NOT_A_PLUGIN_PATH);
        ADD_FAILURE() << "a library without xSDKExport was loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("exports no xSDKExport"), std::string::npos) << e.what();
    }
}

TEST_F(SessionTest, OpensWithDefaultsFromTheSourceAndReleasesEverythingAtTheEnd)
{
    {
        // Scoped, so that ending the session (which sends end instance) happens before the checks
        // that follow the block.
        Session session(host, plugin);
        // Open is expected to send exactly the four selectors listed in calls below, each answered
        // with 0.
        ASSERT_EQ(session.Open(), exResult_Success);
        EXPECT_EQ(session.Info().fileType, exFourCC('T', 'E', 'S', 'T'));
        EXPECT_NE(session.PrivateData(), nullptr);
        // The width and frame-rate defaults come from the source timeline: 48, and the tick count
        // of one frame at 25 fps.
        EXPECT_EQ(host.Params().FindParam(0, "ADBEVideoWidth")->values.value.intValue, 48);
        EXPECT_EQ(host.Params().FindParam(0, "ADBEVideoFPS")->values.value.timeValue, TicksPerFrame(25, 1));
        EXPECT_EQ(host.Params().Version(), 3);
        // One block is live: the plug-in's per-instance record.
        EXPECT_EQ(host.LiveMemoryBlocks(), 1u);
        EXPECT_EQ(host.OutstandingAcquisitions(), 10);  // the memory manager and nine more
        const std::vector<std::pair<int32_t, prResult>> calls = {
            {exSelStartup, 0}, {exSelBeginInstance, 0}, {exSelGenerateDefaultParams, 0}, {exSelPostProcessParams, 0}};
        EXPECT_EQ(session.Calls(), calls);
    }
    // The session's end ran end instance: every acquire has its release.
    EXPECT_EQ(host.OutstandingAcquisitions(), 0);
    EXPECT_EQ(host.LiveMemoryBlocks(), 0u);
    // Any fault the host recorded during the session, such as releasing a suite that was refused,
    // fails here with the first fault as the message.
    EXPECT_TRUE(host.Record().faults.empty()) << host.Record().faults.front();
    const auto& events = host.Record().suiteEvents;
    ASSERT_FALSE(events.empty());
    // The memory manager is acquired first and released last, so it brackets every other suite
    // event.
    EXPECT_EQ(events.front().name, kPrSDKMemoryManagerSuite);
    EXPECT_EQ(events.back().name, kPrSDKMemoryManagerSuite);
    EXPECT_EQ(events.back().kind, SuiteEvent::Kind::Release);
}

TEST_F(SessionTest, RefusedSuitesAndAFailingMemoryManagerReachThePlugin)
{
    // The plug-in gets no info suite and no error suite. End instance must then skip those two, or
    // the host would record a fault for releasing them.
    host.Script().refusedSuites = {kPrSDKExportInfoSuite, kPrSDKErrorSuite};
    {
        Session session(host, plugin);
        ASSERT_EQ(session.Open(), exResult_Success);
        // Without the info suite the exporter falls back to its own defaults.
        EXPECT_EQ(host.Params().FindParam(0, "ADBEVideoWidth")->values.value.intValue, 720);
    }
    EXPECT_EQ(host.OutstandingAcquisitions(), 0);
    EXPECT_TRUE(host.Record().faults.empty());  // no release of a refused suite

    // This host's memory manager fails from its first allocation. Startup needs no memory, but
    // begin instance cannot allocate its record, so it must return the memory manager and report
    // exResult_ErrMemory.
    Host failing;
    failing.Script().memoryFailsFromCall = 1;
    Session session(failing, plugin);
    EXPECT_EQ(session.Startup(), exResult_Success);
    EXPECT_EQ(session.BeginInstance(), exResult_ErrMemory);
    EXPECT_FALSE(session.InstanceBegun());
    EXPECT_EQ(failing.OutstandingAcquisitions(), 0);

    // A host with no basic suite. Begin instance fails before acquiring anything, so no startup is
    // needed before it.
    Host bare;
    bare.Script().noBasicSuite = true;
    Session none(bare, plugin);
    EXPECT_EQ(none.BeginInstance(), exResult_ErrMemory);
}

TEST_F(SessionTest, ValidatesEachChangePressesButtonsAndAnswersSummaryAndOutputSettings)
{
    Session session(host, plugin);
    ASSERT_EQ(session.Open(), exResult_Success);
    // Bitrate starts hidden and shows only once the mode is Best.
    EXPECT_EQ(host.Params().FindParam(0, "TEST_BITRATE")->values.hidden, 1);
    // The mode is set by its label. Best maps to 2, the plug-in's validate handler runs, and
    // bitrate becomes visible because the mode is now 2.
    ASSERT_EQ(session.SetValue("TEST_MODE", "Best"), exResult_Success);
    EXPECT_EQ(session.Calls().back(), (std::pair<int32_t, prResult>{exSelValidateParamChanged, 0}));
    EXPECT_EQ(host.Params().FindParam(0, "TEST_BITRATE")->values.hidden, 0);
    // A value that matches no mode is refused by throwing, and the stored mode stays at 2 from the
    // step above.
    EXPECT_THROW(session.SetValue("TEST_MODE", "7"), std::invalid_argument);
    EXPECT_EQ(host.Params().FindParam(0, "TEST_MODE")->values.value.intValue, 2);

    // The browse button writes a fixed path into TEST_NAME. Any other button id is answered with
    // exResult_ButtonCancelled.
    EXPECT_EQ(session.PressButton("TEST_BROWSE"), exResult_Success);
    EXPECT_EQ(ToUtf8(host.Params().FindParam(0, "TEST_NAME")->values.paramString), "/picked/file.rtf");
    EXPECT_EQ(session.PressButton("NO_SUCH_BUTTON"), exResult_ButtonCancelled);

    // The video line is width x height and the audio line is the channel-type value. The plug-in
    // leaves the bitrate line empty.
    SummaryText summary;
    ASSERT_EQ(session.GetSummary(summary), exResult_Success);
    EXPECT_EQ(summary.video, "48x32");
    EXPECT_EQ(summary.audio, "channels 2");
    EXPECT_EQ(summary.bitrate, "");

    // Width 64 must reach the output-settings query. Audio is not asked for, so the
    // zero-initialized audio fields stay 0, while the bitrate default of 100 is reported either
    // way.
    session.SetValue("ADBEVideoWidth", "64");
    exQueryOutputSettingsRec out{};
    ASSERT_EQ(session.QueryOutputSettings(out, true, false), exResult_Success);
    EXPECT_EQ(out.outVideoWidth, 64);
    EXPECT_EQ(out.outAudioChannelType, 0);  // audio not asked for
    EXPECT_EQ(out.outBitratePerSecond, 100u);

    std::string extension;
    ASSERT_EQ(session.QueryFileExtension(extension), exResult_Success);
    // The extension comes back without a leading dot.
    EXPECT_EQ(extension, "testout");

    // The printout should show the group tree, the list label next to the stored mode, the
    // description as a tip, the bitrate as a slider with its range, and the audio group marked
    // hidden.
    const std::string panel = PrintPanel(host.Params(), 0, kTicksPerSecond);
    EXPECT_NE(panel.find("== Tab: Test tab [TEST_TAB]"), std::string::npos) << panel;
    EXPECT_NE(panel.find("-- Video settings [TEST_VIDEO]"), std::string::npos) << panel;
    EXPECT_NE(panel.find("-- Audio [TEST_AUDIO] (hidden)"), std::string::npos) << panel;
    EXPECT_NE(panel.find("Mode [TEST_MODE]: 2 \"Best\""), std::string::npos) << panel;
    EXPECT_NE(panel.find("tip: How the video is made."), std::string::npos) << panel;
    EXPECT_NE(panel.find("Bitrate [TEST_BITRATE]: 100 (slider 1..1000)\n"), std::string::npos) << panel;
}

TEST_F(SessionTest, APresetKeepsTheUsersValuesAcrossSessions)
{
    const std::string preset = (dir / "preset.txt").string();
    {
        Session session(host, plugin);
        ASSERT_EQ(session.Open(), exResult_Success);
        // The mode is set by its number this time.
        session.SetValue("TEST_MODE", "2");
        // Non-ASCII letters check that the string survives the UTF-16 round trip through the
        // preset file.
        session.SetValue("TEST_NAME", "Ünïcode name");
        // The frame rate is given as a fraction and stored as ticks per frame.
        session.SetValue("ADBEVideoFPS", "30000/1001");
        // Saved while the session is still open.
        host.Params().SavePreset(preset);
    }
    // No SetSource call, so this host's source is not the fixture's. Width 48 and 30000/1001 can
    // therefore only have come from the preset.
    Host other;  // a different source: a stored preset keeps its values
    Session session(other, plugin);
    ASSERT_EQ(session.Open(preset), exResult_Success);
    EXPECT_EQ(other.Params().FindParam(0, "TEST_MODE")->values.value.intValue, 2);
    // Visible again, because the preset kept hidden 0 from when the mode was set to 2.
    EXPECT_EQ(other.Params().FindParam(0, "TEST_BITRATE")->values.hidden, 0);
    EXPECT_EQ(ToUtf8(other.Params().FindParam(0, "TEST_NAME")->values.paramString), "Ünïcode name");
    EXPECT_EQ(other.Params().FindParam(0, "ADBEVideoWidth")->values.value.intValue, 48);
    EXPECT_EQ(other.Params().FindParam(0, "ADBEVideoFPS")->values.value.timeValue, TicksPerFrame(30000, 1001));
    // Post-processing gave labels and lists again.
    EXPECT_EQ(ToUtf8(other.Params().FindParam(0, "TEST_MODE")->label), "Mode");
    EXPECT_EQ(other.Params().FindParam(0, "TEST_MODE")->list.size(), 3u);
    EXPECT_EQ(other.Params().Version(), 3);
}

TEST_F(SessionTest, ExportHandsOverTheOutputFileTheRangeAndTheMedia)
{
    Session session(host, plugin);
    ASSERT_EQ(session.Open(), exResult_Success);
    // The written video must then be 40 by 32, not the source's 48 by 32.
    session.SetValue("ADBEVideoWidth", "40");  // the output size differs from the source
    ExportRequest request;
    // No extension is given. LastOutputPath shows that the testout extension was appended, and the
    // plug-in writes Clip.y4m and Clip.wav beside that path.
    request.outputPath = (dir / "Clip").string();
    ASSERT_EQ(session.Export(request), exResult_Success);
    EXPECT_EQ(session.LastOutputPath(), (dir / "Clip.testout").string());

    Y4mReader video((dir / "Clip.y4m").string());
    EXPECT_EQ(video.Width(), 40);
    EXPECT_EQ(video.Height(), 32);
    EXPECT_EQ(video.FrameCount(), 20u);  // repeats written out again
    const WavAudio audio = ReadWav((dir / "Clip.wav").string());
    EXPECT_EQ(audio.channels, 2);
    // 20 frames at 25 fps is 0.8 s, so 48000 * 20 / 25 = 38400 samples per channel.
    EXPECT_EQ(audio.SampleCount(), 48000 * 20 / 25);
    // Audio is exported before video, so its caption comes first.
    EXPECT_EQ(host.Record().captions, (std::vector<std::string>{"Test audio", "Test video"}));
    EXPECT_FLOAT_EQ(host.Record().progress.back(), 1.0f);
    // The plug-in released the audio renderer it made.
    EXPECT_EQ(host.LiveAudioRenderers(), 0u);

    // A cancel at the 3rd progress update ends the export before the video.
    Host cancelled;
    // Same timeline as the first host, so the cancelled export covers the same range.
    cancelled.SetSource(std::make_unique<SampleSource>(host.GetTimeline()));
    cancelled.Script().progressAnswers[3] = exResult_Cancel;
    Session second(cancelled, plugin);
    ASSERT_EQ(second.Open(), exResult_Success);
    // The path already ends in the testout extension. The plug-in strips it before naming Cut.wav
    // and Cut.y4m.
    request.outputPath = (dir / "Cut.testout").string();
    EXPECT_EQ(second.Export(request), exResult_ExportFailed);
    // Exactly three updates: nothing is reported after the cancel.
    EXPECT_EQ(cancelled.Record().progress.size(), 3u);
    EXPECT_EQ(cancelled.Record().loopRuns, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "Cut.y4m"));
}

// Files of odd sizes exported through the plug-in: every frame and every
// sample it is handed is the files', in place, wherever the editor's reads
// of the files begin and end. Five frames a second make the plug-in ask for
// 9600 samples at a time, several read blocks of six float channels.
TEST_F(SessionTest, AnExportFromOddSizedFilesHandsOverTheirExactContents)
{
    // With odd sizes the chroma planes round up to 17 by 769, so one frame is 33*1537 + 2*17*769 =
    // 76867 bytes.
    constexpr int32_t kWidth = 33, kHeight = 1537, kFrames = 3;
    constexpr size_t kFrameBytes = kWidth * kHeight + 2 * 17 * 769;
    // A fixed-seed linear congruential generator gives the same bytes on every run. It returns the
    // upper 16 bits of its 32-bit state.
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    std::string pictures;
    // Each byte keeps only the low 8 bits of the generator's output.
    for (size_t i = 0; i < kFrames * kFrameBytes; ++i)
        pictures += static_cast<char>(next());
    // F5:1 means five frames a second, so three frames span 0.6 s, or 28800 samples at 48 kHz.
    std::string y4m = "YUV4MPEG2 W33 H1537 F5:1 C420jpeg\n";
    for (int i = 0; i < kFrames; ++i)
        y4m += "FRAME\n" + pictures.substr(i * kFrameBytes, kFrameBytes);
    const std::string videoPath = (dir / "odd.y4m").string(), audioPath = (dir / "odd.wav").string();
    std::ofstream(videoPath, std::ios::binary) << y4m;
    // 28800 - 1001 = 27799 samples per channel, so the file ends short of the export range.
    const size_t kSamples = 48000 * kFrames / 5 - 1001;  // the rest of the range is silence
    WavAudio audio;
    audio.channels = 6;
    // Six channels of pseudo-random 16-bit values, scaled into [-1, 1).
    for (int c = 0; c < 6; ++c) {
        audio.samples.emplace_back(kSamples);
        for (float& s : audio.samples.back())
            s = static_cast<float>(static_cast<int16_t>(next())) / 32768.0f;
    }
    WriteWav(audioPath, audio, true);

    // The session now reads these two files instead of the sample source.
    host.SetSource(std::make_unique<FileSource>(videoPath, audioPath));
    Session session(host, plugin);
    ASSERT_EQ(session.Open(), exResult_Success);
    ExportRequest request;
    request.outputPath = (dir / "Odd").string();
    ASSERT_EQ(session.Export(request), exResult_Success);
    ASSERT_TRUE(host.Record().faults.empty()) << host.Record().faults.front();

    // Reads a whole file as raw bytes.
    auto slurp = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string video = slurp(dir / "Odd.y4m");
    std::string frames;
    for (int i = 0; i < kFrames; ++i)
        frames += "FRAME\n" + pictures.substr(i * kFrameBytes, kFrameBytes);
    // The written header line differs from the input's, so only the bytes after the first newline
    // are compared.
    ASSERT_NE(video.find('\n'), std::string::npos);
    EXPECT_TRUE(video.substr(video.find('\n') + 1) == frames) << "the frames differ from the file's";

    // The plug-in writes 32-bit floats, interleaved in the host's order.
    const std::string wav = slurp(dir / "Odd.wav");
    // 28800 samples times 6 channels of 4-byte floats after the 44-byte header: 44 + 691200 =
    // 691244 bytes.
    const size_t total = 48000 * kFrames / 5;
    ASSERT_EQ(wav.size(), 44 + total * 6 * 4);
    std::vector<float> got(total * 6);
    // Copied byte for byte, so the floats are read in the machine's byte order.
    std::memcpy(got.data(), wav.data() + 44, got.size() * 4);
    size_t wrong = 0;
    // Sample i of channel c sits at index i * 6 + c. Past the file's 27799 samples, every value
    // must be 0.
    for (size_t i = 0; i < total; ++i)
        for (int c = 0; c < 6; ++c)
            wrong += got[i * 6 + c] != (i < kSamples ? audio.samples[c][i] : 0.0f);
    EXPECT_EQ(wrong, 0u);
}
