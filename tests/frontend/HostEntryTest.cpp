/*
 * Drives the exporter plug-in's entry point through the PluginTest fixture and a scripted fake
 * host. It checks selector dispatch, the startup and file-extension records, and how suites and
 * the per-instance memory block are acquired and released. The host logs each acquire and release
 * as a SuiteEvent. Calls filters that log by kind, and Expected builds the matching list from
 * kAcquireOrder or kReleaseOrder, leaving out any suites that were refused. Tests that need a
 * failing host build their own exporthost::Host, scripted to lack the basic suite, refuse suites
 * or fail allocation.
 */
#include "PluginFixture.h"

#include <climits>
#include <cstring>

using exporthost::SuiteEvent;

namespace {

// Reads up to the first NUL, so a plug-in that leaves out the terminator runs into the 0xA5 fill.
std::u16string Text(const PrUTF16Char* buffer) { return std::u16string(buffer); }

struct SuiteCall {
    SuiteEvent::Kind kind;
    std::string name;
    int32_t version;
    // The defaulted == compares kind, name and version, letting gtest compare whole vectors; the
    // operator<< below prints a mismatched call readably.
    bool operator==(const SuiteCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SuiteCall& call)
{
    return out << (call.kind == SuiteEvent::Kind::Acquire ? "acquire " : "release ") << call.name << " " << call.version;
}

std::vector<SuiteCall> Calls(const std::vector<SuiteEvent>& events, SuiteEvent::Kind kind)
{
    std::vector<SuiteCall> calls;
    for (const SuiteEvent& event : events)
        if (event.kind == kind)
            calls.push_back({event.kind, event.name, event.version});
    return calls;
}

// Acquisition order at instance start. The memory manager suite comes first here and last in
// kReleaseOrder, so it brackets all the other suites.
const std::vector<std::pair<std::string, int32_t>> kAcquireOrder = {
    {"Premiere Memory Manager Suite", 4}, {"MediaCore Export Param Suite", 4},
    {"MediaCore Export Progress Suite", 2}, {"MediaCore Export File Suite", 1},
    {"MediaCore Export Info Suite", 1},     {"Premiere Error Suite", 3},
    {"Premiere Clip Render Suite", 3},      {"Marker Suite", 3},
    {"Premiere PPix Suite", 1},             {"MediaCore Sequence Audio Suite", 1},
    {"MediaCore Sequence Render Suite", 4}, {"Premiere Time Suite", 1},
    {"MediaCore Exporter Utility Suite", 1}, {"Premiere PPix 2 Suite", 3},
    {"Premiere Window Suite", 1}};

// Besides the memory manager moving to the end, the time suite is released after the PPix 2 suite
// rather than where it was acquired.
const std::vector<std::pair<std::string, int32_t>> kReleaseOrder = {
    {"MediaCore Export Param Suite", 4},    {"MediaCore Export Progress Suite", 2},
    {"MediaCore Export File Suite", 1},     {"MediaCore Export Info Suite", 1},
    {"Premiere Error Suite", 3},            {"Premiere Clip Render Suite", 3},
    {"Marker Suite", 3},                    {"Premiere PPix Suite", 1},
    {"MediaCore Sequence Audio Suite", 1},  {"MediaCore Sequence Render Suite", 4},
    {"MediaCore Exporter Utility Suite", 1}, {"Premiere PPix 2 Suite", 3},
    {"Premiere Time Suite", 1},             {"Premiere Window Suite", 1},
    {"Premiere Memory Manager Suite", 4}};

// Skipped names are dropped, so a refused suite is expected never to be released.
std::vector<SuiteCall> Expected(SuiteEvent::Kind kind, const std::vector<std::pair<std::string, int32_t>>& order,
                                const std::set<std::string>& skipped = {})
{
    std::vector<SuiteCall> calls;
    for (const auto& [name, version] : order)
        if (!skipped.count(name))
            calls.push_back({kind, name, version});
    return calls;
}

} // namespace

TEST_F(PluginTest, SelectorsWithoutAHandler)
{
    struct Case {
        int32_t selector;
        prResult expected;
    };
    // Selectors with no handler, including negative and far out-of-range values, answer -100;
    // selector 14 is the one listed that answers 0.
    for (const Case c : {Case{1, -100}, Case{11, -100}, Case{12, -100}, Case{15, -100}, Case{16, -100},
                         Case{1000, -100}, Case{-1, -100}, Case{INT_MIN, -100}, Case{14, 0}}) {
        EXPECT_EQ(plugin->Call(c.selector, host.StdParms(), nullptr), c.expected) << c.selector;
    }
}

TEST_F(PluginTest, StartupDeclaresTheScreenSaverFormat)
{
    exExporterInfoRec info;
    std::memset(&info, 0xA5, sizeof info);  // the NULs must be written, not found
    // The index is reset after the fill because it is the one input field; the plug-in is asked
    // for its first format.
    info.exportReqIndex = 0;
    ASSERT_EQ(plugin->Call(exSelStartup, host.StdParms(), &info), exResult_Success);
    EXPECT_EQ(info.fileType, 0x53435652u);  // 'SCVR'
    EXPECT_EQ(info.classID, 0x53435652u);
    EXPECT_EQ(Text(info.fileTypeName), u"Screen Saver");
    EXPECT_EQ(Text(info.fileTypeDefaultExtension), u"screensaver");
    EXPECT_EQ(info.exportReqIndex, 0);
    EXPECT_EQ(info.wantsNoProgressBar, 0);
    EXPECT_EQ(info.hideInUI, 0);
    EXPECT_EQ(info.doesNotSupportAudioOnly, 0);
    EXPECT_EQ(info.canExportVideo, 1);
    EXPECT_EQ(info.canExportAudio, 1);
    EXPECT_EQ(info.singleFrameOnly, 0);
    EXPECT_EQ(info.interfaceVersion, 5);
    EXPECT_EQ(info.isCacheable, 0);
}

TEST_F(PluginTest, FileExtension)
{
    exQueryExportFileExtensionRec record;
    std::memset(&record, 0xA5, sizeof record);
    ASSERT_EQ(plugin->Call(exSelQueryExportFileExtension, host.StdParms(), &record), exResult_Success);
    EXPECT_EQ(Text(record.fileExtension), u"screensaver");
}

TEST_F(PluginTest, SuitesAreAcquiredAndReleasedInOrder)
{
    auto session = OpenSession();
    EXPECT_EQ(Calls(host.Record().suiteEvents, SuiteEvent::Kind::Acquire),
              Expected(SuiteEvent::Kind::Acquire, kAcquireOrder));
    // Each open session holds one memory block.
    EXPECT_EQ(host.LiveMemoryBlocks(), 1u);

    // The log is cleared so that only calls made by EndInstance are compared.
    host.Record().suiteEvents.clear();
    EXPECT_EQ(session->EndInstance(), exResult_Success);
    EXPECT_EQ(Calls(host.Record().suiteEvents, SuiteEvent::Kind::Release),
              Expected(SuiteEvent::Kind::Release, kReleaseOrder));
    EXPECT_EQ(host.OutstandingAcquisitions(), 0);
    EXPECT_EQ(host.LiveMemoryBlocks(), 0u);
    EXPECT_EQ(host.Record().badFrees, 0u);
    EXPECT_TRUE(host.Record().faults.empty());
}

TEST_F(PluginTest, RefusedSuitesStayNullAndAreNotReleased)
{
    const std::set<std::string> refused{"Premiere Error Suite", "Marker Suite", "Premiere PPix 2 Suite",
                                        "Premiere Window Suite", "MediaCore Export Info Suite"};
    host.Script().refusedSuites = refused;
    // The empty timeline leaves the info suite as the only source the test controls for frame
    // size, and that suite is refused here.
    auto session = OpenSession(exporthost::Timeline{});
    // Every suite is still asked for, in order.
    EXPECT_EQ(Calls(host.Record().suiteEvents, SuiteEvent::Kind::Acquire),
              Expected(SuiteEvent::Kind::Acquire, kAcquireOrder));
    // Without the info suite a new preset takes the fallback size.
    EXPECT_EQ(Param("ADBEVideoWidth").values.value.intValue, 720);
    EXPECT_EQ(Param("ADBEVideoHeight").values.value.intValue, 480);

    host.Record().suiteEvents.clear();
    EXPECT_EQ(session->EndInstance(), exResult_Success);
    EXPECT_EQ(Calls(host.Record().suiteEvents, SuiteEvent::Kind::Release),
              Expected(SuiteEvent::Kind::Release, kReleaseOrder, refused));
    EXPECT_EQ(host.OutstandingAcquisitions(), 0);
    EXPECT_EQ(host.LiveMemoryBlocks(), 0u);
}

TEST_F(PluginTest, BeginInstanceWithoutWhatTheBlockNeedsAnswers7AndHoldsNothing)
{
    struct Case {
        const char* what;
        bool noBasicSuite;
        bool refuseMemoryManager;
        bool memoryFails;
    };
    for (const Case c : {Case{"no basic suite", true, false, false}, Case{"no memory manager", false, true, false},
                         Case{"no memory", false, false, true}}) {
        exporthost::Host failing;
        failing.Script().noBasicSuite = c.noBasicSuite;
        if (c.refuseMemoryManager)
            failing.Script().refusedSuites.insert("Premiere Memory Manager Suite");
        if (c.memoryFails)
            failing.Script().memoryFailsFromCall = 1;
        // The record starts zero-filled, so a non-null privateData afterwards could only come from
        // the plug-in.
        exExporterInstanceRec record{};
        record.exporterPluginID = failing.ExporterID();
        EXPECT_EQ(plugin->Call(exSelBeginInstance, failing.StdParms(), &record), exResult_ErrMemory) << c.what;
        EXPECT_EQ(record.privateData, nullptr) << c.what;
        EXPECT_EQ(failing.OutstandingAcquisitions(), 0) << c.what;
        EXPECT_EQ(failing.LiveMemoryBlocks(), 0u) << c.what;
    }
}

// A null privateData must end cleanly without any suite call; with no basic suite, even a non-null
// privateData is left untouched.
TEST_F(PluginTest, EndInstanceWithoutBlockOrBasicSuiteCallsNothing)
{
    exExporterInstanceRec record{};
    record.exporterPluginID = host.ExporterID();
    EXPECT_EQ(plugin->Call(exSelEndInstance, host.StdParms(), &record), exResult_Success);
    EXPECT_TRUE(host.Record().suiteEvents.empty());

    exporthost::Host noBasic;
    noBasic.Script().noBasicSuite = true;
    int marker = 0;
    record.privateData = &marker;  // would crash if it were freed or read as a block
    EXPECT_EQ(plugin->Call(exSelEndInstance, noBasic.StdParms(), &record), exResult_Success);
    EXPECT_TRUE(noBasic.Record().suiteEvents.empty());
}

TEST_F(PluginTest, InstancesAreIndependent)
{
    auto first = OpenSession();
    // The second session shares the host and plug-in; it is ended first to show that each instance
    // releases only its own block and suites.
    auto second = std::make_unique<exporthost::Session>(host, *plugin);
    ASSERT_EQ(second->BeginInstance(), exResult_Success);
    EXPECT_NE(first->PrivateData(), second->PrivateData());
    EXPECT_EQ(host.LiveMemoryBlocks(), 2u);
    EXPECT_EQ(second->EndInstance(), exResult_Success);
    EXPECT_EQ(first->EndInstance(), exResult_Success);
    EXPECT_EQ(host.OutstandingAcquisitions(), 0);
    EXPECT_EQ(host.LiveMemoryBlocks(), 0u);
}
