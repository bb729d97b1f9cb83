/*
 * Opens a plug-in session through the fixture and checks the panel a new preset declares in the
 * host's first multigroup. It covers every group and every non-language parameter in creation
 * order, with type, flags, hidden state, label, range, default and list size. kGroups and kParams
 * are the expected tables, walked side by side with the host's records. The 37 language check
 * boxes sit between the last non-language parameter and REG_SHELP_CHBOX. The walk skips over them,
 * and a separate test checks them. Further tests cover the value lists and their values, the codec
 * button's private data, defaults taken from differing source sequences, and the dialog text
 * PrintPanel renders.
 */
#include "PluginFixture.h"

#include "exporthost/PanelPrinter.h"

#include <cstring>

using exporthost::kTicksPerSecond;

namespace {

// Narrows each UTF-16 unit to char one by one. It only keeps labels intact when they are plain
// ASCII.
std::string U8(const std::u16string& text) { return std::string(text.begin(), text.end()); }  // ASCII labels

// One expected group: its id, its parent's id, the name it is created with, the label set
// afterwards, and whether it starts hidden.
struct GroupRow {
    const char* id;
    const char* parent;
    const char* name;
    const char* label;  // "" = keeps its name (no label set)
    bool hidden;
};

// Every group of the panel in creation order.
const GroupRow kGroups[] = {
    {"ADBEVideoTabGroup", "ADBETopParamGroup", "Video top-level group", "", false},
    {"ADBEVideoCodecGroup", "ADBEVideoTabGroup", "Video codec group", "Video codec group", true},
    {"ADBEBasicVideoGroup", "ADBEVideoTabGroup", "Basic Video Settings", "Basic Video Settings", false},
    {"ID_VPXGROUP", "ADBEVideoTabGroup", "Codec Settings", "", false},
    {"ADBEAudioTabGroup", "ADBETopParamGroup", "Audio top-level group", "", false},
    {"ADBEBasicAudioGroup", "ADBEAudioTabGroup", "Basic Audio Settings", "Basic Audio Settings", false},
    {"MAC_TAB_GROUP", "ADBETopParamGroup", "macOS", "macOS", false},
    {"MAC_BASIC_GROUP", "MAC_TAB_GROUP", "Basic Installer Settings", "Basic Installer Settings", false},
    {"WIN_TAB_GROUP", "ADBETopParamGroup", "windows", "windows", false},
    {"WIN_SCR_GROUP", "WIN_TAB_GROUP", "Raw (.scr) Output Settings", "Raw (.scr) Output Settings", false},
    {"WIN_BASIC_GROUP", "WIN_TAB_GROUP", "Basic Installer Settings", "Basic Installer Settings", false},
    {"INS_APPEARENCE_GROUP", "WIN_TAB_GROUP", "Appearence", "Appearence", false},
    {"INS_LANG_GROUP", "WIN_TAB_GROUP", "Languages", "Languages", false},
    {"REG_TAB_GROUP", "ADBETopParamGroup", "Plugin", "Plugin", false},
    {"REG_OPT_GROUP", "REG_TAB_GROUP", "Options", "Options", false},
};

// Expected shape of one parameter. minimum, maximum and value are compared through Scalar, so they
// hold ticks for the frame rate and intValue for every other type.
struct ParamRow {
    const char* id;
    const char* group;
    exParamType type;
    exParamFlags flags;
    bool hidden;
    const char* label;
    int64_t minimum;  // int range (or ticks for the frame rate); both 0 = none
    int64_t maximum;
    int64_t value;    // int / bool / ticks default for the 1920x1080 29.97 stereo source
    // Entries expected in the parameter's value list; 0 for parameters without a list.
    size_t listSize;
};

constexpr int32_t kRaw = 0x52415720;  // 'RAW '

// Every non-language parameter in creation order, as a new preset declares
// it for the default source sequence.
const ParamRow kParams[] = {
    {"ADBEVideoCodec", "ADBEVideoCodecGroup", exParamType_int, 0, true, "Codec", 0, 0, kRaw, 2},
    {"ADBEVideoCodecPrefsButton", "ADBEVideoCodecGroup", exParamType_button, 0, true, "Codec Settings", 0, 0, 0, 0},
    {"ADBEVideoWidth", "ADBEBasicVideoGroup", exParamType_int, 0, false, "Width", 16, 8192, 1920, 0},
    {"ADBEVideoHeight", "ADBEBasicVideoGroup", exParamType_int, 0, false, "Height", 16, 8192, 1080, 0},
    {"ADBEVideoAspect", "ADBEBasicVideoGroup", exParamType_ratio, 0, false, "Pixel Aspect Ratio", 0, 0, 0, 8},
    {"ADBEVideoFPS", "ADBEBasicVideoGroup", exParamType_ticksFrameRate, 0, false, "Frame Rate (fps)", 1,
     kTicksPerSecond, 8475667200, 10},
    {"ADBEVideoFieldType", "ADBEBasicVideoGroup", exParamType_int, 0, false, "Field Type", 0, 0, 0, 3},
    {"VPX_HIGH_QUALITY", "ID_VPXGROUP", exParamType_bool, 0, false, "High Quality (also increases file size)", 0, 0, 0, 0},
    {"VPX_SECOND_PASS", "ID_VPXGROUP", exParamType_bool, 0, false, "2-Pass", 0, 0, 0, 0},
    {"VPX_ENCODING_MODE", "ID_VPXGROUP", exParamType_int, 0, false, "Mode", 0, 3, 1, 4},
    {"VPX_BITRATE", "ID_VPXGROUP", exParamType_int, exParamFlag_slider, true, "Bitrate (kb/s)", 1, 100000, 4000, 0},
    {"VPX_QUALITY", "ID_VPXGROUP", exParamType_int, exParamFlag_slider, false, "Quality", 0, 100, 90, 0},
    {"ADBEAudioRatePerSecond", "ADBEBasicAudioGroup", exParamType_float, 0, true, "", 0, 0, 0, 6},
    {"ADBEAudioNumChannels", "ADBEBasicAudioGroup", exParamType_int, 0, false, "Channels", 2, 0, 2, 2},
    {"OPUS_AUTO_BITRATE", "ADBEBasicAudioGroup", exParamType_bool, 0, true, "Auto Bitrate", 0, 0, 1, 0},
    {"OPUS_BITRATE_SLIDER", "ADBEBasicAudioGroup", exParamType_int, exParamFlag_slider, true, "Bitrate (kb/s)", 1, 512,
     10, 0},
    {"MAC_OUTPUT_CHBOX", "MAC_BASIC_GROUP", exParamType_bool, 0, false, "Output macOS screen saver", 0, 0, 1, 0},
    {"INS_M_OUT_MODE", "MAC_BASIC_GROUP", exParamType_int, 0, false, "Output Type", 0, 1, 0, 2},
    {"WIN_OUTPUT_SCR_CHBOX", "WIN_SCR_GROUP", exParamType_bool, 0, false, "Output windows (.scr) output", 0, 0, 0, 0},
    {"SCR_FIT_MODE", "WIN_SCR_GROUP", exParamType_int, 0, false, "Video Fit Mode", 0, 2, 0, 3},
    {"WIN_OUTPUT_CHBOX", "WIN_BASIC_GROUP", exParamType_bool, 0, false, "Output windows screen saver (.msi)", 0, 0, 0, 0},
    {"INS_MANUFACTURE", "WIN_BASIC_GROUP", exParamType_string, 0, false, "Author", 0, 0, 0, 0},
    {"INS_PRODUCT_NAME", "WIN_BASIC_GROUP", exParamType_string, 0, false, "Program Name", 0, 0, 0, 0},
    {"INS_LICE_CHBOX", "WIN_BASIC_GROUP", exParamType_bool, 0, false, "Include EULA", 0, 0, 0, 0},
    {"INS_LICE_TEXT", "WIN_BASIC_GROUP", exParamType_string, 0, true, "License (.rtf)", 0, 0, 0, 0},
    {"INS_LICE_BUT", "WIN_BASIC_GROUP", exParamType_button, 0, true, "Browse", 0, 0, 0, 0},
    {"INS_BANN_CHBOX", "INS_APPEARENCE_GROUP", exParamType_bool, 0, false, "Custom Banner Bitmap", 0, 0, 0, 0},
    {"INS_BANN_TEXT", "INS_APPEARENCE_GROUP", exParamType_string, 0, true, "Bitmap [493 x 58] (.bmp)", 0, 0, 0, 0},
    {"INS_BANN_BUT", "INS_APPEARENCE_GROUP", exParamType_button, 0, true, "Browse", 0, 0, 0, 0},
    {"INS_DIAL_CHBOX", "INS_APPEARENCE_GROUP", exParamType_bool, 0, false, "Custom Welcome Bitmap", 0, 0, 0, 0},
    {"INS_DIAL_TEXT", "INS_APPEARENCE_GROUP", exParamType_string, 0, true, "Bitmap [493 x 312] (.bmp)", 0, 0, 0, 0},
    {"INS_DIAL_BUT", "INS_APPEARENCE_GROUP", exParamType_button, 0, true, "Browse", 0, 0, 0, 0},
    {"REG_SHELP_CHBOX", "REG_OPT_GROUP", exParamType_bool, 0, false, "Show help", 0, 0, 1, 0},
};

// Frame-rate parameters keep their numbers in timeValue and the rest compared here in intValue.
// This lets one int64_t column in ParamRow serve both.
int64_t Scalar(exParamType type, const exOneParamValue& value)
{
    return type == exParamType_ticksFrameRate ? value.timeValue : value.intValue;
}

} // namespace

TEST_F(PluginTest, NewPresetDeclaresEveryGroup)
{
    auto session = OpenSession();
    // After opening, the host must hold params version 13, the same version the call-order test
    // sees logged last during default generation.
    EXPECT_EQ(host.Params().Version(), 13);
    ASSERT_EQ(host.Params().MultiGroupCount(), 1u);
    const auto& groups = host.Params().Multi(0).groups;
    ASSERT_EQ(groups.size(), std::size(kGroups));
    for (size_t i = 0; i < groups.size(); ++i) {
        const GroupRow& row = kGroups[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(groups[i].id, row.id);
        EXPECT_EQ(groups[i].parent, row.parent);
        EXPECT_EQ(U8(groups[i].name), row.name);
        // A group counts as labelled exactly when its row's label is non-empty. The rows with ""
        // keep their creation name.
        EXPECT_EQ(groups[i].labelSet, *row.label != '\0');
        EXPECT_EQ(U8(groups[i].label), row.label);
        EXPECT_EQ(groups[i].hidden != 0, row.hidden);
        EXPECT_EQ(groups[i].disabled, 0);
    }
    // Five tabs under the host's top group.
    size_t tabs = 0;
    for (const auto& group : groups)
        tabs += group.parent == "ADBETopParamGroup";
    // Five kGroups rows have ADBETopParamGroup as parent: the video, audio, macOS, windows and
    // plugin tabs.
    EXPECT_EQ(tabs, 5u);
}

TEST_F(PluginTest, NewPresetDeclaresEveryParameter)
{
    auto session = OpenSession();
    const auto& params = host.Params().Multi(0).params;
    // Total is the kParams rows plus the 37 language boxes, which are not listed in kParams.
    ASSERT_EQ(params.size(), std::size(kParams) + 37);
    size_t next = 0;
    for (const ParamRow& row : kParams) {
        SCOPED_TRACE(row.id);
        if (std::string(row.id) == "REG_SHELP_CHBOX")
            next += 37;  // the language boxes come before the plug-in tab
        // Once the language block is skipped, next runs 37 ahead of the row's position in kParams.
        const exporthost::Param& p = params[next++];
        EXPECT_EQ(p.id, row.id);
        EXPECT_EQ(p.group, row.group);
        EXPECT_EQ(p.type, row.type);
        EXPECT_EQ(p.flags, row.flags);
        EXPECT_EQ(p.values.hidden != 0, row.hidden);
        EXPECT_EQ(p.values.disabled, 0);
        EXPECT_EQ(U8(p.label), row.label);
        EXPECT_EQ(Scalar(p.type, p.values.rangeMin), row.minimum);
        EXPECT_EQ(Scalar(p.type, p.values.rangeMax), row.maximum);
        // Ratio and float defaults don't fit Scalar's view. The audio rate default is instead read
        // as floatValue after the loop.
        if (p.type != exParamType_ratio && p.type != exParamType_float) {
            EXPECT_EQ(Scalar(p.type, p.values.value), row.value);
        }
        EXPECT_EQ(p.list.size(), row.listSize);
        if (p.type == exParamType_string) {
            // Every string parameter of a new preset starts empty.
            EXPECT_EQ(p.values.paramString[0], u'\0');
        }
    }
    EXPECT_EQ(U8(Param("ADBEVideoCodec").description), "The video codec to be used for encode.");
    EXPECT_EQ(Param("ADBEAudioRatePerSecond").values.value.floatValue, 48000.0);
    // The aspect range spans 10/11 to 2/1, the narrowest and widest ratios in the aspect list
    // checked in ValueListsInOrderWithTheirValues.
    EXPECT_EQ(Param("ADBEVideoAspect").values.rangeMin.ratioValue.numerator, 10);
    EXPECT_EQ(Param("ADBEVideoAspect").values.rangeMin.ratioValue.denominator, 11);
    EXPECT_EQ(Param("ADBEVideoAspect").values.rangeMax.ratioValue.numerator, 2);
    EXPECT_EQ(Param("ADBEVideoAspect").values.rangeMax.ratioValue.denominator, 1);
}

TEST_F(PluginTest, NewPresetTicksOnlyEnglish)
{
    auto session = OpenSession();
    const auto& params = host.Params().Multi(0).params;
    const char* ids[] = {"ar_SA", "bg_BG", "ca_ES", "hr_HR", "cs_CZ", "da_DK", "nl_NL", "en_US", "et_EE", "fi_FI",
                         "fr_FR", "de_DE", "el_GR", "he_IL", "hu_HU", "it_IT", "ja_JP", "ko_KR", "lv_LV", "lt_LT",
                         "nb_NO", "pl_PL", "pt_BR", "pt_PT", "ro_RO", "ru_RU", "sr_Latn_CS", "zh_CN", "sk_SK",
                         "sl_SI", "es_ES", "sv_SE", "th_TH", "zh_HK", "zh_TW", "tr_TR", "uk_UA"};
    size_t first = 0;
    // Finds the first parameter in INS_LANG_GROUP. The 37 boxes are expected to run contiguously
    // from there.
    while (first < params.size() && params[first].group != "INS_LANG_GROUP")
        ++first;
    // Stops the test before indexing if fewer than 37 parameters follow the first language box.
    ASSERT_LE(first + 37, params.size());
    for (size_t i = 0; i < 37; ++i) {
        const exporthost::Param& box = params[first + i];
        EXPECT_EQ(box.id, ids[i]);
        EXPECT_EQ(box.type, exParamType_bool);
        // Only position 7 of ids, en_US, starts ticked; every other box defaults to 0.
        EXPECT_EQ(box.values.value.intValue, i == 7 ? 1 : 0) << box.id;
        EXPECT_EQ(box.values.hidden, 0);
    }
    EXPECT_EQ(U8(Param("nb_NO").label), "Norwegian (BokmAl), Norway");
    EXPECT_EQ(U8(Param("sl_SI").label), "Slovenian, Solvenia");
    // The plugin tab's Show help box must directly follow the last language box, which ties the
    // 37-entry skip in NewPresetDeclaresEveryParameter to this order.
    EXPECT_EQ(params[first + 37].id, "REG_SHELP_CHBOX");
}

TEST_F(PluginTest, ValueListsInOrderWithTheirValues)
{
    auto session = OpenSession();
    // Collects a list's labels in the order the host stored them, narrowed through U8.
    auto labels = [&](const std::string& id) {
        std::vector<std::string> out;
        for (const auto& entry : Param(id).list)
            out.push_back(U8(entry.label));
        return out;
    };
    EXPECT_EQ(labels("ADBEVideoCodec"),
              (std::vector<std::string>{"Uncompressed 8-bit RGB", "Uncompressed 10-bit YUV (v410)"}));
    EXPECT_EQ(Param("ADBEVideoCodec").list[1].value.intValue, 0x31307975);  // '10yu'
    EXPECT_EQ(labels("ADBEVideoFieldType"), (std::vector<std::string>{"Upper First", "Lower First", "None"}));
    EXPECT_EQ(labels("VPX_ENCODING_MODE"), (std::vector<std::string>{"Variable Bitrate", "Constant Quality",
                                                                      "Constant Bitrate", "Constrained Quality"}));
    EXPECT_EQ(labels("ADBEAudioNumChannels"), (std::vector<std::string>{"Stereo", "5.1"}));
    // The 5.1 entry stores 3, the same value DefaultsTakenFromTheSource expects as the channel
    // default for a 5.1 source.
    EXPECT_EQ(Param("ADBEAudioNumChannels").list[1].value.intValue, 3);
    EXPECT_EQ(labels("SCR_FIT_MODE"), (std::vector<std::string>{"Stretch", "Fit", "Crop"}));
    EXPECT_EQ(labels("INS_M_OUT_MODE"), (std::vector<std::string>{".zip", ".dmg"}));
    EXPECT_EQ(labels("ADBEAudioRatePerSecond"), (std::vector<std::string>{"8000 Hz", "16000 Hz", "32000 Hz",
                                                                           "44100 Hz", "48000 Hz", "96000 Hz"}));
    // Index 3 is the 44100 Hz entry; audio rate list values are floats.
    EXPECT_EQ(Param("ADBEAudioRatePerSecond").list[3].value.floatValue, 44100.0);

    struct Aspect {
        int32_t num, den;
        const char* label;
    };
    const Aspect aspects[] = {{1, 1, "Square pixels (1.0)"},
                              {10, 11, "D1/DV NTSC (0.9091)"},
                              {40, 33, "D1/DV NTSC Widescreen 16:9 (1.2121)"},
                              {768, 702, "D1/DV PAL (1.0940)"},
                              {1024, 702, "D1/DV PAL Widescreen 16:9 (1.4587)"},
                              {2, 1, "Anamorphic 2:1 (2.0)"},
                              {4, 3, "HD Anamorphic 1080 (1.3333)"},
                              {3, 2, "DVCPRO HD (1.5)"}};
    const auto& aspectList = Param("ADBEVideoAspect").list;
    ASSERT_EQ(aspectList.size(), std::size(aspects));
    for (size_t i = 0; i < aspectList.size(); ++i) {
        EXPECT_EQ(aspectList[i].value.ratioValue.numerator, aspects[i].num);
        EXPECT_EQ(aspectList[i].value.ratioValue.denominator, aspects[i].den);
        EXPECT_EQ(U8(aspectList[i].label), aspects[i].label);
    }

    // Ticks per frame from the host's tick rate, the division first.
    struct Rate {
        int64_t num, den;
        const char* label;
    };
    const Rate rates[] = {{10, 1, "10"},    {15, 1, "15"},          {24000, 1001, "23.976"}, {24, 1, "24"},
                          {25, 1, "25 (PAL)"}, {30000, 1001, "29.97 (NTSC)"}, {30, 1, "30"},
                          {50, 1, "50"},    {60000, 1001, "59.94"}, {60, 1, "60"}};
    const auto& rateList = Param("ADBEVideoFPS").list;
    ASSERT_EQ(rateList.size(), std::size(rates));
    for (size_t i = 0; i < rateList.size(); ++i) {
        // The expected value is built divide-then-multiply, so for 30000/1001 the quotient by
        // 30000 is taken before scaling by 1001. It matches only if the plug-in rounds in the same
        // order whenever kTicksPerSecond is not a multiple of the numerator.
        EXPECT_EQ(rateList[i].value.timeValue, kTicksPerSecond / rates[i].num * rates[i].den) << rates[i].label;
        EXPECT_EQ(U8(rateList[i].label), rates[i].label);
    }
    // 29.97 and 30 differ by exactly 1001/1000 at this tick rate.
    EXPECT_EQ(rateList[5].value.timeValue * 1000, rateList[6].value.timeValue * 1001);
}

TEST_F(PluginTest, CodecButtonKeepsFourZeroBytes)
{
    auto session = OpenSession();
    // A fatal assert, so a missing private-data record stops the test before the dereference on
    // the next line.
    ASSERT_TRUE(Param("ADBEVideoCodecPrefsButton").privateData);
    EXPECT_EQ(*Param("ADBEVideoCodecPrefsButton").privateData, std::vector<uint8_t>(4, 0));
    // Post-processing again (a preset is reloaded) keeps what the host holds.
    std::vector<uint8_t> held{1, 2, 3, 4};
    // Puts four non-zero bytes in the host for multigroup 0 before the second post-process, so any
    // overwrite would show.
    host.Params().SetPrivateData(0, "ADBEVideoCodecPrefsButton", 4, held.data());
    EXPECT_EQ(session->PostProcessParams(), exResult_Success);
    EXPECT_EQ(*Param("ADBEVideoCodecPrefsButton").privateData, held);
}

TEST_F(PluginTest, DefaultsTakenFromTheSource)
{
    struct Case {
        int32_t width, height;
        PrAudioChannelType channels;
        prFieldType field;
        int32_t parNum, parDen;
        int32_t expectedWidth, expectedHeight, expectedChannels;
    };
    // A zero width or height falls back independently to 720 or 480, as the first and third cases
    // show. Mono and stereo sources both give 2 channels, and 5.1 gives 3.
    const Case cases[] = {
        {0, 0, kPrAudioChannelType_Mono, prFieldsUpperFirst, 10, 11, 720, 480, 2},
        {640, 360, kPrAudioChannelType_51, prFieldsLowerFirst, 40, 33, 640, 360, 3},
        {1280, 0, kPrAudioChannelType_Stereo, prFieldsNone, 1, 1, 1280, 480, 2},
    };
    for (const Case& c : cases) {
        // Each case builds its own host, source and session, so one case's parameters can't leak
        // into the next.
        exporthost::Host caseHost;
        exporthost::Timeline timeline;
        timeline.width = c.width;
        timeline.height = c.height;
        timeline.channelType = c.channels;
        timeline.fieldType = c.field;
        timeline.parNum = c.parNum;
        timeline.parDen = c.parDen;
        // Every case runs at 25 fps, so the expected frame-rate default is kTicksPerSecond / 25.
        timeline.ticksPerFrame = exporthost::TicksPerFrame(25, 1);
        caseHost.SetSource(std::make_unique<exporthost::SampleSource>(timeline));
        exporthost::Session session(caseHost, *plugin);
        ASSERT_EQ(session.Open(), exResult_Success);
        // Reads a parameter's current value from multigroup 0 of this case's host by id.
        auto value = [&](const char* id) { return caseHost.Params().FindParam(0, id)->values.value; };
        EXPECT_EQ(value("ADBEVideoWidth").intValue, c.expectedWidth);
        EXPECT_EQ(value("ADBEVideoHeight").intValue, c.expectedHeight);
        EXPECT_EQ(value("ADBEAudioNumChannels").intValue, c.expectedChannels);
        // The field-type default is the source's prFieldType value itself, not a list position.
        EXPECT_EQ(value("ADBEVideoFieldType").intValue, c.field);
        EXPECT_EQ(value("ADBEVideoAspect").ratioValue.numerator, c.parNum);
        EXPECT_EQ(value("ADBEVideoAspect").ratioValue.denominator, c.parDen);
        EXPECT_EQ(value("ADBEVideoFPS").timeValue, kTicksPerSecond / 25);
    }
}

// What a person sees in the editor's dialog: hidden items marked, only
// English ticked.
TEST_F(PluginTest, PrintedPanelOfANewPreset)
{
    auto session = OpenSession();
    // Renders multigroup 0 as dialog text, given the host's tick rate.
    const std::string panel = exporthost::PrintPanel(host.Params(), 0, kTicksPerSecond);
    // Entries ending in a newline must match up to the line end. This makes sure the Quality,
    // English and Arabic lines carry no trailing (hidden) or other suffix.
    for (const char* line : {"== Tab: Video top-level group [ADBEVideoTabGroup]", "== Tab: Audio top-level group [ADBEAudioTabGroup]",
                             "== Tab: macOS [MAC_TAB_GROUP]", "== Tab: windows [WIN_TAB_GROUP]", "== Tab: Plugin [REG_TAB_GROUP]",
                             "Bitrate (kb/s) [VPX_BITRATE]: 4000 (slider 1..100000) (hidden)",
                             "Quality [VPX_QUALITY]: 90 (slider 0..100)\n",
                             "[x] Auto Bitrate [OPUS_AUTO_BITRATE] (hidden)",
                             "Bitrate (kb/s) [OPUS_BITRATE_SLIDER]: 10 (slider 1..512) (hidden)",
                             "License (.rtf) [INS_LICE_TEXT]: \"\" (hidden)",
                             "[x] English, United States [en_US]\n", "[ ] Arabic, Saudi Arabia [ar_SA]\n"})
        EXPECT_NE(panel.find(line), std::string::npos) << line;
    size_t ticked = 0;
    // Each search resumes one character past the previous hit, counting every "[x]" in the whole
    // panel text.
    for (size_t at = panel.find("[x]"); at != std::string::npos; at = panel.find("[x]", at + 1))
        ++ticked;
    EXPECT_EQ(ticked, 4u);  // Auto Bitrate, Output macOS, English, Show help
}
