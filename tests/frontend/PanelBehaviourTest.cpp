/*
 * Exercises the plug-in's panel handling through a session on the fake host. It covers value
 * changes that show or hide dependent controls, the summary text, output settings with their
 * bitrate estimate, and browse buttons that fill path fields from an open dialog. Most tests set a
 * value and then read back a hidden flag or a parameter. The BrowseButton fixture runs headless
 * and points the dialog layer at an answer file and a record file in a scratch directory. Each
 * press then consumes one scripted answer and records the dialog it showed.
 */
#include "PluginFixture.h"

#include "ui/Script.h"

#include "../ui/TestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

TEST_F(PluginTest, ChangedValuesShowAndHideTheirControls)
{
    struct Step {
        const char* id;
        const char* value;
        std::vector<std::pair<const char*, bool>> hidden;  // parameter, hidden afterwards
    };
    // All steps share one session, so each state follows from the ones before. For the encoding
    // mode, 0 and 2 show bitrate and hide quality, 1 shows only quality, and 3 shows both.
    const Step steps[] = {
        {"OPUS_AUTO_BITRATE", "0", {{"OPUS_BITRATE_SLIDER", false}}},
        {"OPUS_AUTO_BITRATE", "1", {{"OPUS_BITRATE_SLIDER", true}}},
        {"INS_LICE_CHBOX", "1", {{"INS_LICE_TEXT", false}, {"INS_LICE_BUT", false}}},
        {"INS_LICE_CHBOX", "0", {{"INS_LICE_TEXT", true}, {"INS_LICE_BUT", true}}},
        {"INS_BANN_CHBOX", "1", {{"INS_BANN_TEXT", false}, {"INS_BANN_BUT", false}, {"INS_DIAL_TEXT", true}}},
        {"INS_BANN_CHBOX", "0", {{"INS_BANN_TEXT", true}, {"INS_BANN_BUT", true}}},
        {"INS_DIAL_CHBOX", "1", {{"INS_DIAL_TEXT", false}, {"INS_DIAL_BUT", false}, {"INS_BANN_TEXT", true}}},
        {"INS_DIAL_CHBOX", "0", {{"INS_DIAL_TEXT", true}, {"INS_DIAL_BUT", true}}},
        {"VPX_ENCODING_MODE", "2", {{"VPX_BITRATE", false}, {"VPX_QUALITY", true}}},
        {"VPX_ENCODING_MODE", "3", {{"VPX_BITRATE", false}, {"VPX_QUALITY", false}}},
        {"VPX_ENCODING_MODE", "1", {{"VPX_BITRATE", true}, {"VPX_QUALITY", false}}},
        {"VPX_ENCODING_MODE", "0", {{"VPX_BITRATE", false}, {"VPX_QUALITY", true}}},
        // Other parameters change nothing.
        {"VPX_SECOND_PASS", "1", {{"VPX_BITRATE", false}, {"VPX_QUALITY", true}, {"OPUS_BITRATE_SLIDER", true}}},
    };
    auto session = OpenSession();
    for (const Step& step : steps) {
        ASSERT_EQ(session->SetValue(step.id, step.value), exResult_Success) << step.id << "=" << step.value;
        for (const auto& [id, hidden] : step.hidden)
            EXPECT_EQ(Hidden(id), hidden) << step.id << "=" << step.value << ": " << id;
    }
}

TEST_F(PluginTest, ACheckboxValueOtherThanOneCountsAsUnticked)
{
    auto session = OpenSession();
    // Change writes past SetValue, so ValidateParamChanged is called by hand to make the plug-in
    // react.
    exParamValues values = Param("INS_LICE_CHBOX").values;
    values.value.intValue = 2;
    host.Params().Change(0, "INS_LICE_CHBOX", &values);
    ASSERT_EQ(session->ValidateParamChanged("INS_LICE_CHBOX"), exResult_Success);
    // A checkbox holding 2 counts as unticked and hides its text field.
    EXPECT_TRUE(Hidden("INS_LICE_TEXT"));
    // ...while any non-zero automatic bitrate hides the slider.
    values = Param("OPUS_AUTO_BITRATE").values;
    values.value.intValue = 2;
    host.Params().Change(0, "OPUS_AUTO_BITRATE", &values);
    ASSERT_EQ(session->ValidateParamChanged("OPUS_AUTO_BITRATE"), exResult_Success);
    // The automatic-bitrate flag follows a different rule: any non-zero value hides the slider.
    EXPECT_TRUE(Hidden("OPUS_BITRATE_SLIDER"));
}

TEST_F(PluginTest, WithoutTheParamSuiteValidateAnswers7AndSummaryWritesNothing)
{
    // With the parameter suite refused, no groups are created, validation answers
    // exResult_ErrMemory, and the summary succeeds but leaves all its strings empty.
    host.Script().refusedSuites.insert("MediaCore Export Param Suite");
    host.SetSource(std::make_unique<exporthost::SampleSource>(exporthost::Timeline{}));
    exporthost::Session session(host, *plugin);
    ASSERT_EQ(session.Open(), exResult_Success);
    EXPECT_EQ(host.Params().MultiGroupCount(), 0u);
    EXPECT_EQ(session.ValidateParamChanged("OPUS_AUTO_BITRATE"), exResult_ErrMemory);
    exporthost::SummaryText summary;
    EXPECT_EQ(session.GetSummary(summary), exResult_Success);
    EXPECT_EQ(summary.video, "");
    EXPECT_EQ(summary.audio, "");
}

TEST_F(PluginTest, Summary)
{
    struct Case {
        int32_t channelType;
        double sampleRate;
        const char* audio;
    };
    const Case cases[] = {
        {2, 48000.0, "48000 Hz, Stereo"},
        {1, 44100.0, "44100 Hz, Mono"},
        {3, 96000.0, "96000 Hz, 5.1"},
        {7, 8000.0, "8000 Hz, Unknown channel type"},
    };
    auto session = OpenSession();  // 1920x1080 at 30000/1001, square pixels, stereo
    exporthost::SummaryText summary;
    ASSERT_EQ(session->GetSummary(summary), exResult_Success);
    // The frame rate is printed with two decimals and the pixel aspect ratio with four.
    EXPECT_EQ(summary.video, "1920x1080, 29.97 fps, 1.0000 PAR");
    EXPECT_EQ(summary.audio, "48000 Hz, Stereo");
    EXPECT_EQ(summary.bitrate, "");

    for (const Case& c : cases) {
        exParamValues channels = Param("ADBEAudioNumChannels").values;
        channels.value.intValue = c.channelType;
        host.Params().Change(0, "ADBEAudioNumChannels", &channels);
        exParamValues rate = Param("ADBEAudioRatePerSecond").values;
        rate.value.floatValue = c.sampleRate;
        host.Params().Change(0, "ADBEAudioRatePerSecond", &rate);
        ASSERT_EQ(session->GetSummary(summary, true, false), exResult_Success);  // flags are not looked at
        EXPECT_EQ(summary.audio, c.audio);
    }

    // 10/11 is 0.90909…, which the summary shows as 0.9091; 25/1 shows as 25.00 fps.
    ASSERT_EQ(session->SetValue("ADBEVideoAspect", "10/11"), exResult_Success);
    ASSERT_EQ(session->SetValue("ADBEVideoFPS", "25/1"), exResult_Success);
    ASSERT_EQ(session->SetValue("ADBEVideoWidth", "720"), exResult_Success);
    ASSERT_EQ(session->SetValue("ADBEVideoHeight", "576"), exResult_Success);
    ASSERT_EQ(session->GetSummary(summary), exResult_Success);
    EXPECT_EQ(summary.video, "720x576, 25.00 fps, 0.9091 PAR");
}

TEST_F(PluginTest, OutputSettingsAndBitrateEstimate)
{
    struct Case {
        const char* mode;
        const char* channels;
        bool video, audio;
        uint32_t kbps;
    };
    // The estimate is video kbps plus audio kbps. Stereo at 48000 Hz with 4-byte float samples is
    // 48000 × 4 × 2 = 384000 bytes/s, or 3072 kbps. 5.1 is three times that (9216), plus 5000
    // gives 14216. Mode 1 counts 5000 for video; modes 0, 2 and 3 count the 4000 bitrate setting.
    const Case cases[] = {
        {"1", "2", true, true, 8072},   // 5000 + 384000 * 8 / 1000
        {"1", "2", true, false, 5000},
        {"1", "2", false, true, 3072},
        {"1", "3", true, true, 14216},  // 5.1: six channels
        {"0", "2", true, true, 7072},   // the bitrate setting, 4000
        {"2", "2", true, false, 4000},
        {"3", "2", true, false, 4000},
        {"1", "2", false, false, 0},
        // A stored preset with a type the panel does not offer: the encoder
        // takes it as stereo, so the estimate counts two channels.
        {"1", "4", true, true, 8072},
        {"1", "0", false, true, 3072},
    };
    auto session = OpenSession();
    for (const Case& c : cases) {
        ASSERT_EQ(session->SetValue("VPX_ENCODING_MODE", c.mode), exResult_Success);
        // Stored as a preset would hold it, past the panel's list of values.
        exParamValues channels = Param("ADBEAudioNumChannels").values;
        // Written through Change rather than SetValue so that values the panel would not offer can
        // be stored.
        channels.value.intValue = std::stoi(c.channels);
        host.Params().Change(0, "ADBEAudioNumChannels", &channels);
        exQueryOutputSettingsRec out{};
        ASSERT_EQ(session->QueryOutputSettings(out, c.video, c.audio), exResult_Success);
        EXPECT_EQ(out.outBitratePerSecond, c.kbps) << c.mode << " " << c.channels << " " << c.video << c.audio;
        if (c.video) {
            EXPECT_EQ(out.outVideoWidth, 1920);
            EXPECT_EQ(out.outVideoHeight, 1080);
            EXPECT_EQ(out.outVideoFrameRate, 8475667200);
            EXPECT_EQ(out.outVideoAspectNum, 1);
            EXPECT_EQ(out.outVideoAspectDen, 1);
            EXPECT_EQ(out.outVideoFieldType, prFieldsNone);
        } else {
            EXPECT_EQ(out.outVideoWidth, 0);
        }
        if (c.audio) {
            EXPECT_EQ(out.outAudioSampleRate, 48000.0);
            EXPECT_EQ(out.outAudioSampleType, kPrAudioSampleType_32BitFloat);
            // The channel type is reported as stored, even when the estimate counts it as stereo.
            EXPECT_EQ(out.outAudioChannelType, std::stoi(c.channels));
        } else {
            EXPECT_EQ(out.outAudioSampleRate, 0.0);
        }
    }
}

namespace {

// Browse buttons run the open dialog inside the plug-in module, which has its
// own copy of the dialog layer: answers go through the answer file.
class BrowseButton : public PluginTest {
protected:
    void SetUp() override
    {
        env.Headless();
        scratch.emplace("browse_button");
        dir = scratch->path();
        // The dialog layer reads scripted answers from this file and appends a description of each
        // dialog it shows to the record file.
        env.Set("GLARVEX_UI_SCRIPT", (dir / "answers").string());
        env.Set("GLARVEX_UI_RECORD", (dir / "record").string());
        session = OpenSession();
    }

    // Each line is appended, and dialogs consume the lines in order, one per press.
    void Answer(const std::string& line) { std::ofstream(dir / "answers", std::ios::app) << line << "\n"; }
    // Reads the field up to its NUL, so the length tells how many UTF-16 units were stored.
    std::u16string Text(const char* id) { return std::u16string(Param(id).values.paramString); }
    std::vector<ui::script::Shown> Shown() const { return ui::script::ReadRecordFile((dir / "record").string()); }

    ScopedEnvironment env;
    std::optional<ScratchDir> scratch;
    fs::path dir;
    std::unique_ptr<exporthost::Session> session;
};

} // namespace

TEST_F(BrowseButton, ChosenFilesFillTheirTextFields)
{
    struct Case {
        const char* button;
        const char* text;
        const char* type;
        std::string path;
        std::u16string expected;
    };
    // The third path mixes two accented letters with a character outside the basic plane, so UTF-8
    // input must come out as UTF-16 with a surrogate pair.
    const Case cases[] = {
        {"INS_LICE_BUT", "INS_LICE_TEXT", "rtf", "/tmp/licence.rtf", u"/tmp/licence.rtf"},
        {"INS_BANN_BUT", "INS_BANN_TEXT", "bmp", "/tmp/banner.bmp", u"/tmp/banner.bmp"},
        {"INS_DIAL_BUT", "INS_DIAL_TEXT", "bmp", "/tmp/d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80.bmp",
         u"/tmp/d\u00e9j\u00e0 \U0001F600.bmp"},
    };
    for (const Case& c : cases) {
        Answer("path:" + c.path);
        EXPECT_EQ(session->PressButton(c.button), exResult_Success) << c.button;
        EXPECT_EQ(Text(c.text), c.expected) << c.button;
        // The last dialog shown must filter for the button's file type: rtf for the licence, bmp
        // for the banner and dialog images.
        EXPECT_EQ(Shown().back().allowedFileTypes, std::vector<std::string>{c.type});
        EXPECT_TRUE(Shown().back().isOpenPanel);
    }
}

TEST_F(BrowseButton, CancelKeepsTheValue)
{
    Answer("path:/tmp/first.rtf");
    ASSERT_EQ(session->PressButton("INS_LICE_BUT"), exResult_Success);
    Answer("cancel");
    // Cancel answers exResult_ButtonCancelled and leaves the earlier path in place.
    EXPECT_EQ(session->PressButton("INS_LICE_BUT"), exResult_ButtonCancelled);
    EXPECT_EQ(Text("INS_LICE_TEXT"), u"/tmp/first.rtf");
}

TEST_F(BrowseButton, APathThatDoesNotFitIsRefusedAndTheValueKept)
{
    Answer("path:/tmp/first.bmp");
    ASSERT_EQ(session->PressButton("INS_BANN_BUT"), exResult_Success);

    // 255 UTF-16 units fit with the NUL; 256 do not. A character outside the
    // basic plane takes two units.
    const std::string fits = "/" + std::string(254, 'a');
    // 1 + 255 = 256 units, one more than the 255 that fit beside the NUL.
    const std::string tooLong = "/" + std::string(255, 'a');
    // 1 + 253 + 2 units for the surrogate pair is also 256, so the pair's second unit is what
    // overflows.
    const std::string pairTooLong = "/" + std::string(253, 'a') + "\xf0\x9f\x98\x80";
    Answer("path:" + fits);
    EXPECT_EQ(session->PressButton("INS_BANN_BUT"), exResult_Success);
    EXPECT_EQ(Text("INS_BANN_TEXT").size(), 255u);
    for (const std::string& path : {tooLong, pairTooLong, "/" + std::string(4000, 'b')}) {
        Answer("path:" + path);
        EXPECT_EQ(session->PressButton("INS_BANN_BUT"), exResult_ButtonCancelled) << path.size();
        EXPECT_EQ(Text("INS_BANN_TEXT").size(), 255u);
        // The final unit stays NUL after every refused path, so the field is never left
        // unterminated.
        EXPECT_EQ(Param("INS_BANN_TEXT").values.paramString[exStringLength - 1], u'\0');
    }
}

TEST_F(BrowseButton, OtherButtonsShowNothing)
{
    // Only the three browse buttons open a dialog; any other id, including a text field's, answers
    // cancelled and shows nothing.
    EXPECT_EQ(session->PressButton("ADBEVideoCodecPrefsButton"), exResult_ButtonCancelled);
    EXPECT_EQ(session->PressButton("INS_LICE_TEXT"), exResult_ButtonCancelled);
    EXPECT_TRUE(Shown().empty());
}
