// The basic suite's hand-out and bookkeeping, and the small suites: memory,
// time, file, info and progress, with their scripted answers.
#include "exporthost/Host.h"
#include "exporthost/Utf16.h"

#include <gtest/gtest.h>

using namespace exporthost;

namespace {

// Pairs a suite name with the one version the host answers for it; the refusal checks take the
// versions one below and one above it.
struct NameVersion {
    const char* name;
    int32_t version;
};

// Fifteen suites, each acquired once and never released in the first test, so all fifteen must
// still be outstanding when it ends.
const NameVersion kOffered[] = {
    {"MediaCore Export Param Suite", 4},    {"MediaCore Export Progress Suite", 2},
    {"MediaCore Export File Suite", 1},     {"MediaCore Export Info Suite", 1},
    {"Premiere Error Suite", 3},            {"Premiere Clip Render Suite", 3},
    {"Marker Suite", 3},                    {"Premiere PPix Suite", 1},
    {"MediaCore Sequence Audio Suite", 1},  {"MediaCore Sequence Render Suite", 4},
    {"Premiere Time Suite", 1},             {"MediaCore Exporter Utility Suite", 1},
    {"Premiere PPix 2 Suite", 3},           {"Premiere Window Suite", 1},
    {"Premiere Memory Manager Suite", 4},
};

}  // namespace

// Only exact name and version pairs are handed out, and a refused request must not add to the
// outstanding count.
TEST(HostSuites, OffersEverySuiteByNameAndExactVersionOnly)
{
    Host host;
    const exBasicSuite* basic = host.StdParms()->getBasicSuite();
    ASSERT_NE(basic, nullptr);
    for (const NameVersion& s : kOffered) {
        const void* suite = nullptr;
        EXPECT_EQ(basic->AcquireSuite(s.name, s.version, &suite), exResult_Success) << s.name;
        EXPECT_NE(suite, nullptr) << s.name;
        // One version up or down is another suite, which this host lacks.
        for (int32_t other : {s.version - 1, s.version + 1}) {
            // Seeded with a non-null address so the check can tell a refusal that clears the
            // out-pointer from one that leaves it alone.
            const void* refused = &other;  // must be overwritten with null
            EXPECT_EQ(basic->AcquireSuite(s.name, other, &refused), exResult_SuiteUnavailable) << s.name << " " << other;
            EXPECT_EQ(refused, nullptr) << s.name << " " << other;
        }
    }
    const void* unknown = &host;
    // The name lacks its last letter, so a near miss is refused like any unknown name.
    EXPECT_EQ(basic->AcquireSuite("MediaCore Export Param Suit", 4, &unknown), exResult_SuiteUnavailable);
    EXPECT_EQ(unknown, nullptr);
    // Only the fifteen successful acquisitions count; the thirty version misses and the misspelt
    // name add nothing.
    EXPECT_EQ(host.OutstandingAcquisitions(), static_cast<int>(std::size(kOffered)));
}

TEST(HostSuites, ScriptedRefusalLeavesTheSuiteNullAndIsRecorded)
{
    Host host;
    // A refused suite still produces a suite event, so the two requests leave two events in
    // request order, the refusal first.
    host.Script().refusedSuites.insert(kPrSDKExportInfoSuite);
    EXPECT_EQ(host.GetSuite<PrSDKExportInfoSuite>(kPrSDKExportInfoSuite, 1), nullptr);
    EXPECT_NE(host.GetSuite<PrSDKTimeSuite>(kPrSDKTimeSuite, 1), nullptr);
    ASSERT_EQ(host.Record().suiteEvents.size(), 2u);
    EXPECT_EQ(host.Record().suiteEvents[0].result, exResult_SuiteUnavailable);
    EXPECT_EQ(host.Record().suiteEvents[1].result, exResult_Success);
    // Releasing the refused suite is a fault: it was never handed out.
    EXPECT_EQ(host.ReleaseSuite(kPrSDKExportInfoSuite, 1), exResult_SuiteUnavailable);
    // The bad release is the only fault so far; the scripted refusal of the acquire is not one.
    EXPECT_EQ(host.Record().faults.size(), 1u);

    // Set after the host exists and still takes effect on the next request for the basic suite.
    host.Script().noBasicSuite = true;
    EXPECT_EQ(host.StdParms()->getBasicSuite(), nullptr);
}

TEST(HostSuites, RecordsAcquireAndReleaseInOrderAndCountsPairs)
{
    Host host;
    // Acquisitions are counted per name and version: three acquires, then releases of PPix 2 and
    // one time suite, leave 1; the next release reaches 0, and the fourth finds nothing and is
    // refused.
    host.GetSuite<void>(kPrSDKTimeSuite, 1);
    host.GetSuite<void>(kPrSDKTimeSuite, 1);
    host.GetSuite<void>(kPrSDKPPix2Suite, 3);
    EXPECT_EQ(host.ReleaseSuite(kPrSDKPPix2Suite, 3), exResult_Success);
    EXPECT_EQ(host.ReleaseSuite(kPrSDKTimeSuite, 1), exResult_Success);
    EXPECT_EQ(host.OutstandingAcquisitions(), 1);
    EXPECT_EQ(host.ReleaseSuite(kPrSDKTimeSuite, 1), exResult_Success);
    EXPECT_EQ(host.ReleaseSuite(kPrSDKTimeSuite, 1), exResult_SuiteUnavailable);  // one too many
    EXPECT_EQ(host.OutstandingAcquisitions(), 0);

    using K = SuiteEvent::Kind;
    // The refused release still appears as a Release event, so six successful calls and one
    // refusal make seven entries.
    const std::vector<std::pair<K, std::string>> expected = {
        {K::Acquire, kPrSDKTimeSuite}, {K::Acquire, kPrSDKTimeSuite}, {K::Acquire, kPrSDKPPix2Suite},
        {K::Release, kPrSDKPPix2Suite}, {K::Release, kPrSDKTimeSuite}, {K::Release, kPrSDKTimeSuite},
        {K::Release, kPrSDKTimeSuite}};
    ASSERT_EQ(host.Record().suiteEvents.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.Record().suiteEvents[i].kind, expected[i].first) << i;
        EXPECT_EQ(host.Record().suiteEvents[i].name, expected[i].second) << i;
    }
}

TEST(HostSuites, MemoryIsZeroedTrackedAndCanBeScriptedToFail)
{
    Host host;
    auto* memory = host.GetSuite<PrSDKMemoryManagerSuite>(kPrSDKMemoryManagerSuite, 4);
    ASSERT_NE(memory, nullptr);
    // The block comes back zero-filled and counts as live until it is disposed.
    PrMemoryPtr block = memory->NewPtrClear(64);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0);
    EXPECT_EQ(host.LiveMemoryBlocks(), 1u);
    memory->DisposePtr(block);
    EXPECT_EQ(host.LiveMemoryBlocks(), 0u);
    memory->DisposePtr(block);  // a second free is noticed, not done
    EXPECT_EQ(host.Record().badFrees, 1u);

    // The earlier allocation used call 1 of the allocation counter.
    host.Script().memoryFailsFromCall = 3;  // call 1 was above; call 2 still succeeds
    PrMemoryPtr second = memory->NewPtrClear(8);
    EXPECT_NE(second, nullptr);
    // Calls 3 and 4 both fail, so the scripted failure lasts from that call on rather than once.
    EXPECT_EQ(memory->NewPtrClear(8), nullptr);
    EXPECT_EQ(memory->NewPtrClear(8), nullptr);
    // Disposes the one block handed out after the script, so no block stays live.
    memory->DisposePtr(second);
}

TEST(HostSuites, TimeAndInfoDescribeTheSequence)
{
    Host host;
    Timeline t;
    t.width = 1280;
    t.height = 0;  // an audio-less, size-less source still answers
    // The rate is 30000/1001 frames per second, which gives 8475667200 ticks per frame.
    t.ticksPerFrame = TicksPerFrame(30000, 1001);
    t.fieldType = prFieldsLowerFirst;
    t.parNum = 10;
    t.parDen = 11;
    t.channelType = kPrAudioChannelType_51;
    host.SetSource(std::make_unique<SampleSource>(t));
    PrTime tps = 0;
    host.GetSuite<PrSDKTimeSuite>(kPrSDKTimeSuite, 1)->GetTicksPerSecond(&tps);
    EXPECT_EQ(tps, 254016000000LL);
    // Dividing first is exact here: 254016000000 / 30000 = 8467200, and times 1001 that is
    // 8475667200.
    EXPECT_EQ(t.ticksPerFrame, 254016000000LL / 30000 * 1001);

    auto* info = host.GetSuite<PrSDKExportInfoSuite>(kPrSDKExportInfoSuite, 1);
    struct Case { exSourceInfoKey key; int64_t expected; bool isTime; };
    // Frame rate is answered as a frame duration in ticks through timeValue; every other key
    // answers through intValue, with the field and channel enums expected as 2 and 3.
    const Case cases[] = {
        {kExSourceInfo_VideoWidth, 1280, false},       {kExSourceInfo_VideoHeight, 0, false},
        {kExSourceInfo_VideoFrameRate, t.ticksPerFrame, true}, {kExSourceInfo_VideoFieldType, 2, false},
        {kExSourceInfo_PixelAspectNumerator, 10, false}, {kExSourceInfo_PixelAspectDenominator, 11, false},
        {kExSourceInfo_AudioChannelType, 3, false},
    };
    for (const Case& c : cases) {
        exOneParamValue v{};
        // Preset to -7 so that an answer which never writes the value cannot pass an integer case.
        v.intValue = -7;
        ASSERT_EQ(info->GetExportSourceInfo(host.ExporterID(), c.key, &v), exResult_Success) << c.key;
        EXPECT_EQ(c.isTime ? v.timeValue : v.intValue, c.expected) << c.key;
    }
    exOneParamValue v{};
    // An exporter ID other than this host's is refused, and so is an unknown key such as 999.
    EXPECT_EQ(info->GetExportSourceInfo(host.ExporterID() + 1, kExSourceInfo_VideoWidth, &v), exResult_InvalidArgument);
    EXPECT_EQ(info->GetExportSourceInfo(host.ExporterID(), 999, &v), exResult_InvalidArgument);
}

TEST(HostSuites, FilePathAnswersLengthThenTextAndRefusesShortBuffers)
{
    Host host;
    // The last two bytes form one UTF-16 unit, so a length counted in bytes would differ from the
    // expected one.
    const std::string path = "/tmp/a b/Clip\xC3\xA9.screensaver";  // a non-ASCII name
    const exFileObject file = host.AddFileObject(path);
    auto* files = host.GetSuite<PrSDKExportFileSuite>(kPrSDKExportFileSuite, 1);
    int32_t length = 0;
    // A null buffer asks only for the length, in UTF-16 units including the terminator.
    ASSERT_EQ(files->GetPlatformPath(file, &length, nullptr), exResult_Success);
    EXPECT_EQ(length, static_cast<int32_t>(ToUtf16(path).size() + 1));  // the NUL counts
    std::vector<PrUTF16Char> buffer(static_cast<size_t>(length), u'x');
    // One unit short is refused, and the needed length is written back so the caller can retry
    // with a larger buffer.
    int32_t shortLength = length - 1;
    EXPECT_EQ(files->GetPlatformPath(file, &shortLength, buffer.data()), exResult_BufferTooSmall);
    EXPECT_EQ(shortLength, length);
    ASSERT_EQ(files->GetPlatformPath(file, &length, buffer.data()), exResult_Success);
    // The terminator fills the final slot of a buffer sized exactly to the reported length.
    EXPECT_EQ(buffer.back(), 0);
    EXPECT_EQ(ToUtf8(buffer.data(), buffer.size()), path);
    // Only one file object was added, so file + 1 names none.
    EXPECT_EQ(files->GetPlatformPath(file + 1, &length, buffer.data()), exResult_InvalidArgument);
}

TEST(HostSuites, ProgressRecordsCaptionsAndValuesAndAnswersAsScripted)
{
    Host host;
    // The keys are 1-based counts of UpdateProgressPercent calls alone: the 0.5 update is call 2
    // and answers paused, the 0.75 update is call 3 and answers cancel, and later calls answer
    // success again.
    host.Script().progressAnswers[2] = exResult_ExportPaused;
    host.Script().progressAnswers[3] = exResult_Cancel;
    std::vector<std::pair<std::string, float>> seen;
    host.SetProgressObserver([&](const std::string& c, float f) { seen.emplace_back(c, f); });
    auto* progress = host.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite, 2);
    const exExporterID id = host.ExporterID();
    PrUTF16Char caption[exStringLength];
    CopyToBuffer(u"Rendering Audio", caption, exStringLength);
    EXPECT_EQ(progress->SetProgressString(id, caption), exResult_Success);
    EXPECT_EQ(progress->UpdateProgressPercent(id, 0.25f), exResult_Success);
    EXPECT_EQ(progress->UpdateProgressPercent(id, 0.5f), exResult_ExportPaused);
    EXPECT_EQ(progress->WaitForResume(id), exResult_Success);
    EXPECT_EQ(progress->UpdateProgressPercent(id, 0.75f), exResult_Cancel);
    EXPECT_EQ(progress->UpdateProgressPercent(id, 0.8f), exResult_Success);
    // A cancel requested on the host is answered on the next update without any script entry.
    host.RequestCancel();
    EXPECT_EQ(progress->UpdateProgressPercent(id, 0.9f), exResult_Cancel);

    EXPECT_EQ(host.Record().captions, std::vector<std::string>{"Rendering Audio"});
    // Every fraction is recorded, including those answered with pause or cancel.
    EXPECT_EQ(host.Record().progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 0.8f, 0.9f}));
    EXPECT_EQ(host.Record().resumeWaits, 1u);
    ASSERT_FALSE(seen.empty());
    // The observer gets the latest caption together with each fraction.
    EXPECT_EQ(seen.back().first, "Rendering Audio");
    EXPECT_FLOAT_EQ(seen.back().second, 0.9f);

    // A caption with no NUL inside its 256 units is refused, not read past.
    PrUTF16Char unterminated[exStringLength];
    std::fill(std::begin(unterminated), std::end(unterminated), u'a');
    // No entry is added to the caption record, which was checked above to hold only the first
    // caption.
    EXPECT_EQ(progress->SetProgressString(id, unterminated), exResult_InvalidArgument);
    // A fraction outside 0..1 is noted.
    progress->UpdateProgressPercent(id, 1.5f);
    // Two faults are expected by now: the refused caption and the fraction above 1, whose result
    // goes unchecked.
    EXPECT_EQ(host.Record().faults.size(), 2u);
}

TEST(HostSuites, SuitesActOnTheCurrentHostAndCheckTheExporterId)
{
    // This suite pointer comes from the first host and is reused throughout, because suite calls
    // act on whichever host is current rather than on the host that handed them out.
    Host first;
    auto* progress = first.GetSuite<PrSDKExportProgressSuite>(kPrSDKExportProgressSuite, 2);
    {
        Host second;  // now current
        // While the second host is current, the first host's ID is refused.
        EXPECT_EQ(progress->UpdateProgressPercent(first.ExporterID(), 0.5f), exResult_InvalidArgument);
        EXPECT_EQ(progress->UpdateProgressPercent(second.ExporterID(), 0.5f), exResult_Success);
        EXPECT_EQ(second.Record().progress.size(), 1u);
        // Switches back to the first host while the second still exists.
        first.MakeCurrent();
        EXPECT_EQ(progress->UpdateProgressPercent(first.ExporterID(), 0.5f), exResult_Success);
    }
    // With the second host gone, the first is current again.
    EXPECT_EQ(progress->UpdateProgressPercent(first.ExporterID(), 0.6f), exResult_Success);
    // The refused update left nothing in the first host's record, so it holds only its two
    // successful updates.
    EXPECT_EQ(first.Record().progress.size(), 2u);
}
