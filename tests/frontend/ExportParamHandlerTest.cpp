/*
 * Checks that ExportParamHandler, built from a parameter suite, an exporter id and a group index,
 * reads each panel parameter into a typed field. Before each test the Snapshot fixture resets the
 * shared fake parameter state and fills it like a freshly made preset. Read then builds a handler
 * over the fake suite, which logs every identifier it is asked for and counts records that arrive
 * not zero-filled. Single tests change one or two stored values before Read to probe the boolean
 * rule, language selection, fit-mode mapping, missing parameters, string decoding and the error
 * dump.
 */
#include "ExportParamHandler.h"

#include "FakeParamSuite.h"
#include "LanguageIDs.h"

#include <gtest/gtest.h>

#include <stdexcept>

using pndw::ExportParamHandler;

namespace {

class Snapshot : public testing::Test {
protected:
    void SetUp() override
    {
        // The state is a process-wide singleton, so Reset must run first: it replaces values, the
        // query log and the dirty-record count left by the previous test.
        state().Reset();
        // A panel as a new preset leaves it, with a few values changed.
        state().SetInt("ADBEVideoWidth", 1920);
        state().SetInt("ADBEVideoHeight", 1080);
        state().SetTime("ADBEVideoFPS", 8475667200);
        state().SetInt("ADBEAudioNumChannels", 3);
        state().SetInt("VPX_BITRATE", 4000);
        state().SetInt("VPX_QUALITY", 90);
        state().SetInt("VPX_HIGH_QUALITY", 1);
        state().SetInt("VPX_SECOND_PASS", 1);
        state().SetInt("VPX_ENCODING_MODE", 3);
        state().SetInt("OPUS_AUTO_BITRATE", 0);
        state().SetInt("OPUS_BITRATE_SLIDER", 64);
        state().SetString("INS_PRODUCT_NAME", u"Ocean \u00e9t\u00e9");
        state().SetString("INS_MANUFACTURE", u"Pondwick");
        state().SetInt("INS_LICE_CHBOX", 1);
        state().SetString("INS_LICE_TEXT", u"/tmp/eula.rtf");
        state().SetInt("INS_BANN_CHBOX", 0);
        state().SetString("INS_BANN_TEXT", u"/tmp/banner.bmp");
        state().SetInt("INS_DIAL_CHBOX", 1);
        state().SetString("INS_DIAL_TEXT", u"/tmp/dialog.bmp");
        state().SetInt("MAC_OUTPUT_CHBOX", 1);
        state().SetInt("WIN_OUTPUT_CHBOX", 1);
        state().SetInt("WIN_OUTPUT_SCR_CHBOX", 0);
        // Only index 7 is ticked, which LanguageMasterTest pins as en_US, so a default snapshot
        // has exactly one selected language.
        for (int i = 0; i < pndw::LanguageMaster::GetNumberOfLanguages(); ++i)
            state().SetInt(pndw::LanguageMaster::IndexToID(i), i == 7 ? 1 : 0);
        // Panel value 2 maps to SCR_Footer_Crop, as FitModeFromThePanelValue checks case by case.
        state().SetInt("SCR_FIT_MODE", 2);
        state().SetInt("INS_M_OUT_MODE", 1);
        state().SetInt("REG_SHELP_CHBOX", 1);
    }

    // Every call returns the same ParamState, so edits made here are exactly what the handler's
    // suite reads back.
    static fake::ParamState& state() { return fake::ParamState::Current(); }
    // The fake suite ignores the exporter id 5 and group 0 it is passed, so only the stored values
    // decide the result.
    static ExportParamHandler Read() { return ExportParamHandler(fake::Suite(), 5, 0); }

    // All 37 language checkboxes are cleared before the listed ones are set, so the index-7 tick
    // from SetUp cannot linger; TickOnly({}) leaves every language unticked.
    void TickOnly(std::initializer_list<int> ticked)
    {
        for (int i = 0; i < pndw::LanguageMaster::GetNumberOfLanguages(); ++i)
            state().SetInt(pndw::LanguageMaster::IndexToID(i), 0);
        for (int i : ticked)
            state().SetInt(pndw::LanguageMaster::IndexToID(i), 1);
    }
};

} // namespace

TEST_F(Snapshot, ReadsEveryTypedField)
{
    const ExportParamHandler p = Read();
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    // The time value is passed through untouched as a 64-bit PrTime.
    EXPECT_EQ(p.frameRate, 8475667200);
    EXPECT_EQ(p.channelType, 3u);
    EXPECT_EQ(p.vpxBitrate, 4000);
    EXPECT_EQ(p.vpxQuality, 90);
    EXPECT_TRUE(p.vpxHighQuality);
    EXPECT_TRUE(p.vpxSecondPass);
    EXPECT_EQ(p.vpxEncodingMode, 3);
    EXPECT_FALSE(p.opusUseAutoBitRate);
    EXPECT_EQ(p.opusBitrate, 64);
    // The UTF-16 name comes back as UTF-8, so each U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(p.productName, "Ocean \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(p.authorName, "Pondwick");
    EXPECT_TRUE(p.includeEULA);
    EXPECT_EQ(p.eulaPath, "/tmp/eula.rtf");
    EXPECT_FALSE(p.customBanner);
    EXPECT_EQ(p.bannerPath, "/tmp/banner.bmp");
    EXPECT_TRUE(p.customDialog);
    EXPECT_EQ(p.dialogPath, "/tmp/dialog.bmp");
    // No queried parameter feeds loadGUIDs or guidsPath, so they keep their defaults of false and
    // empty.
    EXPECT_FALSE(p.loadGUIDs);
    EXPECT_EQ(p.guidsPath, "");
    EXPECT_TRUE(p.playAudioByDefault);
    EXPECT_TRUE(p.macOutput);
    EXPECT_TRUE(p.winOutput);
    EXPECT_FALSE(p.winScrOutput);
    EXPECT_EQ(p.fitMode, pndw::SCR_Footer_Crop);
    EXPECT_EQ(p.macOutputMode, 1);
    EXPECT_TRUE(p.showHelp);
    // One flag per row of the 37-language table, each set from that language's checkbox.
    ASSERT_EQ(p.languageSelected.size(), 37u);
    EXPECT_EQ(p.selectedLanguages, std::vector<int32_t>{7});
}

TEST_F(Snapshot, QueriesInOrderEachFromAZeroFilledRecord)
{
    // The handler is built only for its queries: the fixed parameters in a set order, then each
    // language id in index order, then the three trailing ones.
    Read();
    std::vector<std::string> expected{
        "ADBEVideoWidth", "ADBEVideoHeight", "ADBEVideoFPS", "ADBEAudioNumChannels", "VPX_BITRATE",
        "VPX_QUALITY", "VPX_HIGH_QUALITY", "VPX_SECOND_PASS", "VPX_ENCODING_MODE", "OPUS_AUTO_BITRATE",
        "OPUS_BITRATE_SLIDER", "INS_PRODUCT_NAME", "INS_MANUFACTURE", "INS_LICE_CHBOX", "INS_LICE_TEXT",
        "INS_BANN_CHBOX", "INS_BANN_TEXT", "INS_DIAL_CHBOX", "INS_DIAL_TEXT", "MAC_OUTPUT_CHBOX",
        "WIN_OUTPUT_CHBOX", "WIN_OUTPUT_SCR_CHBOX"};
    for (int i = 0; i < 37; ++i)
        expected.push_back(pndw::LanguageMaster::IndexToID(i));
    expected.insert(expected.end(), {"SCR_FIT_MODE", "INS_M_OUT_MODE", "REG_SHELP_CHBOX"});
    EXPECT_EQ(state().queries, expected);
    // Zero shows that every exParamValues handed to the suite was zero-filled before the query.
    EXPECT_EQ(state().dirtyRecords, 0);
}

TEST_F(Snapshot, ABoolIsTrueOnlyForExactlyOne)
{
    struct Case {
        int32_t stored;
        bool expected;
    };
    // Only a stored 1 counts as true; 2, -1 and 257 all read false. The rule is checked on a plain
    // flag, an output checkbox and language index 0 (ar_SA).
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{-1, false}, Case{257, false}}) {
        state().SetInt("VPX_SECOND_PASS", c.stored);
        state().SetInt("MAC_OUTPUT_CHBOX", c.stored);
        state().SetInt("ar_SA", c.stored);
        const ExportParamHandler p = Read();
        EXPECT_EQ(p.vpxSecondPass, c.expected) << c.stored;
        EXPECT_EQ(p.macOutput, c.expected) << c.stored;
        EXPECT_EQ(p.languageSelected[0], c.expected) << c.stored;
    }
}

TEST_F(Snapshot, SelectedLanguagesAscendInIndexOrder)
{
    struct Case {
        std::initializer_list<int> ticked;
        std::vector<int32_t> expected;
    };
    // The third case ticks in reverse, showing that selectedLanguages follows table index, not the
    // order of ticking.
    const Case cases[] = {
        {{7}, {7}},
        {{0, 7, 36}, {0, 7, 36}},
        {{36, 26, 0}, {0, 26, 36}},
    };
    for (const Case& c : cases) {
        TickOnly(c.ticked);
        const ExportParamHandler p = Read();
        EXPECT_EQ(p.selectedLanguages, c.expected);
        // languageSelected must agree with selectedLanguages at every index, not only at the
        // ticked ones.
        for (int i = 0; i < 37; ++i)
            EXPECT_EQ(p.languageSelected[static_cast<size_t>(i)],
                      std::find(c.expected.begin(), c.expected.end(), i) != c.expected.end());
    }
}

TEST_F(Snapshot, NoLanguageFailsWhateverOutputsAreTicked)
{
    TickOnly({});
    // With no language ticked, Read throws whether all outputs are on or all are off.
    for (int outputs : {0, 1}) {
        state().SetInt("MAC_OUTPUT_CHBOX", outputs);
        state().SetInt("WIN_OUTPUT_CHBOX", outputs);
        state().SetInt("WIN_OUTPUT_SCR_CHBOX", outputs);
        // try/catch is used instead of EXPECT_THROW so that the message text can be compared as
        // well.
        try {
            Read();
            ADD_FAILURE() << "no exception with outputs " << outputs;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "No languages selected!\n Please go to Installer->Languages and check at least one language.");
        }
    }
}

TEST_F(Snapshot, FitModeFromThePanelValue)
{
    struct Case {
        int32_t panel;
        pndw::SCR_Footer_Fit_Mode footer;
    };
    // Values 0, 1 and 2 map to stretch, fit and crop; the out-of-range 5 and -1 both fall back to
    // stretch, through the handler and through UIFitModeToFitMode directly.
    for (const Case c : {Case{0, pndw::SCR_Footer_Stretch}, Case{1, pndw::SCR_Footer_Fit}, Case{2, pndw::SCR_Footer_Crop},
                         Case{5, pndw::SCR_Footer_Stretch}, Case{-1, pndw::SCR_Footer_Stretch}}) {
        state().SetInt("SCR_FIT_MODE", c.panel);
        EXPECT_EQ(Read().fitMode, c.footer) << c.panel;
        EXPECT_EQ(pndw::UIFitModeToFitMode(static_cast<pndw::SCR_UI_Fit_Mode>(c.panel)), c.footer);
    }
}

TEST_F(Snapshot, AParameterTheHostDoesNotHaveReadsAsZero)
{
    // An erased identifier makes the fake suite answer exResult_InvalidArgument and leave the
    // zero-filled record as it was, so the fields read 0, empty and false.
    state().values.erase("VPX_BITRATE");
    state().values.erase("INS_PRODUCT_NAME");
    state().values.erase("REG_SHELP_CHBOX");
    const ExportParamHandler p = Read();
    EXPECT_EQ(p.vpxBitrate, 0);
    EXPECT_EQ(p.productName, "");
    EXPECT_FALSE(p.showHelp);
}

TEST_F(Snapshot, AStringThatIsNotUTF16Fails)
{
    // A low surrogate (0xDC00) with no high surrogate before it is not valid UTF-16, so decoding
    // throws.
    state().SetString("INS_MANUFACTURE", std::u16string{u'A', char16_t(0xDC00), u'B'});
    EXPECT_THROW(Read(), std::runtime_error);
}

TEST_F(Snapshot, AStringFillingItsWholeBufferIsReadUpToTheBuffer)
{
    exParamValues& v = state().values["INS_PRODUCT_NAME"];
    // The result holds exStringLength - 1 characters, so reading stops one unit short of the end
    // of the buffer even when no NUL is present.
    std::fill(std::begin(v.paramString), std::end(v.paramString), u'n');  // no NUL at all
    EXPECT_EQ(Read().productName, std::string(exStringLength - 1, 'n'));
}

TEST(SnapshotDump, DefaultSnapshot)
{
    // A default-built handler dumps zeros and empty strings; the dump covers only these fields,
    // not the outputs, languages, fit mode or help flag.
    EXPECT_EQ(ExportParamHandler().GetErrorDump(),
              "\n\t Width: 0\n\t Height: 0\n\t FrameRate: 0\n\t ChannelType: 0\n\t vpxBitrate: 0"
              "\n\t vpxQuality: 0\n\t vpxSecondPass: 0\n\t vpxEncodingMode: 0\n\t opusUseAutoBitRate: 0"
              "\n\t opusBitrate: 0\n\t productName: \n\t authorName: \n\t includeEULA: 0\n\t eulaPath: "
              "\n\t loadGUIDs: 0\n\t guidsPath: \n\t customBanner: 0\n\t bannderPath: \n\t customDialog: 0"
              "\n\t dialogPath: \n\t playAudioByDefault: 0");
}

TEST_F(Snapshot, DumpOfARealSnapshotAndMoveAssignment)
{
    ExportParamHandler held;
    // held is default-built and then move-assigned from a temporary, so the strings and the
    // language vector must carry across.
    held = Read();
    EXPECT_EQ(held.width, 1920);
    EXPECT_EQ(held.selectedLanguages, std::vector<int32_t>{7});
    EXPECT_EQ(held.GetErrorDump(),
              "\n\t Width: 1920\n\t Height: 1080\n\t FrameRate: 8475667200\n\t ChannelType: 3\n\t vpxBitrate: 4000"
              "\n\t vpxQuality: 90\n\t vpxSecondPass: 1\n\t vpxEncodingMode: 3\n\t opusUseAutoBitRate: 0"
              "\n\t opusBitrate: 64\n\t productName: Ocean \xc3\xa9t\xc3\xa9\n\t authorName: Pondwick\n\t includeEULA: 1"
              "\n\t eulaPath: /tmp/eula.rtf\n\t loadGUIDs: 0\n\t guidsPath: \n\t customBanner: 0"
              "\n\t bannderPath: /tmp/banner.bmp\n\t customDialog: 1\n\t dialogPath: /tmp/dialog.bmp"
              "\n\t playAudioByDefault: 1");
}
