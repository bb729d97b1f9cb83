// The exporter utility suite's render loop and the PPix 2 frames it hands out.
#include "exporthost/Host.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace exporthost;

namespace {

// `Call` holds one callback's arguments and copies of its three planes, packed to the picture
// width with no row padding.
struct Call {
    uint32_t pass, frame, repeat;
    uint32_t yRowBytes, uRowBytes, vRowBytes;
    std::vector<uint8_t> y, u, v;  // the pictures, read row by row through the strides
};

// The `Collector` reaches `Collect` through the loop's `void*` data argument and gathers every
// call the loop makes.
struct Collector {
    const PrSDKPPix2Suite* ppix2;
    int32_t width, height;
    std::vector<Call> calls;
    // A value of 0 never matches, because `calls.size()` is at least 1 when it is compared.
    uint32_t failAtCall = 0;  // 1-based; answer 99 there
    // `kept` holds the last handle passed in, so a test can try to use it after the loop has
    // returned.
    PPixHand kept = nullptr;
};

// `Collect` copies `width` bytes from each row starting at `r * rowBytes`, so any padding past the
// width is left out. It answers ExportFailed when the call count reaches `failAtCall`.
prResult Collect(uint32_t pass, uint32_t frame, uint32_t repeat, PPixHand ppix, void* data)
{
    auto* c = static_cast<Collector*>(data);
    Call call{pass, frame, repeat, 0, 0, 0, {}, {}, {}};
    char *y, *u, *v;
    if (c->ppix2->GetYUV420PlanarBuffers(ppix, PrPPixBufferAccess_ReadOnly, &y, &call.yRowBytes, &u, &call.uRowBytes,
                                         &v, &call.vRowBytes) != exResult_Success)
        return exResult_ExportFailed;
    // Chroma sizes round up: width 33 gives (33 + 1) / 2 = 17 and height 17 gives 9.
    const int32_t cw = (c->width + 1) / 2, ch = (c->height + 1) / 2;
    for (int32_t r = 0; r < c->height; ++r)
        call.y.insert(call.y.end(), y + r * call.yRowBytes, y + r * call.yRowBytes + c->width);
    for (int32_t r = 0; r < ch; ++r) {
        call.u.insert(call.u.end(), u + r * call.uRowBytes, u + r * call.uRowBytes + cw);
        call.v.insert(call.v.end(), v + r * call.vRowBytes, v + r * call.vRowBytes + cw);
    }
    c->calls.push_back(std::move(call));
    c->kept = ppix;
    // The count is read after the push, so `failAtCall` 2 fails on the second frame, after it was
    // recorded.
    return c->calls.size() == c->failAtCall ? exResult_ExportFailed : exResult_Success;
}

class RenderLoopTest : public ::testing::Test {
protected:
    // `Use` gives the host a sample of `frames` frames at 25 fps. The host takes ownership while
    // `sample` keeps a raw pointer for PictureKey and RenderVideo. The collector must copy the
    // same size that the loop renders.
    void Use(int32_t width, int32_t height, int64_t frames)
    {
        Timeline t;
        t.width = width;
        t.height = height;
        t.ticksPerFrame = TicksPerFrame(25, 1);
        t.duration = t.ticksPerFrame * frames;
        sample = new SampleSource(t);
        host.SetSource(std::unique_ptr<Source>(sample));
        collector.width = width;
        collector.height = height;
    }
    // `Params` returns a valid record for the whole timeline in 8-bit planar 4:2:0; tests spoil a
    // copy of it.
    ExportLoopRenderParams Params() const
    {
        ExportLoopRenderParams p{};
        p.recordSize = sizeof p;
        p.version = ExportLoopRenderParamsVersion;
        p.pixelFormat = PrPixelFormat_YUV420Planar8u_601;
        p.startTime = 0;
        p.endTime = host.GetTimeline().duration;
        return p;
    }
    prResult Run(uint32_t passes, ExportLoopRenderParams p)
    {
        return utility->DoMultiPassExportLoop(host.ExporterID(), &p, passes, &Collect, &collector);
    }
    // Runs of equal pictures of the sample: (first frame, length).
    std::vector<std::pair<uint32_t, uint32_t>> Runs(uint32_t frames) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        const PrTime tpf = host.GetTimeline().ticksPerFrame;
        for (uint32_t i = 0; i < frames; ++i) {
            // `i - 1` is evaluated only when `runs` is non-empty, that is when `i` ≥ 1, so it
            // never wraps.
            if (!runs.empty() && sample->PictureKey(i * tpf) == sample->PictureKey((i - 1) * tpf))
                ++runs.back().second;
            else
                runs.emplace_back(i, 1);
        }
        return runs;
    }

    Host host;
    SampleSource* sample = nullptr;  // owned by the host
    // Members are initialized in declaration order, so `host` already exists when these two
    // GetSuite calls run.
    const PrSDKExporterUtilitySuite* utility = host.GetSuite<PrSDKExporterUtilitySuite>(kPrSDKExporterUtilitySuite, 1);
    Collector collector{host.GetSuite<PrSDKPPix2Suite>(kPrSDKPPix2Suite, 3), 0, 0, {}, 0, nullptr};
};

}  // namespace

TEST_F(RenderLoopTest, IdenticalFramesAreHandedOverOnceWithTheirRepeatCountInEveryPass)
{
    // This is a 32x16 picture of 30 frames, run in 2 passes.
    Use(32, 16, 30);
    ASSERT_EQ(Run(2, Params()), exResult_Success);
    const auto runs = Runs(30);
    // The sample moves for 6 frame times and holds for 6: frame 5 stands for 5..11.
    ASSERT_GE(runs.size(), 7u);
    // `{5, 7}` means frame 5 is handed over once with repeat 7, standing for frames 5 through 11.
    EXPECT_EQ(runs[5], (std::pair<uint32_t, uint32_t>{5, 7}));
    // Each pass makes one call per run, and calls are ordered pass first, then run.
    ASSERT_EQ(collector.calls.size(), 2 * runs.size());
    for (uint32_t pass = 0; pass < 2; ++pass) {
        uint32_t total = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const Call& c = collector.calls[pass * runs.size() + i];
            EXPECT_EQ(c.pass, pass);
            EXPECT_EQ(c.frame, runs[i].first);
            EXPECT_EQ(c.repeat, runs[i].second);
            total += c.repeat;
        }
        EXPECT_EQ(total, 30u);  // every frame time is accounted for
    }
    // Two passes still count as a single loop run in the host's record.
    EXPECT_EQ(host.Record().loopRuns, 1u);
    EXPECT_EQ(host.Record().loopCalls.size(), collector.calls.size());
}

TEST_F(RenderLoopTest, PlanesHaveRowBytesWiderThanTheWidthAndHoldThePicture)
{
    // With no padding, 33 would not be a whole number of chroma pixels; the padding of 24 bytes is
    // added to every plane's row.
    Use(33, 17, 2);  // odd sizes: chroma is 17 x 9
    host.Script().rowPadding = 24;
    ASSERT_EQ(Run(1, Params()), exResult_Success);
    ASSERT_EQ(collector.calls.size(), 2u);
    const Call& c = collector.calls[0];
    // For example, 33 + 24 = 57 bytes for Y and 17 + 24 = 41 bytes for U and V.
    EXPECT_EQ(c.yRowBytes, 33u + 24u);
    EXPECT_EQ(c.uRowBytes, 17u + 24u);
    EXPECT_EQ(c.vRowBytes, 17u + 24u);

    // The expected picture is rendered straight from the sample at time 0 and packed to width the
    // same way `Collect` packs it.
    PlanarFrame expected(33, 17, 1);
    sample->RenderVideo(0, expected);
    std::vector<uint8_t> y, u, v;
    for (int32_t r = 0; r < 17; ++r)
        y.insert(y.end(), expected.YRow(r), expected.YRow(r) + 33);
    for (int32_t r = 0; r < 9; ++r) {
        u.insert(u.end(), expected.URow(r), expected.URow(r) + 17);
        v.insert(v.end(), expected.VRow(r), expected.VRow(r) + 17);
    }
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.u, u);
    EXPECT_EQ(c.v, v);
    // Distinct pictures differ: the loop did not hand the same buffer twice.
    EXPECT_NE(collector.calls[1].y, c.y);
}

// The picture is 16 wide: `y[16]` is the first byte after row 0 when rows are stepped by width,
// which lands in padding, while `y[yb]` is the real first pixel of row 1.
TEST_F(RenderLoopTest, ReadingRowsByWidthInsteadOfRowBytesGetsThePadding)
{
    Use(16, 4, 1);
    struct Probe {
        const PrSDKPPix2Suite* ppix2;
        uint8_t secondRowFirstByWidth = 0;
        uint8_t secondRowFirstByStride = 0;
    } probe{collector.ppix2};
    auto cb = [](uint32_t, uint32_t, uint32_t, PPixHand ppix, void* data) -> prResult {
        auto* p = static_cast<Probe*>(data);
        char *y, *u, *v;
        uint32_t yb, ub, vb;
        p->ppix2->GetYUV420PlanarBuffers(ppix, PrPPixBufferAccess_ReadOnly, &y, &yb, &u, &ub, &v, &vb);
        p->secondRowFirstByWidth = static_cast<uint8_t>(y[16]);
        p->secondRowFirstByStride = static_cast<uint8_t>(y[yb]);
        return exResult_Success;
    };
    ExportLoopRenderParams p = Params();
    ASSERT_EQ(utility->DoMultiPassExportLoop(host.ExporterID(), &p, 1, cb, &probe), exResult_Success);
    EXPECT_EQ(probe.secondRowFirstByWidth, PlanarFrame::kPaddingByte);
    EXPECT_NE(probe.secondRowFirstByStride, PlanarFrame::kPaddingByte);
}

TEST_F(RenderLoopTest, EndsOnScriptedCancelOrErrorOrTheCallbacksAnswer)
{
    struct Case {
        const char* name;
        std::optional<HostScript::LoopEnd> end;
        uint32_t failAtCall;
        bool userCancel;
        prResult answer;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> calls;  // pass, frame, repeat
    };
    const Case cases[] = {
        // Frames 5, 6 and 7 are one picture; the run is cut at the cancel.
        {"cancel at frame 8", HostScript::LoopEnd{0, 8, exResult_Cancel}, 0, false, exResult_Cancel,
         {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 3}}},
        {"error at frame 0 of pass 1", HostScript::LoopEnd{1, 0, -1234}, 0, false, -1234,
         {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}},
        {"callback fails at its 2nd frame", std::nullopt, 2, false, exResult_ExportFailed, {{0, 0, 1}, {0, 1, 1}}},
        {"user cancel before the loop", std::nullopt, 0, true, exResult_Cancel, {}},
    };
    for (const Case& c : cases) {
        Host host;
        Timeline t;
        t.width = 8;
        t.height = 8;
        t.ticksPerFrame = TicksPerFrame(25, 1);
        // For the pass-1 error, a 3-frame timeline lets pass 0 finish with its three calls before
        // frame 0 of pass 1 fails; the other cases use 12 frames.
        t.duration = t.ticksPerFrame * (c.end && c.end->pass == 1 ? 3 : 12);
        host.SetSource(std::make_unique<SampleSource>(t));
        // `loopEnd` makes the loop stop with the given result at a given pass and frame.
        host.Script().loopEnd = c.end;
        if (c.userCancel)
            host.RequestCancel();
        // A fresh host and collector are used per case, so calls and cancel requests do not carry
        // over between cases.
        Collector col{host.GetSuite<PrSDKPPix2Suite>(kPrSDKPPix2Suite, 3), 8, 8, {}, c.failAtCall, nullptr};
        auto* loop = host.GetSuite<PrSDKExporterUtilitySuite>(kPrSDKExporterUtilitySuite, 1);
        // The fields in order are record size, version 1, pixel format, start 0, end at the
        // duration, then two zeros.
        ExportLoopRenderParams p{static_cast<int32_t>(sizeof p), 1, PrPixelFormat_YUV420Planar8u_601, 0, t.duration, 0, 0};
        EXPECT_EQ(loop->DoMultiPassExportLoop(host.ExporterID(), &p, 2, &Collect, &col), c.answer) << c.name;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> got;
        for (const Call& call : col.calls)
            got.emplace_back(call.pass, call.frame, call.repeat);
        EXPECT_EQ(got, c.calls) << c.name;
    }
}

TEST_F(RenderLoopTest, RefusesBadRecordsAndFramesUsedAfterTheirCallback)
{
    Use(8, 8, 2);
    struct Bad {
        const char* name;
        void (*spoil)(ExportLoopRenderParams&);
    };
    // Each entry spoils one field of an otherwise valid record.
    const Bad bad[] = {
        {"record size 32", [](ExportLoopRenderParams& p) { p.recordSize = 32; }},
        {"version 2", [](ExportLoopRenderParams& p) { p.version = 2; }},
        {"pixel format BGRA", [](ExportLoopRenderParams& p) { p.pixelFormat = exFourCC('B', 'G', 'R', 'A'); }},
    };
    for (const Bad& b : bad) {
        ExportLoopRenderParams p = Params();
        b.spoil(p);
        EXPECT_EQ(Run(1, p), exResult_InvalidArgument) << b.name;
    }
    // No refused record reached the callback.
    EXPECT_TRUE(collector.calls.empty());
    ExportLoopRenderParams p = Params();
    // Zero passes and an exporter id that is not this instance are both refused.
    EXPECT_EQ(utility->DoMultiPassExportLoop(host.ExporterID(), &p, 0, &Collect, &collector), exResult_InvalidArgument);
    EXPECT_EQ(utility->DoMultiPassExportLoop(host.ExporterID() + 1, &p, 1, &Collect, &collector),
              exResult_InvalidArgument);

    // After a successful run, the last handle given to the callback no longer opens for reading.
    ASSERT_EQ(Run(1, Params()), exResult_Success);
    ASSERT_NE(collector.kept, nullptr);
    char *y, *u, *v;
    uint32_t yb, ub, vb;
    EXPECT_EQ(collector.ppix2->GetYUV420PlanarBuffers(collector.kept, PrPPixBufferAccess_ReadOnly, &y, &yb, &u, &ub, &v, &vb),
              exResult_InvalidArgument);
}

TEST_F(RenderLoopTest, CoversAPartialLastFrameAndRendersAtTheVideoFormat)
{
    Use(8, 8, 4);
    // The loop renders at the output format of 20x10 at 50 fps, not at the 8x8 25 fps source, so
    // each Y copy is 20 × 10 = 200 bytes.
    host.SetVideoFormat(20, 10, TicksPerFrame(50, 1));  // the output's size and rate
    collector.width = 20;
    collector.height = 10;
    ExportLoopRenderParams p = Params();
    // With 2.5 frames at 50 fps, the half frame still counts, so the repeats total 3: frames 0, 1
    // and 2.
    p.endTime = TicksPerFrame(50, 1) * 5 / 2;  // two and a half frames
    ASSERT_EQ(Run(1, p), exResult_Success);
    uint32_t total = 0;
    for (const Call& c : collector.calls) {
        total += c.repeat;
        EXPECT_EQ(c.y.size(), 200u);
        EXPECT_GT(c.yRowBytes, 20u);
    }
    EXPECT_EQ(total, 3u);
    // Frames 0 and 1 at 50 fps are both frame 0 of the 25 fps sample.
    EXPECT_EQ(collector.calls[0].repeat, 2u);
}
