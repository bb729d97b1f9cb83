// The stand-in editor's host side: the suites it hands to an exporter, the
// sequence it renders, the settings it keeps, and the hooks tests use to
// script its answers and read back what the exporter did.
//
// Threading: a Host is used from one thread (the thread that calls the
// plug-in). The suites are C function tables without a context argument, so
// they act on the *current* host: the most recently constructed Host that is
// still alive, or the one made current with MakeCurrent(). RequestCancel() is
// the one call that may come from another thread or a signal handler.
#pragma once

#include "exporter_sdk/ExporterSDK.h"
#include "exporthost/ParamStore.h"
#include "exporthost/Source.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace exporthost {

// Scripted answers. Call counters are 1-based and count every call of that
// function on this host.
struct HostScript {
    // Suites the basic suite refuses, by name (any version).
    std::set<std::string> refusedSuites;

    // exportStdParms.getBasicSuite answers null (a host without suites).
    bool noBasicSuite = false;

    // NewPtrClear answers null from this call on (0: never).
    uint32_t memoryFailsFromCall = 0;

    // UpdateProgressPercent answers: call number -> answer (e.g. exResult_Cancel,
    // exResult_ExportPaused). Unlisted calls answer exResult_Success.
    std::map<uint32_t, prResult> progressAnswers;
    // WaitForResume's answer.
    prResult resumeAnswer = exResult_Success;

    // GetAudio answers: call number -> answer; a scripted call renders nothing.
    std::map<uint32_t, prResult> audioAnswers;
    // MakeAudioRenderer's answer when not success (no renderer is made).
    prResult makeRendererAnswer = exResult_Success;
    // GetMaxBlip's answer and value in place of one frame's samples.
    prResult maxBlipAnswer = exResult_Success;
    std::optional<int32_t> maxBlip;

    // The render loop ends before handing over the frame whose index in the
    // range is `frame` in pass `pass`, answering `answer` (exResult_Cancel for
    // a user cancel, anything else for a render error).
    struct LoopEnd {
        uint32_t pass = 0;
        uint32_t frame = 0;
        prResult answer = exResult_Cancel;
    };
    std::optional<LoopEnd> loopEnd;

    // Bytes after each row of every plane of a rendered frame (> 0, so row
    // bytes are always wider than the plane).
    uint32_t rowPadding = 40;
};

struct SuiteEvent {
    enum class Kind { Acquire, Release };
    Kind kind;
    std::string name;
    int32_t version;
    prResult result;
};

struct LoopCall {
    uint32_t pass;
    uint32_t frameNumber;
    uint32_t repeatCount;
    prResult answer;
};

struct AudioCall {
    uint32_t rendererID;
    uint32_t sampleCount;
    prResult answer;
};

// What the exporter did, in order.
struct HostRecord {
    std::vector<SuiteEvent> suiteEvents;
    std::vector<std::string> captions;   // SetProgressString texts, UTF-8
    std::vector<float> progress;         // UpdateProgressPercent fractions
    uint32_t resumeWaits = 0;
    std::vector<LoopCall> loopCalls;     // one per handed-over frame
    uint32_t loopRuns = 0;               // DoMultiPassExportLoop calls
    std::vector<AudioCall> audioCalls;
    uint32_t renderersMade = 0;
    uint32_t renderersReleased = 0;
    uint32_t allocations = 0;
    uint32_t badFrees = 0;               // DisposePtr of a block not from NewPtrClear
    std::vector<std::string> faults;     // misuse the host noticed, in words
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* Current();
    void MakeCurrent();

    exExporterID ExporterID() const { return exporterID_; }

    // The record every selector receives; its getBasicSuite answers this
    // host's basic suite.
    exportStdParms* StdParms() { return &stdParms_; }
    const exBasicSuite* BasicSuite() const;

    // Makes this host current and acquires a suite through the basic suite,
    // as a plug-in does; null when refused. Release with ReleaseSuite.
    template <class SuiteT>
    const SuiteT* GetSuite(const char* name, int32_t version)
    {
        MakeCurrent();
        const void* suite = nullptr;
        BasicSuite()->AcquireSuite(name, version, &suite);
        return static_cast<const SuiteT*>(suite);
    }
    prResult ReleaseSuite(const char* name, int32_t version);
    // Acquisitions not yet released, over all suites.
    int OutstandingAcquisitions() const;

    // The sequence. Default: the sample sequence of a default Timeline.
    void SetSource(std::unique_ptr<Source> source);
    Source& GetSource() { return *source_; }
    const Timeline& GetTimeline() const { return source_->GetTimeline(); }

    // Size and frame time of the frames the render loop hands out. Without a
    // call, the sequence's own. Export sets it from the exporter's output
    // settings, as the editor renders at the output size and rate.
    void SetVideoFormat(int32_t width, int32_t height, PrTime ticksPerFrame);
    void ResetVideoFormat() { videoFormat_.reset(); }
    int32_t VideoWidth() const;
    int32_t VideoHeight() const;
    PrTime VideoTicksPerFrame() const;

    // Output files handed to the exporter as file objects.
    exFileObject AddFileObject(const std::string& path);

    HostScript& Script() { return script_; }
    HostRecord& Record() { return record_; }
    const HostRecord& Record() const { return record_; }
    ParamStore& Params() { return params_; }

    // A user cancel (Ctrl-C): from now on progress updates, audio requests
    // and the render loop answer exResult_Cancel. Async-signal-safe.
    void RequestCancel() { cancelRequested_.store(true); }
    bool CancelRequested() const { return cancelRequested_.load(); }

    // Told of every caption and progress value, the exporter's as well as the
    // render loop's own (the command line draws its bar from it).
    using ProgressObserver = std::function<void(const std::string& caption, float fraction)>;
    void SetProgressObserver(ProgressObserver observer) { observer_ = std::move(observer); }

    size_t LiveMemoryBlocks() const { return liveBlocks_.size(); }
    size_t LiveAudioRenderers() const { return renderers_.size(); }

private:
    friend struct HostSuites;

    struct AudioRenderer {
        PrAudioChannelType channelType;
        int64_t nextSample;  // at 48000 Hz from the sequence start
    };

    void Notify(float fraction);

    exExporterID exporterID_;
    exportStdParms stdParms_{};
    Host* previous_;  // the host that was current before this one
    std::unique_ptr<Source> source_;
    struct VideoFormat {
        int32_t width;
        int32_t height;
        PrTime ticksPerFrame;
    };
    std::optional<VideoFormat> videoFormat_;
    std::map<std::pair<std::string, int32_t>, int> acquired_;
    std::map<exFileObject, std::string> files_;
    std::set<void*> liveBlocks_;
    std::map<uint32_t, AudioRenderer> renderers_;
    uint32_t nextRendererID_ = 1;
    uint32_t progressCalls_ = 0;
    uint32_t audioCallCount_ = 0;
    std::string caption_;
    HostScript script_;
    HostRecord record_;
    ParamStore params_;
    ProgressObserver observer_;
    std::atomic<bool> cancelRequested_{false};
};

}  // namespace exporthost
