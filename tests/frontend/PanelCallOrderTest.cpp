// The order in which the panel handlers talk to the host's parameter suite.
// The stand-in editor keeps only the resulting state; here a recording suite
// keeps every call, so the order of labels and value lists can be checked.
#include "GenerateDefaultParams.h"
#include "PanelTable.h"
#include "PostProcessParams.h"
#include "SDK_Exporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the exporter's post-process and default-parameter entry points against a parameter suite
// whose function pointers append a Call record for each group, parameter, name, description,
// clear, pair, version and private-data call. The tests can then check the order of those calls,
// not just the state they leave. SetUp empties the static log and the static button buffer, wires
// the recording functions into the suite, and attaches the suite and a time suite to an
// ExporterInstanceData block that becomes each record's privateData. Ids and IndexOf scan the log
// in call order. A last test checks safeStrCpy on its own.
struct Call {
    std::string what;  // "name", "description", "clear", "pair", "group", "param", "version", ...
    std::string id;
    std::u16string text;
};

// Function-local static, so the free recording functions, which get no fixture pointer, all write
// to one log. SetUp clears it, but calls keep piling up across several PostProcess runs unless a
// test clears it itself.
std::vector<Call>& Calls()
{
    static std::vector<Call> calls;
    return calls;
}

// Bytes the host holds for the codec button. GetParamPrivateData reports only their size, and
// SetParamPrivateData replaces them whole.
std::vector<uint8_t>& CodecButtonData()
{
    static std::vector<uint8_t> data;
    return data;
}

// Tick rate handed to the exporter through the time suite's GetTicksPerSecond.
constexpr PrTime kTicksPerSecond = 254016000000;

// Writes 0 as the new multigroup's index. Every other recording function ignores the index it is
// given.
prResult AddMultiGroup(exExporterID, int32_t* index)
{
    Calls().push_back({"multigroup", "", u""});
    *index = 0;
    return exResult_Success;
}
// Only the group's id and display name are logged. Ordering checks on groups therefore go by id
// alone.
prResult AddParamGroup(exExporterID, int32_t, const char* parent, const char* id, const PrUTF16Char* name, int32_t,
                       int32_t)
{
    Calls().push_back({"group", id, name});
    (void)parent;
    return exResult_Success;
}
prResult AddParam(exExporterID, int32_t, const char*, const exNewParamInfo* info)
{
    // The identifier field must be NUL-terminated within its bytes.
    const size_t length = strnlen(info->identifier, exIdentifierLength);
    // A length equal to exIdentifierLength means strnlen reached the end of the field without
    // finding a NUL.
    EXPECT_LT(length, static_cast<size_t>(exIdentifierLength));
    // Builds the id from the measured length, so an unterminated field is never read past its
    // bytes.
    Calls().push_back({"param", std::string(info->identifier, length), u""});
    return exResult_Success;
}
prResult SetParamName(exExporterID, int32_t, const char* id, const PrUTF16Char* name)
{
    Calls().push_back({"name", id, name});
    return exResult_Success;
}
prResult SetParamDescription(exExporterID, int32_t, const char* id, const PrUTF16Char* text)
{
    Calls().push_back({"description", id, text});
    return exResult_Success;
}
prResult ClearConstrainedValues(exExporterID, int32_t, const char* id)
{
    Calls().push_back({"clear", id, u""});
    return exResult_Success;
}
prResult AddConstrainedValuePair(exExporterID, int32_t, const char* id, const exOneParamValue*,
                                 const PrUTF16Char* label)
{
    Calls().push_back({"pair", id, label});
    return exResult_Success;
}
prResult SetParamsVersion(exExporterID, int32_t version)
{
    Calls().push_back({"version", std::to_string(version), u""});
    return exResult_Success;
}
// Writes only the size and leaves the buffer pointer untouched. An empty CodecButtonData reports
// 0, and CodecButtonDataIsSetOnlyWhenTheHostHasNone expects a store only in that case.
prResult GetParamPrivateData(exExporterID, int32_t, const char*, uint32_t* size, void*)
{
    *size = static_cast<uint32_t>(CodecButtonData().size());
    return exResult_Success;
}
// Replacing the buffer makes the next GetParamPrivateData report the stored size, as a host would.
prResult SetParamPrivateData(exExporterID, int32_t, const char* id, uint32_t size, const void* data)
{
    Calls().push_back({"private", id, u""});
    const auto* bytes = static_cast<const uint8_t*>(data);
    CodecButtonData().assign(bytes, bytes + size);
    return exResult_Success;
}
prResult GetTicksPerSecond(PrTime* ticks)
{
    *ticks = kTicksPerSecond;
    return exResult_Success;
}

class PanelCallOrder : public testing::Test {
protected:
    // Both statics outlive each test, so they must be emptied here. The suites are
    // value-initialised members, so any pointer not set below stays null.
    void SetUp() override
    {
        Calls().clear();
        CodecButtonData().clear();
        suite.AddMultiGroup = &AddMultiGroup;
        suite.AddParamGroup = &AddParamGroup;
        suite.AddParam = &AddParam;
        suite.SetParamName = &SetParamName;
        suite.SetParamDescription = &SetParamDescription;
        suite.ClearConstrainedValues = &ClearConstrainedValues;
        suite.AddConstrainedValuePair = &AddConstrainedValuePair;
        suite.SetParamsVersion = &SetParamsVersion;
        suite.GetParamPrivateData = &GetParamPrivateData;
        suite.SetParamPrivateData = &SetParamPrivateData;
        time.GetTicksPerSecond = &GetTicksPerSecond;
        block.exportParamSuite = &suite;
        block.timeSuite = &time;
    }

    // Passes a null exporter id and a record whose privateData is the fixture's block carrying the
    // recording suites.
    prResult PostProcess()
    {
        exPostProcessParamsRec record{};
        record.privateData = &block;
        return exSDKPostProcessParams(nullptr, &record);
    }

    static std::vector<std::string> Ids(const std::string& what)
    {
        std::vector<std::string> ids;
        for (const Call& call : Calls())
            if (call.what == what)
                ids.push_back(call.id);
        return ids;
    }

    // Returns the first match in call order. On no match it adds a non-fatal failure and returns
    // the log size, a position past every real call.
    static size_t IndexOf(const std::string& what, const std::string& id)
    {
        for (size_t i = 0; i < Calls().size(); ++i)
            if (Calls()[i].what == what && Calls()[i].id == id)
                return i;
        ADD_FAILURE() << "no " << what << " call for " << id;
        return Calls().size();
    }

    PrSDKExportParamSuite suite{};
    PrSDKTimeSuite time{};
    ExporterInstanceData block{};
};

} // namespace

TEST_F(PanelCallOrder, ValueListsAreFilledInTheirOwnOrderNotTheTabOrder)
{
    ASSERT_EQ(PostProcess(), exResult_Success);
    // The fit mode of the Windows tab is filled before the output type of the
    // macOS tab, although the macOS tab is created first.
    EXPECT_EQ(Ids("clear"), (std::vector<std::string>{"ADBEVideoCodec", "ADBEVideoAspect", "ADBEVideoFPS",
                                                       "ADBEVideoFieldType", "VPX_ENCODING_MODE",
                                                       "ADBEAudioRatePerSecond", "ADBEAudioNumChannels",
                                                       "SCR_FIT_MODE", "INS_M_OUT_MODE"}));
    // Every list parameter of the panel is filled exactly once.
    size_t lists = 0;
    for (const pndw::PanelItem& item : pndw::PanelItems())
        lists += !item.list.empty();
    // Each panel item with a non-empty list must have exactly one clear. The expected order above
    // holds nine.
    EXPECT_EQ(lists, Ids("clear").size());
    // The fill-order table must cover the same lists, no more and no fewer.
    EXPECT_EQ(pndw::PanelListsInFillOrder().size(), lists);
}

TEST_F(PanelCallOrder, EachListIsClearedThenFilledPairByPair)
{
    ASSERT_EQ(PostProcess(), exResult_Success);
    // Within the list phase, a list's pairs follow its clear and precede the
    // next list's clear.
    std::string current;
    // Remembers the latest clear. A pair whose id differs from it was added outside its own
    // clear-then-fill run.
    for (const Call& call : Calls()) {
        if (call.what == "clear") {
            current = call.id;
        } else if (call.what == "pair") {
            EXPECT_EQ(call.id, current);
        }
    }
    std::vector<std::u16string> fitModes;
    for (const Call& call : Calls())
        if (call.what == "pair" && call.id == "SCR_FIT_MODE")
            fitModes.push_back(call.text);
    EXPECT_EQ(fitModes, (std::vector<std::u16string>{u"Stretch", u"Fit", u"Crop"}));
}

TEST_F(PanelCallOrder, LabelsComeFirstExceptThoseSetJustBeforeTheirList)
{
    ASSERT_EQ(PostProcess(), exResult_Success);
    // The codec list is the first one cleared, per the order checked in the first test, so this
    // marks the start of the list phase.
    const size_t firstClear = IndexOf("clear", "ADBEVideoCodec");
    // These three are labelled right before their own list is cleared.
    for (const char* id : {"VPX_ENCODING_MODE", "SCR_FIT_MODE", "INS_M_OUT_MODE"}) {
        const size_t label = IndexOf("name", id);
        EXPECT_GT(label, firstClear) << id;
        // Label index plus one equal to the clear index means nothing, not even a description, is
        // logged between the name and its clear.
        EXPECT_EQ(label + 1, IndexOf("clear", id)) << id;
    }
    // Every other label, and the codec's description, before any list.
    for (size_t i = 0; i < Calls().size(); ++i) {
        const Call& call = Calls()[i];
        if ((call.what == "name" || call.what == "description") && call.id != "VPX_ENCODING_MODE" &&
            call.id != "SCR_FIT_MODE" && call.id != "INS_M_OUT_MODE") {
            EXPECT_LT(i, firstClear) << call.what << " " << call.id;
        }
    }
    EXPECT_EQ(Calls()[IndexOf("description", "ADBEVideoCodec")].text, u"The video codec to be used for encode.");
    EXPECT_EQ(Calls()[IndexOf("name", "INS_M_OUT_MODE")].text, u"Output Type");
    // Tabs that keep their creation names get no label; the rate has none.
    for (const char* unlabelled : {"ADBEVideoTabGroup", "ADBEAudioTabGroup", "ID_VPXGROUP", "ADBEAudioRatePerSecond"}) {
        const auto names = Ids("name");
        EXPECT_EQ(std::count(names.begin(), names.end(), unlabelled), 0) << unlabelled;
    }
}

TEST_F(PanelCallOrder, CodecButtonDataIsSetOnlyWhenTheHostHasNone)
{
    ASSERT_EQ(PostProcess(), exResult_Success);
    // An empty host buffer reports size 0, so the post-process stores four zero bytes under the
    // codec button.
    EXPECT_EQ(CodecButtonData(), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(Ids("private"), std::vector<std::string>{"ADBEVideoCodecPrefsButton"});

    Calls().clear();
    // The log is cleared but a two-byte buffer is kept, so the getter now reports size 2 and the
    // second run must not write.
    CodecButtonData() = {9, 9};
    ASSERT_EQ(PostProcess(), exResult_Success);
    EXPECT_TRUE(Ids("private").empty());
    EXPECT_EQ(CodecButtonData(), (std::vector<uint8_t>{9, 9}));
}

TEST_F(PanelCallOrder, DefaultsDeclareTheTreeThenTheVersion)
{
    // Default generation uses the same block, so the same recording suites log the tree it
    // declares.
    exGenerateDefaultParamRec record{};
    record.privateData = &block;
    ASSERT_EQ(exSDKGenerateDefaultParams(nullptr, &record), exResult_Success);
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front().what, "multigroup");
    EXPECT_EQ(Calls().back().what, "version");
    EXPECT_EQ(Calls().back().id, "13");
    // Every group is created before anything is put into it.
    const auto params = Ids("param");
    // Panel items are either groups or params, so items minus logged groups gives the expected
    // param count.
    EXPECT_EQ(params.size(), pndw::PanelItems().size() - Ids("group").size());
    for (const pndw::PanelItem& item : pndw::PanelItems()) {
        if (item.kind != pndw::PanelItemKind::Param)
            continue;
        // An unknown parent makes IndexOf return the log size, which fails this comparison as well
        // as adding its own failure.
        EXPECT_LT(IndexOf("group", item.parent), IndexOf("param", item.identifier)) << item.identifier;
    }
}

TEST(SafeStrCpy, CopiesWithinTheFieldAndTerminates)
{
    struct Case {
        const char* source;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"VPX_BITRATE", 256, "VPX_BITRATE"},
        {"VPX_BITRATE", 4, "VPX"},
        {"abc", 4, "abc"},  // exactly fits with its NUL
        {"", 8, ""},
        {nullptr, 8, ""},
        {"x", 1, ""},
    };
    for (const Case& c : cases) {
        char field[16];
        std::memset(field, '#', sizeof field);
        // The size is capped at 15, one below the field, so at least the last byte must still be
        // '#'. For example, {"VPX_BITRATE", 4} must leave "VPX" plus its NUL in bytes 0 to 3.
        safeStrCpy(field, c.size < sizeof field ? c.size : sizeof field - 1, c.source);
        EXPECT_STREQ(field, c.expected) << (c.source ? c.source : "(null)") << " " << c.size;
        // Everything after the terminator must still be '#', so the copy writes no more than the
        // kept characters and one NUL. This includes the null-source and size-1 cases, which must
        // write only the NUL.
        const size_t used = std::strlen(field) + 1;
        EXPECT_TRUE(std::all_of(field + used, field + sizeof field, [](char ch) { return ch == '#'; }));
    }
    char untouched = '#';
    // A size of 0 must leave even the first byte alone.
    safeStrCpy(&untouched, 0, "abc");
    EXPECT_EQ(untouched, '#');
}
