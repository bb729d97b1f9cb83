// The editor's parameter store: declarations through the param suite, the
// user's edits from text, and presets written and read back.
#include "exporthost/Host.h"
#include "exporthost/PanelPrinter.h"
#include "exporthost/Utf16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace exporthost;

namespace {

// The returned UTF-16 string is a temporary, so `Label(...).c_str()` stays valid only to the end
// of the full expression that uses it; the choice loop below keeps its label in a local for that
// reason.
std::u16string Label(const char* text) { return ToUtf16(text); }

// Declares a small tree the way an exporter does.
class ParamStoreTest : public ::testing::Test {
protected:
    // Every TEST_F starts from the same tree: multigroup 0, tab TAB under the top group, group GRP
    // under TAB, then eight parameters added to GRP in a fixed order. The preset test relies on
    // that order by index; RATE is `params[3]`.
    void SetUp() override
    {
        // Version 4 of the param suite is asked for; a null answer fails the ASSERT and stops
        // SetUp before any call through `suite`.
        suite = host.GetSuite<PrSDKExportParamSuite>(kPrSDKExportParamSuite, 4);
        ASSERT_NE(suite, nullptr);
        // Every suite call names this exporter instance, and a different id is refused, as the
        // query test checks with `id + 1`.
        id = host.ExporterID();
        int32_t mg = -1;
        ASSERT_EQ(suite->AddMultiGroup(id, &mg), exResult_Success);
        // The first multigroup gets index 0, which is the multigroup argument passed to every
        // later call and to `Multi(0)`.
        ASSERT_EQ(mg, 0);
        ASSERT_EQ(suite->AddParamGroup(id, 0, exParamGroup_Top, "TAB", Label("Tab one").c_str(), 0, 0), 0);
        // Apart from the names, this call differs from TAB's only in the 1 it passes, and the
        // panel test expects GRP to print as "(hidden)".
        ASSERT_EQ(suite->AddParamGroup(id, 0, "TAB", "GRP", Label("Group").c_str(), 1, 0), 0);
        // The range 16..8192 sets the limits that the text edits test exactly: 16 and 8192 are
        // accepted, 15 and 8193 are refused.
        Add("WIDTH", exParamType_int, [](exParamValues& v) {
            v.rangeMin.intValue = 16;
            v.rangeMax.intValue = 8192;
            v.value.intValue = 1920;
        });
        // `rangeMin` stays 0 because `Add` value-initializes the info. Text "3" is therefore in
        // range and "4" is refused.
        Add("MODE", exParamType_int, [](exParamValues& v) { v.value.intValue = 1; v.rangeMax.intValue = 3; });
        // `hidden = 1` is what the panel later prints as "(hidden)" after the `[x]` box.
        Add("ON", exParamType_bool, [](exParamValues& v) { v.value.intValue = 1; v.hidden = 1; });
        Add("RATE", exParamType_float, [](exParamValues& v) { v.value.floatValue = 48000.0; });
        // The range runs from 1 tick to one second of ticks. The value is one frame at 25 fps,
        // which the panel prints as 10160640000 ticks: 10160640000 × 25 = 254016000000 ticks per
        // second.
        Add("FPS", exParamType_ticksFrameRate, [](exParamValues& v) {
            v.rangeMin.timeValue = 1;
            v.rangeMax.timeValue = kTicksPerSecond;
            v.value.timeValue = TicksPerFrame(25, 1);
        });
        Add("PAR", exParamType_ratio, [](exParamValues& v) { v.value.ratioValue = {1, 1}; });
        // The value has non-ASCII letters, quotes and a newline, so the preset round trip must
        // escape it and convert it between UTF-8 and UTF-16. It is copied into the 256-unit
        // `paramString`.
        Add("NAME", exParamType_string, [](exParamValues& v) { CopyToBuffer(u"Ünïcode \"quoted\"\n", v.paramString, 256); });
        // BUTTON has no value of its own. It carries the private bytes set below, and SetFromText
        // refuses it.
        Add("BUTTON", exParamType_button, [](exParamValues&) {});
        // MODE gets choices 0..3 labelled "Mode 0".."Mode 3", so a text edit may name either the
        // number or the label; "Mode 2" stores 2.
        for (int32_t i = 0; i < 4; ++i) {
            exOneParamValue v{};
            v.intValue = i;
            const std::u16string label = Label(("Mode " + std::to_string(i)).c_str());
            ASSERT_EQ(suite->AddConstrainedValuePair(id, 0, "MODE", &v, label.c_str()), 0);
        }
        // PAR gets only two labelled ratios: "Square" is accepted by label, and "4/3", which is
        // neither, is refused in the text test.
        exOneParamValue square{}, wide{};
        square.ratioValue = {1, 1};
        wide.ratioValue = {2, 1};
        suite->AddConstrainedValuePair(id, 0, "PAR", &square, u"Square");
        suite->AddConstrainedValuePair(id, 0, "PAR", &wide, u"Wide");
        // Version 13 is read back through GetParamsVersion, restored by LoadPreset, and printed in
        // the panel header.
        suite->SetParamsVersion(id, 13);
        // The four bytes include a zero and a high byte, so the preset must write them as hex;
        // they appear as "0001fe22".
        const uint8_t bytes[] = {0, 1, 0xFE, 0x22};
        suite->SetParamPrivateData(id, 0, "BUTTON", sizeof bytes, bytes);
    }

    // `Add` declares one parameter in GRP. `info` is value-initialized, so any range or value that
    // `fill` does not set stays zero. `structVersion` is set before `fill` runs, and `<< name`
    // labels a refused declaration with its identifier.
    template <class Fill>
    void Add(const char* name, exParamType type, Fill fill, int32_t flags = 0)
    {
        exNewParamInfo info{};
        std::strcpy(info.identifier, name);
        info.paramType = type;
        info.flags = flags;
        info.paramValues.structVersion = exParamValuesVersion;
        fill(info.paramValues);
        ASSERT_EQ(suite->AddParam(id, 0, "GRP", &info), exResult_Success) << name;
    }

    // The host owns the parameter store that the suite writes and that `host.Params()` reads back.
    Host host;
    const PrSDKExportParamSuite* suite = nullptr;
    exExporterID id = 0;
};

}  // namespace

// Pass 1 compares current values with defaults; the later steps cover choice lists, private data,
// the params version and group labels.
TEST_F(ParamStoreTest, KeepsDeclarationsValuesListsAndPrivateData)
{
    exParamValues v{};
    ASSERT_EQ(suite->GetParamValue(id, 0, "WIDTH", &v), exResult_Success);
    EXPECT_EQ(v.value.intValue, 1920);
    EXPECT_EQ(v.rangeMax.intValue, 8192);
    // ChangeParam replaces the whole current value record, including `hidden`, which was 0 at
    // declaration.
    v.value.intValue = 640;
    v.hidden = 1;
    ASSERT_EQ(suite->ChangeParam(id, 0, "WIDTH", &v), exResult_Success);
    const Param* width = host.Params().FindParam(0, "WIDTH");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->values.value.intValue, 640);
    EXPECT_EQ(width->values.hidden, 1);
    EXPECT_EQ(width->declared.value.intValue, 1920);  // the default is kept apart

    // SetUp added four choice pairs to MODE.
    EXPECT_EQ(host.Params().FindParam(0, "MODE")->list.size(), 4u);
    EXPECT_EQ(suite->ClearConstrainedValues(id, 0, "MODE"), exResult_Success);
    EXPECT_TRUE(host.Params().FindParam(0, "MODE")->list.empty());

    // Asking with a null buffer returns only the byte count: the four bytes stored on BUTTON.
    uint32_t size = 0;
    ASSERT_EQ(suite->GetParamPrivateData(id, 0, "BUTTON", &size, nullptr), exResult_Success);
    EXPECT_EQ(size, 4u);
    size = 0;
    suite->GetParamPrivateData(id, 0, "WIDTH", &size, nullptr);
    EXPECT_EQ(size, 0u);  // none stored

    int32_t version = 0;
    suite->GetParamsVersion(id, &version);
    EXPECT_EQ(version, 13);
    // SetParamName also works on a group id, and marks the label as set.
    EXPECT_EQ(suite->SetParamName(id, 0, "GRP", u"Group label"), exResult_Success);
    EXPECT_TRUE(host.Params().FindGroup(0, "GRP")->labelSet);
}

TEST_F(ParamStoreTest, RefusesBadDeclarationsAndQueries)
{
    // `info` keeps its zero range and values; each call changes one thing so that the refusal has
    // a single cause.
    exNewParamInfo info{};
    std::strcpy(info.identifier, "WIDTH");
    info.paramType = exParamType_int;
    EXPECT_EQ(suite->AddParam(id, 0, "GRP", &info), exResult_InvalidArgument);  // duplicate
    std::strcpy(info.identifier, "NEW");
    EXPECT_EQ(suite->AddParam(id, 0, "NO_GROUP", &info), exResult_InvalidArgument);
    EXPECT_EQ(suite->AddParam(id, 1, "GRP", &info), exResult_InvalidArgument);  // no multigroup 1
    info.paramType = 5;
    EXPECT_EQ(suite->AddParam(id, 0, "GRP", &info), exResult_InvalidArgument);  // unknown type
    // The parent "NOWHERE" was never declared, so the group has nowhere to go.
    EXPECT_EQ(suite->AddParamGroup(id, 0, "NOWHERE", "G2", u"x", 0, 0), exResult_InvalidArgument);

    exParamValues v{};
    v.value.intValue = 12345;
    EXPECT_EQ(suite->GetParamValue(id, 0, "MISSING", &v), exResult_InvalidArgument);
    EXPECT_EQ(v.value.intValue, 12345);  // left as it was
    // A string with no NUL in its 256 units is refused and the old one kept.
    ASSERT_EQ(suite->GetParamValue(id, 0, "NAME", &v), exResult_Success);
    // Overwriting all 256 units also removes the terminator the value had.
    std::fill(std::begin(v.paramString), std::end(v.paramString), u'a');
    EXPECT_EQ(suite->ChangeParam(id, 0, "NAME", &v), exResult_InvalidArgument);
    // The stored value is still the one from SetUp, byte for byte after UTF-8 conversion.
    EXPECT_EQ(ToUtf8(host.Params().FindParam(0, "NAME")->values.paramString), "Ünïcode \"quoted\"\n");
    // Another exporter id is not this instance.
    EXPECT_EQ(suite->GetParamValue(id + 1, 0, "WIDTH", &v), exResult_InvalidArgument);
}

// SetFromText reports a refusal by throwing `std::invalid_argument`, which the loop turns into
// `accepted = false`.
TEST_F(ParamStoreTest, UserEditsFromText)
{
    struct Case {
        const char* id;
        const char* text;
        bool accepted;
    };
    // The cases cover WIDTH at and past both range ends, with trailing junk and with empty text.
    // MODE and PAR are set by number or by label. ON takes "0" or "true". RATE refuses "nan", FPS
    // takes a rate fraction, and BUTTON and an unknown id are refused.
    const Case cases[] = {
        {"WIDTH", "1280", true},   {"WIDTH", "16", true},      {"WIDTH", "15", false},
        {"WIDTH", "8193", false},  {"WIDTH", "12a", false},    {"WIDTH", "", false},
        {"MODE", "3", true},       {"MODE", "Mode 2", true},   {"MODE", "4", false},
        {"ON", "0", true},         {"ON", "true", true},       {"ON", "maybe", false},
        {"RATE", "44100.5", true}, {"RATE", "nan", false},     {"FPS", "30000/1001", true},
        {"FPS", "0/1", false},     {"FPS", "1", true},         {"FPS", "0", false},
        {"PAR", "2/1", true},      {"PAR", "Square", true},    {"PAR", "4/3", false},
        {"NAME", "x", true},       {"BUTTON", "1", false},     {"NOPE", "1", false},
    };
    // All cases run on the same store in order, so each accepted edit stays in place for the cases
    // that follow.
    for (const Case& c : cases) {
        bool accepted = true;
        try {
            host.Params().SetFromText(0, c.id, c.text, kTicksPerSecond);
        } catch (const std::invalid_argument&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.id << "=" << c.text;
    }
    // A rate given as a fraction is stored as the length of one frame in ticks, not as the rate
    // itself.
    host.Params().SetFromText(0, "FPS", "30000/1001", kTicksPerSecond);
    EXPECT_EQ(host.Params().FindParam(0, "FPS")->values.value.timeValue, TicksPerFrame(30000, 1001));
    host.Params().SetFromText(0, "MODE", "Mode 2", kTicksPerSecond);
    EXPECT_EQ(host.Params().FindParam(0, "MODE")->values.value.intValue, 2);
    // 255 UTF-16 units fit the string with its NUL; 256 do not.
    EXPECT_NO_THROW(host.Params().SetFromText(0, "NAME", std::string(255, 'n'), kTicksPerSecond));
    EXPECT_THROW(host.Params().SetFromText(0, "NAME", std::string(256, 'n'), kTicksPerSecond), std::invalid_argument);
    // Units, not characters, count: 127 characters outside the BMP take 254.
    std::string emoji;
    // This adds 127 four-byte UTF-8 sequences. With "a" appended they need 254 + 1 = 255 units,
    // which fits with the NUL; with "ab" they need 256, which does not.
    for (int i = 0; i < 127; ++i)
        emoji += "\xF0\x9F\x8E\xA5";
    EXPECT_NO_THROW(host.Params().SetFromText(0, "NAME", emoji + "a", kTicksPerSecond));
    EXPECT_THROW(host.Params().SetFromText(0, "NAME", emoji + "ab", kTicksPerSecond), std::invalid_argument);
}

TEST_F(ParamStoreTest, PresetRoundTripKeepsEveryValueAndState)
{
    // Three values are moved off their declared defaults, so the round trip must carry current
    // values and not only defaults.
    host.Params().SetFromText(0, "WIDTH", "1234", kTicksPerSecond);
    host.Params().SetFromText(0, "RATE", "44100.25", kTicksPerSecond);
    host.Params().SetFromText(0, "PAR", "2/1", kTicksPerSecond);
    // The process id in the folder name keeps concurrent runs from sharing or deleting each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("exporthost_preset_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "p.txt").string();
    host.Params().SavePreset(path);

    // `loaded` starts with no multigroups; LoadPreset rebuilds the tree, values, private data and
    // version from the file alone.
    ParamStore loaded;
    loaded.LoadPreset(path);
    EXPECT_EQ(loaded.Version(), 13);
    const MultiGroup& a = host.Params().Multi(0);
    const MultiGroup& b = loaded.Multi(0);
    ASSERT_EQ(a.params.size(), b.params.size());
    ASSERT_EQ(a.groups.size(), b.groups.size());
    // Groups and parameters are compared by index, so loading must keep declaration order.
    for (size_t i = 0; i < a.groups.size(); ++i) {
        EXPECT_EQ(a.groups[i].id, b.groups[i].id);
        EXPECT_EQ(a.groups[i].parent, b.groups[i].parent);
        EXPECT_EQ(a.groups[i].name, b.groups[i].name);
        EXPECT_EQ(a.groups[i].hidden, b.groups[i].hidden);
    }
    for (size_t i = 0; i < a.params.size(); ++i) {
        const Param& p = a.params[i];
        const Param& q = b.params[i];
        EXPECT_EQ(p.id, q.id);
        EXPECT_EQ(p.group, q.group);
        EXPECT_EQ(p.type, q.type) << p.id;
        // Values are compared through their text form, so every parameter type is compared the
        // same way.
        EXPECT_EQ(ParamStore::ValueText(p), ParamStore::ValueText(q)) << p.id;
        EXPECT_EQ(ParamStore::OneValueText(p.type, p.values.rangeMin), ParamStore::OneValueText(q.type, q.values.rangeMin));
        EXPECT_EQ(ParamStore::OneValueText(p.type, p.values.rangeMax), ParamStore::OneValueText(q.type, q.values.rangeMax));
        EXPECT_EQ(p.values.hidden, q.values.hidden) << p.id;
        EXPECT_EQ(p.privateData, q.privateData) << p.id;
    }
    // Index 3 is RATE in SetUp's order. 44100.25 is exact in binary, so `==` checks that the
    // preset did not lose digits.
    EXPECT_EQ(b.params[3].values.value.floatValue, 44100.25);  // exact, not rounded
    EXPECT_EQ(b.order.size(), a.order.size());

    // The file is for people too: one line per item, readable values.
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The WIDTH line shows the current value 1234 next to the declared range 16..8192.
    EXPECT_NE(text.find("param \"WIDTH\" group=\"GRP\" type=int flags=0 value=1234 min=16 max=8192 hidden=0"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("private \"BUTTON\" bytes=0001fe22"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

// Each bad file is loaded into a store that already has one multigroup. The error must name the
// file line, as in ":3:", and the store must still hold exactly that one multigroup, so nothing
// read before the error is kept.
TEST(ParamStorePresets, BadFilesAreRefusedWithTheirLineAndLeaveTheStoreAlone)
{
    const auto dir = std::filesystem::temp_directory_path() / ("exporthost_badpreset_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    // Cases in order: a wrong first line, an empty file, a group before any multigroup, a
    // parameter in an undeclared group, an unknown type, an unclosed quote, and a value that does
    // not parse.
    const Case cases[] = {
        {"magic", "not a preset\n", ":1: not an exporthost preset"},
        {"empty", "", "empty preset"},
        {"before", "exporthost-preset 1\ngroup \"G\" parent=\"ADBETopParamGroup\" name=\"\" hidden=0 disabled=0\n",
         ":2: group before any multigroup"},
        {"orphan", "exporthost-preset 1\nmultigroup 0\nparam \"P\" group=\"NONE\" type=int flags=0 value=1 min=0 max=0 hidden=0 disabled=0\n",
         ":3: parameter P cannot be added"},
        {"type", "exporthost-preset 1\nmultigroup 0\ngroup \"G\" parent=\"ADBETopParamGroup\" name=\"\" hidden=0 disabled=0\nparam \"P\" group=\"G\" type=blob flags=0 hidden=0 disabled=0\n",
         ":4: unknown parameter type blob"},
        {"quote", "exporthost-preset 1\nmultigroup 0\ngroup \"G parent=x\n", ":3: unterminated text"},
        {"value", "exporthost-preset 1\nmultigroup 0\ngroup \"G\" parent=\"ADBETopParamGroup\" name=\"\" hidden=0 disabled=0\nparam \"P\" group=\"G\" type=int flags=0 value=x min=0 max=0 hidden=0 disabled=0\n",
         ":4: bad value"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before LoadPreset opens it.
        std::ofstream(path) << c.text;
        ParamStore store;
        int32_t mg = 0;
        store.AddMultiGroup(&mg);
        try {
            store.LoadPreset(path);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(store.MultiGroupCount(), 1u) << c.name;  // untouched
    }
    std::filesystem::remove_all(dir);
}

TEST_F(ParamStoreTest, PanelShowsTabsGroupsLabelsValuesListsAndHiddenItems)
{
    // Only these three parameters get labels; the others print "(no label)".
    suite->SetParamName(id, 0, "WIDTH", u"Width");
    suite->SetParamName(id, 0, "MODE", u"Mode");
    suite->SetParamName(id, 0, "ON", u"Enabled");
    const std::string panel = PrintPanel(host.Params(), 0, kTicksPerSecond);
    // These fragments cover the header with the version, the tab, the hidden group, a range, the
    // MODE list with `(*)` on the current choice, a ticked hidden box, frame rate as ticks and
    // fps, a ratio with its label, and a button in angle brackets.
    const char* expected[] = {
        "Export settings, parameters version 13\n",
        "== Tab: Tab one [TAB]\n",
        "  -- Group [GRP] (hidden)\n",
        "    Width [WIDTH]: 1920 (range 16..8192)\n",
        "    Mode [MODE]: 1 \"Mode 1\"",
        "        ( ) 0 \"Mode 0\"\n        (*) 1 \"Mode 1\"\n",
        "    [x] Enabled [ON] (hidden)\n",
        "(no label) [FPS]: 10160640000 ticks (25.000 fps)",
        "(no label) [PAR]: 1/1 \"Square\"",
        "<(no label)> [BUTTON] button\n",
    };
    // Each fragment is searched for anywhere in the panel, so only their presence is checked, not
    // their order.
    for (const char* line : expected)
        EXPECT_NE(panel.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << panel;
}
