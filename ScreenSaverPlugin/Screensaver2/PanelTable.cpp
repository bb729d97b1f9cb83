/*
 * Describes the export panel as one table, built once and cached. BuildPanel adds the items in
 * creation order, tab by tab, through small helpers that each fill a PanelItem. With lets one
 * expression then adjust any field. The table goes through ApplyBuildPanel last and is kept in a
 * function-local static behind PanelItems. PanelListsInFillOrder points into that same cached
 * vector, which never changes, so its pointers stay valid. TicksPerFrame turns a list rate into
 * ticks when the lists are filled.
 */
#include "PanelTable.h"

#include "BuildSettings.h"
#include "LanguageIDs.h"

namespace pndw {
namespace {

exOneParamValue Int(int32_t value)
{
    // Starts value-initialized so that the members not set here hold no leftover value. The same
    // applies to Float, Ratio and Ticks.
    exOneParamValue v{};
    v.intValue = value;
    return v;
}

exOneParamValue Float(double value)
{
    exOneParamValue v{};
    v.floatValue = value;
    return v;
}

exOneParamValue Ratio(int32_t numerator, int32_t denominator)
{
    exOneParamValue v{};
    v.ratioValue = {numerator, denominator};
    return v;
}

exOneParamValue Ticks(int64_t ticks)
{
    exOneParamValue v{};
    v.timeValue = ticks;
    return v;
}

// Rate fields of 0 mark an entry whose value is used as given.
PanelListEntry Entry(exOneParamValue value, std::wstring label) { return {value, 0, 0, std::move(label)}; }

PanelListEntry Rate(int64_t numerator, int64_t denominator, std::wstring label)
{
    // The value stays empty here; only the rate is kept, to be turned into ticks later.
    return {exOneParamValue{}, numerator, denominator, std::move(label)};
}

// A tab under the host's top group. Labelled tabs get their name again as
// label; the video and audio tabs keep their creation names.
PanelItem Tab(std::string id, std::wstring name, bool labelled)
{
    PanelItem item;
    item.kind = PanelItemKind::Group;
    item.identifier = std::move(id);
    item.parent = exParamGroup_Top;
    // Copied, not moved, because the same name may be moved into the label just below.
    item.name = name;
    if (labelled)
        item.label = std::move(name);
    return item;
}

PanelItem Group(std::string id, std::string parent, std::wstring name, bool labelled = true, bool hidden = false)
{
    // Builds the item as a tab and then moves it under the given parent instead of the top group.
    PanelItem item = Tab(std::move(id), std::move(name), labelled);
    item.parent = std::move(parent);
    item.hidden = hidden;
    return item;
}

PanelItem Param(std::string id, std::string group, exParamType type, std::wstring label)
{
    PanelItem item;
    item.identifier = std::move(id);
    item.parent = std::move(group);
    item.type = type;
    item.label = std::move(label);
    return item;
}

PanelItem Bool(std::string id, std::string group, bool ticked, std::wstring label, bool hidden = false)
{
    PanelItem item = Param(std::move(id), std::move(group), exParamType_bool, std::move(label));
    item.defaultValue = Int(ticked ? 1 : 0);
    item.hidden = hidden;
    return item;
}

PanelItem IntRange(std::string id, std::string group, int32_t minimum, int32_t maximum, int32_t value,
                   std::wstring label)
{
    PanelItem item = Param(std::move(id), std::move(group), exParamType_int, std::move(label));
    item.minimum = Int(minimum);
    item.maximum = Int(maximum);
    item.defaultValue = Int(value);
    return item;
}

PanelItem String(std::string id, std::string group, std::wstring label, bool hidden = false)
{
    PanelItem item = Param(std::move(id), std::move(group), exParamType_string, std::move(label));
    item.hidden = hidden;
    return item;
}

PanelItem Button(std::string id, std::string group, std::wstring label)
{
    PanelItem item = Param(std::move(id), std::move(group), exParamType_button, std::move(label));
    // Every button is created hidden.
    item.hidden = true;
    return item;
}

template <typename F>
PanelItem With(PanelItem item, F change)
{
    // The item is taken by value, changed and returned, so the helper result can be adjusted
    // inside one add call.
    change(item);
    return item;
}

std::vector<PanelItem> BuildPanel()
{
    constexpr int32_t kRawCodec = static_cast<int32_t>(exFourCC('R', 'A', 'W', ' '));
    constexpr int32_t kV410Codec = static_cast<int32_t>(exFourCC('1', '0', 'y', 'u'));

    std::vector<PanelItem> panel;
    auto add = [&panel](PanelItem item) { panel.push_back(std::move(item)); };

    // Video tab.
    add(Tab("ADBEVideoTabGroup", L"Video top-level group", false));
    // A hidden group, so the codec choice and its settings button do not show.
    add(Group("ADBEVideoCodecGroup", "ADBEVideoTabGroup", L"Video codec group", true, true));
    // Hidden, with a default of the raw codec and a list of the two codec codes.
    add(With(IntRange("ADBEVideoCodec", "ADBEVideoCodecGroup", 0, 0, kRawCodec, L"Codec"), [&](PanelItem& p) {
        p.hidden = true;
        p.description = L"The video codec to be used for encode.";
        p.list = {Entry(Int(kRawCodec), L"Uncompressed 8-bit RGB"),
                  Entry(Int(kV410Codec), L"Uncompressed 10-bit YUV (v410)")};
    }));
    add(Button("ADBEVideoCodecPrefsButton", "ADBEVideoCodecGroup", L"Codec Settings"));

    add(Group("ADBEBasicVideoGroup", "ADBEVideoTabGroup", L"Basic Video Settings"));
    // 720 is the table default; the declared default comes from the source width instead.
    add(With(IntRange("ADBEVideoWidth", "ADBEBasicVideoGroup", 16, 8192, 720, L"Width"),
             [](PanelItem& p) { p.defaultFrom = PanelDefault::SourceWidth; }));
    add(With(IntRange("ADBEVideoHeight", "ADBEBasicVideoGroup", 16, 8192, 480, L"Height"),
             [](PanelItem& p) { p.defaultFrom = PanelDefault::SourceHeight; }));
    add(With(Param("ADBEVideoAspect", "ADBEBasicVideoGroup", exParamType_ratio, L"Pixel Aspect Ratio"),
             [](PanelItem& p) {
                 // The bounds match the smallest and largest list entries, 10/11 and 2/1.
                 p.minimum = Ratio(10, 11);
                 p.maximum = Ratio(2, 1);
                 p.defaultFrom = PanelDefault::SourcePixelAspect;
                 p.list = {Entry(Ratio(1, 1), L"Square pixels (1.0)"),
                           Entry(Ratio(10, 11), L"D1/DV NTSC (0.9091)"),
                           Entry(Ratio(40, 33), L"D1/DV NTSC Widescreen 16:9 (1.2121)"),
                           Entry(Ratio(768, 702), L"D1/DV PAL (1.0940)"),
                           Entry(Ratio(1024, 702), L"D1/DV PAL Widescreen 16:9 (1.4587)"),
                           Entry(Ratio(2, 1), L"Anamorphic 2:1 (2.0)"),
                           Entry(Ratio(4, 3), L"HD Anamorphic 1080 (1.3333)"),
                           Entry(Ratio(3, 2), L"DVCPRO HD (1.5)")};
             }));
    add(With(Param("ADBEVideoFPS", "ADBEBasicVideoGroup", exParamType_ticksFrameRate, L"Frame Rate (fps)"),
             [](PanelItem& p) {
                 // One tick is the lowest value; the upper bound is one second's ticks, set when
                 // the preset is declared.
                 p.minimum = Ticks(1);
                 p.maximumIsOneSecond = true;
                 p.defaultFrom = PanelDefault::SourceFrameRate;
                 // Entries like 30000/1001 give 29.97 fps; their tick value comes from
                 // TicksPerFrame with the host's tick rate.
                 p.list = {Rate(10, 1, L"10"),          Rate(15, 1, L"15"),
                           Rate(24000, 1001, L"23.976"), Rate(24, 1, L"24"),
                           Rate(25, 1, L"25 (PAL)"),     Rate(30000, 1001, L"29.97 (NTSC)"),
                           Rate(30, 1, L"30"),          Rate(50, 1, L"50"),
                           Rate(60000, 1001, L"59.94"),  Rate(60, 1, L"60")};
             }));
    add(With(Param("ADBEVideoFieldType", "ADBEBasicVideoGroup", exParamType_int, L"Field Type"), [](PanelItem& p) {
        p.defaultFrom = PanelDefault::SourceFieldType;
        p.list = {Entry(Int(prFieldsUpperFirst), L"Upper First"), Entry(Int(prFieldsLowerFirst), L"Lower First"),
                  Entry(Int(prFieldsNone), L"None")};
    }));

    add(Group("ID_VPXGROUP", "ADBEVideoTabGroup", L"Codec Settings", false));
    add(Bool("VPX_HIGH_QUALITY", "ID_VPXGROUP", false, L"High Quality (also increases file size)"));
    add(Bool("VPX_SECOND_PASS", "ID_VPXGROUP", false, L"2-Pass"));
    // Modes 0 to 3 match the four list entries; the default is 1.
    add(With(IntRange("VPX_ENCODING_MODE", "ID_VPXGROUP", 0, 3, 1, L"Mode"), [](PanelItem& p) {
        p.labelWithList = true;
        p.list = {Entry(Int(0), L"Variable Bitrate"), Entry(Int(1), L"Constant Quality"),
                  Entry(Int(2), L"Constant Bitrate"), Entry(Int(3), L"Constrained Quality")};
    }));
    // A new preset starts in mode 1 (constant quality), which uses the
    // quality and not the bitrate: declare the two to match it.
    add(With(IntRange("VPX_BITRATE", "ID_VPXGROUP", 1, 100000, 4000, L"Bitrate (kb/s)"), [](PanelItem& p) {
        p.flags = exParamFlag_slider;
        p.hidden = true;
    }));
    add(With(IntRange("VPX_QUALITY", "ID_VPXGROUP", 0, 100, 90, L"Quality"),
             [](PanelItem& p) { p.flags = exParamFlag_slider; }));

    // Audio tab.
    add(Tab("ADBEAudioTabGroup", L"Audio top-level group", false));
    add(Group("ADBEBasicAudioGroup", "ADBEAudioTabGroup", L"Basic Audio Settings"));
    // Declared with an empty label, which is then cleared so that no label is set and the name
    // stays.
    add(With(Param("ADBEAudioRatePerSecond", "ADBEBasicAudioGroup", exParamType_float, L""), [](PanelItem& p) {
        p.label.reset();
        p.hidden = true;
        p.defaultValue = Float(48000.0);
        p.list = {Entry(Float(8000), L"8000 Hz"),   Entry(Float(16000), L"16000 Hz"),
                  Entry(Float(32000), L"32000 Hz"), Entry(Float(44100), L"44100 Hz"),
                  Entry(Float(48000), L"48000 Hz"), Entry(Float(96000), L"96000 Hz")};
    }));
    add(With(Param("ADBEAudioNumChannels", "ADBEBasicAudioGroup", exParamType_int, L"Channels"), [](PanelItem& p) {
        // The lowest value is 2, and the default is taken from the source channels.
        p.minimum = Int(2);
        p.defaultFrom = PanelDefault::SourceChannels;
        p.list = {Entry(Int(kPrAudioChannelType_Stereo), L"Stereo"), Entry(Int(kPrAudioChannelType_51), L"5.1")};
    }));
    // Ticked by default but hidden, beside a hidden bitrate slider.
    add(Bool("OPUS_AUTO_BITRATE", "ADBEBasicAudioGroup", true, L"Auto Bitrate", true));
    add(With(IntRange("OPUS_BITRATE_SLIDER", "ADBEBasicAudioGroup", 1, 512, 10, L"Bitrate (kb/s)"),
             [](PanelItem& p) {
                 p.flags = exParamFlag_slider;
                 p.hidden = true;
             }));

    // macOS tab.
    add(Tab("MAC_TAB_GROUP", L"macOS", true));
    add(Group("MAC_BASIC_GROUP", "MAC_TAB_GROUP", L"Basic Installer Settings"));
    add(Bool("MAC_OUTPUT_CHBOX", "MAC_BASIC_GROUP", true, L"Output macOS screen saver"));
    add(With(IntRange("INS_M_OUT_MODE", "MAC_BASIC_GROUP", 0, 1, 0, L"Output Type"), [](PanelItem& p) {
        p.labelWithList = true;
        p.list = {Entry(Int(0), L".zip"), Entry(Int(1), L".dmg")};
    }));

    // Windows tab.
    add(Tab("WIN_TAB_GROUP", L"windows", true));
    add(Group("WIN_SCR_GROUP", "WIN_TAB_GROUP", L"Raw (.scr) Output Settings"));
    add(Bool("WIN_OUTPUT_SCR_CHBOX", "WIN_SCR_GROUP", false, L"Output windows (.scr) output"));
    add(With(IntRange("SCR_FIT_MODE", "WIN_SCR_GROUP", 0, 2, 0, L"Video Fit Mode"), [](PanelItem& p) {
        p.labelWithList = true;
        p.list = {Entry(Int(0), L"Stretch"), Entry(Int(1), L"Fit"), Entry(Int(2), L"Crop")};
    }));
    add(Group("WIN_BASIC_GROUP", "WIN_TAB_GROUP", L"Basic Installer Settings"));
    add(Bool("WIN_OUTPUT_CHBOX", "WIN_BASIC_GROUP", false, L"Output windows screen saver (.msi)"));
    add(String("INS_MANUFACTURE", "WIN_BASIC_GROUP", L"Author"));
    add(String("INS_PRODUCT_NAME", "WIN_BASIC_GROUP", L"Program Name"));
    add(Bool("INS_LICE_CHBOX", "WIN_BASIC_GROUP", false, L"Include EULA"));
    // The path text is hidden; the Browse button next to it fills it.
    add(String("INS_LICE_TEXT", "WIN_BASIC_GROUP", L"License (.rtf)", true));
    add(Button("INS_LICE_BUT", "WIN_BASIC_GROUP", L"Browse"));
    add(Group("INS_APPEARENCE_GROUP", "WIN_TAB_GROUP", L"Appearence"));
    add(Bool("INS_BANN_CHBOX", "INS_APPEARENCE_GROUP", false, L"Custom Banner Bitmap"));
    add(String("INS_BANN_TEXT", "INS_APPEARENCE_GROUP", L"Bitmap [493 x 58] (.bmp)", true));
    add(Button("INS_BANN_BUT", "INS_APPEARENCE_GROUP", L"Browse"));
    add(Bool("INS_DIAL_CHBOX", "INS_APPEARENCE_GROUP", false, L"Custom Welcome Bitmap"));
    add(String("INS_DIAL_TEXT", "INS_APPEARENCE_GROUP", L"Bitmap [493 x 312] (.bmp)", true));
    add(Button("INS_DIAL_BUT", "INS_APPEARENCE_GROUP", L"Browse"));
    add(Group("INS_LANG_GROUP", "WIN_TAB_GROUP", L"Languages"));
    // Adds one checkbox per language. Its identifier and label come from LanguageMaster, and only
    // the index equal to EnglishID() starts ticked.
    for (int i = 0; i < LanguageMaster::GetNumberOfLanguages(); ++i)
        add(Bool(LanguageMaster::IndexToID(i), "INS_LANG_GROUP", i == LanguageMaster::EnglishID(),
                 LanguageMaster::IndexToWName(i)));

    // Plug-in tab.
    add(Tab("REG_TAB_GROUP", L"Plugin", true));
    add(Group("REG_OPT_GROUP", "REG_TAB_GROUP", L"Options"));
    add(Bool("REG_SHELP_CHBOX", "REG_OPT_GROUP", true, L"Show help"));

    // Runs after every item is added, so it sees the whole table before it is returned.
    ApplyBuildPanel(panel);
    return panel;
}

} // namespace

const std::vector<PanelItem>& PanelItems()
{
    // Built on the first call only; C++ makes this initialization happen once even with concurrent
    // callers.
    static const std::vector<PanelItem> panel = BuildPanel();
    return panel;
}

const std::vector<const PanelItem*>& PanelListsInFillOrder()
{
    // Scans the whole table for each identifier in kOrder. An identifier that is missing, or whose
    // item has no list, adds nothing.
    static const std::vector<const PanelItem*> order = [] {
        constexpr const char* kOrder[] = {"ADBEVideoCodec",       "ADBEVideoAspect",    "ADBEVideoFPS",
                                          "ADBEVideoFieldType",   "VPX_ENCODING_MODE",  "ADBEAudioRatePerSecond",
                                          "ADBEAudioNumChannels", "SCR_FIT_MODE",       "INS_M_OUT_MODE"};
        std::vector<const PanelItem*> items;
        for (const char* id : kOrder)
            for (const PanelItem& item : PanelItems())
                if (item.identifier == id && !item.list.empty())
                    items.push_back(&item);
        return items;
    }();
    return order;
}

int64_t TicksPerFrame(int64_t ticksPerSecond, int64_t numerator, int64_t denominator)
{
    // A rate of 0 returns 0 rather than dividing by zero.
    if (numerator == 0)
        return 0;
    // Dividing first truncates: with 600000 ticks per second and 30000/1001, 600000 / 30000 = 20
    // and 20 * 1001 = 20020. A tick rate below the numerator gives 0.
    return ticksPerSecond / numerator * denominator;
}

} // namespace pndw
