/*
 * Stands in for the editor's side of the exporter plug-in interface. The plug-in reaches the C
 * suite tables through getBasicSuite and AcquireSuite; each entry finds the current Host (the last
 * of LiveHosts), checks the exporter id, writes every call and fault into record_, and answers as
 * script_ says. DoMultiPassExportLoop renders frames from source_ and hands runs of identical
 * pictures to the plug-in's callback through a PPix that is valid only during that call. All hosts
 * share the static list of live hosts and the suite tables, so a host must be made current before
 * the plug-in calls in, and all of this runs on one thread.
 */
#include "exporthost/Host.h"

#include "exporthost/Utf16.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The host's rendered frame behind a PPixHand. Valid only while the frame
// callback that received it runs.
struct PPix {
    static constexpr uint32_t kMagic = 0x50506978;  // "PPix"
    // GetYUV420PlanarBuffers checks this, so it refuses a pointer that was never a PPix.
    uint32_t magic = kMagic;
    exporthost::PlanarFrame* frame = nullptr;
    // Set only for the length of the callback call in handOver and cleared right after, so a
    // handle the plug-in keeps is refused later.
    bool valid = false;
};

namespace exporthost {

namespace {

// Live hosts, the current one last. Touched only from the thread that uses
// the hosts (see Host.h).
std::vector<Host*>& LiveHosts()
{
    // A function-local static, built on first use.
    static std::vector<Host*> hosts;
    return hosts;
}

exExporterID NextExporterID()
{
    // Ids start at 1000 and rise by one with each Host, so no two live hosts share one and Find
    // can tell them apart.
    static exExporterID next = 1000;
    return next++;
}

}  // namespace

// The C entry points of every suite. Each finds the current host and checks
// the exporter id it was given against it.
struct HostSuites {
    // With no current host it answers nullptr and records nothing. With a current host of another
    // id it records a fault, e.g. host 1001 called with 1000 gives "...: exporter id 1000 is not
    // the instance's 1001", and answers nullptr, which callers turn into exResult_InvalidArgument.
    static Host* Find(exExporterID id, const char* call)
    {
        Host* host = Host::Current();
        if (host != nullptr && host->exporterID_ != id) {
            host->record_.faults.push_back(std::string(call) + ": exporter id " + std::to_string(id) +
                                           " is not the instance's " + std::to_string(host->exporterID_));
            return nullptr;
        }
        return host;
    }
    // Always answers exResult_InvalidArgument; the fault is recorded only when there is a host to
    // record it.
    static prResult Fault(Host* host, const std::string& what)
    {
        if (host != nullptr)
            host->record_.faults.push_back(what);
        return exResult_InvalidArgument;
    }

    // ---- Basic suite ----
    static exBasicSuite* GetBasicSuite();
    static prResult AcquireSuite(const char* name, int32_t version, const void** outSuite);
    static prResult ReleaseSuite(const char* name, int32_t version);

    // ---- Memory manager ----
    static PrMemoryPtr NewPtrClear(uint32_t byteCount)
    {
        Host* host = Host::Current();
        if (host == nullptr)
            return nullptr;
        // Counts every call, failed ones too, because memoryFailsFromCall is compared with this
        // count.
        ++host->record_.allocations;
        // With memoryFailsFromCall at 3, calls 1 and 2 succeed and call 3 and every later one
        // answer nullptr; 0 means never fail.
        if (host->script_.memoryFailsFromCall != 0 && host->record_.allocations >= host->script_.memoryFailsFromCall)
            return nullptr;
        // At least one byte, so a zero-byte request still gets its own pointer to track in
        // liveBlocks_ (calloc of zero bytes may answer null).
        void* block = std::calloc(1, std::max<uint32_t>(byteCount, 1));
        if (block != nullptr)
            host->liveBlocks_.insert(block);
        return static_cast<PrMemoryPtr>(block);
    }
    static void DisposePtr(PrMemoryPtr block)
    {
        Host* host = Host::Current();
        if (block == nullptr || host == nullptr)
            return;
        // A pointer not in the set is either foreign or already freed; it is counted and never
        // passed to free.
        if (host->liveBlocks_.erase(block) == 0) {
            ++host->record_.badFrees;
            host->record_.faults.push_back("DisposePtr: block was not allocated by NewPtrClear or is freed twice");
            return;
        }
        std::free(block);
    }

    // ---- Time ----
    static prResult GetTicksPerSecond(PrTime* out)
    {
        if (out == nullptr)
            return exResult_InvalidArgument;
        *out = kTicksPerSecond;
        return exResult_Success;
    }

    // ---- File ----
    static prResult GetPlatformPath(exFileObject fileObject, int32_t* ioLength, PrUTF16Char* outPath)
    {
        Host* host = Host::Current();
        if (host == nullptr)
            return exResult_Fail;
        // The file object ids come from AddFileObject.
        const auto it = host->files_.find(fileObject);
        if (it == host->files_.end() || ioLength == nullptr)
            return Fault(host, "GetPlatformPath: unknown file object or no length");
        const std::u16string path = ToUtf16(it->second);
        const int32_t needed = static_cast<int32_t>(path.size() + 1);
        // A two-call protocol: with no buffer the needed length comes back in UTF-16 units with
        // the terminator, e.g. "a/b.mp4" needs 8.
        if (outPath == nullptr) {
            *ioLength = needed;
            return exResult_Success;
        }
        // A short buffer is left untouched and told the needed length, so the caller can retry.
        if (*ioLength < needed) {
            *ioLength = needed;
            return exResult_BufferTooSmall;
        }
        // needed counts the terminator, so the copy ends the string too.
        std::memcpy(outPath, path.c_str(), sizeof(char16_t) * static_cast<size_t>(needed));
        *ioLength = needed;
        return exResult_Success;
    }

    // ---- Info ----
    static prResult GetExportSourceInfo(exExporterID id, exSourceInfoKey key, exOneParamValue* out)
    {
        Host* host = Find(id, "GetExportSourceInfo");
        if (host == nullptr || out == nullptr)
            return exResult_InvalidArgument;
        const Timeline& t = host->GetTimeline();
        // Filled whole before anything is written, so on an unknown key out stays as it was.
        exOneParamValue v{};
        switch (key) {
        // Without video both width and height report 0.
        case kExSourceInfo_VideoWidth: v.intValue = t.hasVideo ? t.width : 0; break;
        case kExSourceInfo_VideoHeight: v.intValue = t.hasVideo ? t.height : 0; break;
        case kExSourceInfo_VideoFrameRate: v.timeValue = t.ticksPerFrame; break;
        case kExSourceInfo_VideoFieldType: v.intValue = t.fieldType; break;
        case kExSourceInfo_PixelAspectNumerator: v.intValue = t.parNum; break;
        case kExSourceInfo_PixelAspectDenominator: v.intValue = t.parDen; break;
        case kExSourceInfo_AudioChannelType: v.intValue = t.channelType; break;
        case kExSourceInfo_AudioSampleRate: v.floatValue = kAudioSampleRate; break;
        case kExSourceInfo_Duration: v.timeValue = t.duration; break;
        // An unknown key is refused without a recorded fault.
        default: return exResult_InvalidArgument;
        }
        *out = v;
        return exResult_Success;
    }

    // ---- Progress ----
    static prResult SetProgressString(exExporterID id, const PrUTF16Char* caption)
    {
        Host* host = Find(id, "SetProgressString");
        if (host == nullptr)
            return exResult_InvalidArgument;
        // BoundedLength reaching exStringLength means no terminator was found in that many units.
        if (caption == nullptr || BoundedLength(caption, exStringLength) == exStringLength)
            return Fault(host, "SetProgressString: caption missing or without NUL in 256 units");
        host->caption_ = ToUtf8(caption);
        host->record_.captions.push_back(host->caption_);
        // Redraws with the new caption; Notify gets -1 here rather than a fraction in 0..1.
        host->Notify(-1.0f);
        return exResult_Success;
    }
    static prResult UpdateProgressPercent(exExporterID id, float fraction)
    {
        Host* host = Find(id, "UpdateProgressPercent");
        if (host == nullptr)
            return exResult_InvalidArgument;
        // Numbered from 1 over every call, faulty ones included; progressAnswers is keyed by this
        // number, so {3: X} makes the third call answer X.
        const uint32_t call = ++host->progressCalls_;
        host->record_.progress.push_back(fraction);
        // Written negated so that NaN, which fails both comparisons, is caught as well.
        if (!(fraction >= 0.0f && fraction <= 1.0f))
            host->record_.faults.push_back("UpdateProgressPercent: fraction " + std::to_string(fraction) +
                                           " outside 0..1");
        host->Notify(fraction);
        // A cancel wins over any scripted answer for this call.
        if (host->CancelRequested())
            return exResult_Cancel;
        const auto it = host->script_.progressAnswers.find(call);
        return it == host->script_.progressAnswers.end() ? exResult_Success : it->second;
    }
    static prResult WaitForResume(exExporterID id)
    {
        Host* host = Find(id, "WaitForResume");
        if (host == nullptr)
            return exResult_InvalidArgument;
        // Every wait is counted and answered only from the script.
        ++host->record_.resumeWaits;
        return host->script_.resumeAnswer;
    }

    // ---- Sequence audio ----
    static prResult MakeAudioRenderer(exExporterID id, PrTime start, PrAudioChannelType channelType,
                                      PrAudioSampleType sampleType, float sampleRate, uint32_t* outID)
    {
        Host* host = Find(id, "MakeAudioRenderer");
        if (host == nullptr || outID == nullptr)
            return exResult_InvalidArgument;
        // The checks run in this order, and only these three record a fault; a scripted refusal
        // below returns without one.
        if (ChannelCount(channelType) == 0)
            return Fault(host, "MakeAudioRenderer: unknown channel type " + std::to_string(channelType));
        if (sampleType != kPrAudioSampleType_32BitFloat)
            return Fault(host, "MakeAudioRenderer: sample type " + std::to_string(sampleType) + " is not float");
        if (sampleRate != static_cast<float>(kAudioSampleRate))
            return Fault(host, "MakeAudioRenderer: the editor renders 48000 Hz only");
        if (host->script_.makeRendererAnswer != exResult_Success)
            return host->script_.makeRendererAnswer;
        const uint32_t rid = host->nextRendererID_++;
        // Position kept in samples: a start of half a second in ticks becomes sample 24000 at the
        // 48000 Hz the check above demands.
        host->renderers_[rid] = Host::AudioRenderer{channelType, MulDiv(start, kAudioSampleRate, kTicksPerSecond)};
        ++host->record_.renderersMade;
        *outID = rid;
        return exResult_Success;
    }
    static prResult ReleaseAudioRenderer(exExporterID id, uint32_t rid)
    {
        Host* host = Find(id, "ReleaseAudioRenderer");
        if (host == nullptr)
            return exResult_InvalidArgument;
        // Erasing nothing means the id is unknown or was already released.
        if (host->renderers_.erase(rid) == 0)
            return Fault(host, "ReleaseAudioRenderer: no renderer " + std::to_string(rid));
        ++host->record_.renderersReleased;
        return exResult_Success;
    }
    static prResult GetAudio(uint32_t rid, uint32_t count, float** buffers, char /*clipAudio*/)
    {
        Host* host = Host::Current();
        if (host == nullptr)
            return exResult_Fail;
        // One counter over all renderers; audioAnswers is keyed by it, as progressAnswers is.
        const uint32_t call = ++host->audioCallCount_;
        const auto it = host->renderers_.find(rid);
        prResult answer = exResult_Success;
        // Precedence: an unknown renderer or missing buffers, then a cancel, then a scripted
        // answer, then real rendering.
        if (it == host->renderers_.end() || buffers == nullptr) {
            answer = Fault(host, "GetAudio: unknown renderer or no buffers");
        } else if (host->CancelRequested()) {
            answer = exResult_Cancel;
        } else if (const auto s = host->script_.audioAnswers.find(call); s != host->script_.audioAnswers.end()) {
            answer = s->second;
        } else {
            const int channels = ChannelCount(it->second.channelType);
            // Every channel is checked before rendering, so one null buffer makes the whole call
            // fail and nothing is rendered.
            for (int c = 0; c < channels; ++c)
                if (buffers[c] == nullptr)
                    answer = Fault(host, "GetAudio: channel buffer " + std::to_string(c) + " is null");
            if (answer == exResult_Success) {
                host->source_->RenderAudio(it->second.nextSample, count, it->second.channelType, buffers);
                // Advanced only after a real render, so a refused or cancelled call leaves the
                // next one starting at the same sample.
                it->second.nextSample += count;
            }
        }
        // Every call is recorded with its answer, whichever branch gave it.
        host->record_.audioCalls.push_back({rid, count, answer});
        return answer;
    }
    static prResult GetMaxBlip(uint32_t rid, PrTime ticksPerFrame, int32_t* out)
    {
        Host* host = Host::Current();
        if (host == nullptr)
            return exResult_Fail;
        // A scripted maxBlipAnswer is consulted only after these checks pass.
        if (host->renderers_.count(rid) == 0 || out == nullptr || ticksPerFrame <= 0)
            return Fault(host, "GetMaxBlip: unknown renderer, no output or no frame time");
        if (host->script_.maxBlipAnswer != exResult_Success)
            return host->script_.maxBlipAnswer;
        // One frame's samples, rounded up. The check multiplies back in 128
        // bits: a frame of a thousand seconds has 48 million samples, whose
        // ticks do not fit in 64 bits.
        const int64_t whole = MulDiv(ticksPerFrame, kAudioSampleRate, kTicksPerSecond);
        // The product is multiplied back: if it differs, the division left a remainder and one
        // more sample is needed. At 48000 Hz a 1/30 s frame gives exactly 1600, while a 1001/30000
        // s frame gives 1601.6, so 1601 plus one is 1602.
        const int64_t samples = whole + (static_cast<__int128>(whole) * kTicksPerSecond !=
                                                 static_cast<__int128>(ticksPerFrame) * kAudioSampleRate
                                             ? 1
                                             : 0);
        *out = host->script_.maxBlip.value_or(static_cast<int32_t>(std::min<int64_t>(samples, INT32_MAX)));
        return exResult_Success;
    }

    // ---- PPix 2 ----
    static prResult GetYUV420PlanarBuffers(PPixHand frame, PrPPixBufferAccess access, char** y, uint32_t* yRowBytes,
                                           char** u, uint32_t* uRowBytes, char** v, uint32_t* vRowBytes)
    {
        Host* host = Host::Current();
        // host may be null here; Fault then only answers.
        if (frame == nullptr || frame->magic != PPix::kMagic || !frame->valid)
            return Fault(host, "GetYUV420PlanarBuffers: frame used outside its callback");
        if (access < PrPPixBufferAccess_ReadOnly || access > PrPPixBufferAccess_ReadWrite || !y || !yRowBytes ||
            !u || !uRowBytes || !v || !vRowBytes)
            return Fault(host, "GetYUV420PlanarBuffers: bad access mode or null output");
        // The plug-in gets pointers into the frame's own vectors, with no copy; U and V share one
        // row stride.
        PlanarFrame& f = *frame->frame;
        *y = reinterpret_cast<char*>(f.y.data());
        *u = reinterpret_cast<char*>(f.u.data());
        *v = reinterpret_cast<char*>(f.v.data());
        *yRowBytes = f.yRowBytes;
        *uRowBytes = f.uvRowBytes;
        *vRowBytes = f.uvRowBytes;
        return exResult_Success;
    }

    // ---- Exporter utility: the render loop ----
    static prResult DoMultiPassExportLoop(exExporterID id, const ExportLoopRenderParams* params, uint32_t passes,
                                          PrSDKMultipassExportLoopFrameCompletionFunction callback, void* data);
};

namespace {
// The one basic suite; exportStdParms hands it out as non-const, as the
// record's C type says, but nothing ever writes to it.
exBasicSuite gBasicSuite = {&HostSuites::AcquireSuite, &HostSuites::ReleaseSuite};
}  // namespace

exBasicSuite* HostSuites::GetBasicSuite()
{
    Host* host = Host::Current();
    // noBasicSuite lets a script test a plug-in that gets no basic suite at all.
    if (host == nullptr || host->script_.noBasicSuite)
        return nullptr;
    return &gBasicSuite;
}

namespace {

// Positional: the lambdas must stay in the field order of PrSDKExportParamSuite. Each one checks
// the exporter id through Find, then forwards to the host's parameter store.
const PrSDKExportParamSuite kParamSuite = {
    [](exExporterID id, int32_t* out) -> prResult {
        Host* h = HostSuites::Find(id, "AddMultiGroup");
        return h ? h->Params().AddMultiGroup(out) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* parent, const char* group, const PrUTF16Char* name, int32_t hidden,
       int32_t disabled) -> prResult {
        Host* h = HostSuites::Find(id, "AddParamGroup");
        return h ? h->Params().AddGroup(mg, parent, group, name, hidden, disabled) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* group, const exNewParamInfo* info) -> prResult {
        Host* h = HostSuites::Find(id, "AddParam");
        return h ? h->Params().AddParam(mg, group, info) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* param, const PrUTF16Char* name) -> prResult {
        Host* h = HostSuites::Find(id, "SetParamName");
        return h ? h->Params().SetName(mg, param, name) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* param, const PrUTF16Char* text) -> prResult {
        Host* h = HostSuites::Find(id, "SetParamDescription");
        return h ? h->Params().SetDescription(mg, param, text) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* param, exParamValues* out) -> prResult {
        Host* h = HostSuites::Find(id, "GetParamValue");
        return h ? h->Params().GetValue(mg, param, out) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* param, const exParamValues* values) -> prResult {
        Host* h = HostSuites::Find(id, "ChangeParam");
        return h ? h->Params().Change(mg, param, values) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* param) -> prResult {
        Host* h = HostSuites::Find(id, "ClearConstrainedValues");
        return h ? h->Params().ClearList(mg, param) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* param, const exOneParamValue* value,
       const PrUTF16Char* label) -> prResult {
        Host* h = HostSuites::Find(id, "AddConstrainedValuePair");
        return h ? h->Params().AddListPair(mg, param, value, label) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t version) -> prResult {
        Host* h = HostSuites::Find(id, "SetParamsVersion");
        if (h == nullptr)
            return exResult_InvalidArgument;
        // The version is stored whatever its value.
        h->Params().SetVersion(version);
        return exResult_Success;
    },
    [](exExporterID id, int32_t* out) -> prResult {
        Host* h = HostSuites::Find(id, "GetParamsVersion");
        if (h == nullptr || out == nullptr)
            return exResult_InvalidArgument;
        *out = h->Params().Version();
        return exResult_Success;
    },
    [](exExporterID id, int32_t mg, const char* param, uint32_t* ioSize, void* data) -> prResult {
        Host* h = HostSuites::Find(id, "GetParamPrivateData");
        return h ? h->Params().GetPrivateData(mg, param, ioSize, data) : exResult_InvalidArgument;
    },
    [](exExporterID id, int32_t mg, const char* param, uint32_t size, const void* data) -> prResult {
        Host* h = HostSuites::Find(id, "SetParamPrivateData");
        return h ? h->Params().SetPrivateData(mg, param, size, data) : exResult_InvalidArgument;
    },
};

// Positional tables: each entry's place must match its suite struct's field order.
const PrSDKExportProgressSuite kProgressSuite = {&HostSuites::SetProgressString, &HostSuites::UpdateProgressPercent,
                                                 &HostSuites::WaitForResume};
const PrSDKExportFileSuite kFileSuite = {&HostSuites::GetPlatformPath};
const PrSDKExportInfoSuite kInfoSuite = {&HostSuites::GetExportSourceInfo};
const PrSDKTimeSuite kTimeSuite = {&HostSuites::GetTicksPerSecond};
const PrSDKMemoryManagerSuite kMemorySuite = {&HostSuites::NewPtrClear, &HostSuites::DisposePtr};
const PrSDKSequenceAudioSuite kAudioSuite = {&HostSuites::MakeAudioRenderer, &HostSuites::ReleaseAudioRenderer,
                                             &HostSuites::GetAudio, &HostSuites::GetMaxBlip};
const PrSDKPPix2Suite kPPix2Suite = {&HostSuites::GetYUV420PlanarBuffers};
const PrSDKExporterUtilitySuite kUtilitySuite = {&HostSuites::DoMultiPassExportLoop};

// Suites the exporter holds but never calls: distinct tables with no entries
// it may use.
struct OpaqueSuite {
    // Only a name, but each suite is its own object with its own address.
    const char* name;
};
const OpaqueSuite kErrorSuite{kPrSDKErrorSuite};
const OpaqueSuite kClipRenderSuite{kPrSDKClipRenderSuite};
const OpaqueSuite kMarkerSuite{kPrSDKMarkerSuite};
const OpaqueSuite kPPixSuite{kPrSDKPPixSuite};
const OpaqueSuite kSequenceRenderSuite{kPrSDKSequenceRenderSuite};
const OpaqueSuite kWindowSuite{kPrSDKWindowSuite};

struct SuiteEntry {
    const char* name;
    int32_t version;
    const void* table;
};

// Matched on both name and version; a version not listed here is unavailable even if the name is
// known.
const SuiteEntry kSuites[] = {
    {kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion, &kParamSuite},
    {kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion, &kProgressSuite},
    {kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion, &kFileSuite},
    {kPrSDKExportInfoSuite, kPrSDKExportInfoSuiteVersion, &kInfoSuite},
    {kPrSDKTimeSuite, kPrSDKTimeSuiteVersion, &kTimeSuite},
    {kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion, &kMemorySuite},
    {kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion, &kAudioSuite},
    {kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion, &kPPix2Suite},
    {kPrSDKExporterUtilitySuite, kPrSDKExporterUtilitySuiteVersion, &kUtilitySuite},
    {kPrSDKErrorSuite, kPrSDKErrorSuiteVersion, &kErrorSuite},
    {kPrSDKClipRenderSuite, kPrSDKClipRenderSuiteVersion, &kClipRenderSuite},
    {kPrSDKMarkerSuite, kPrSDKMarkerSuiteVersion, &kMarkerSuite},
    {kPrSDKPPixSuite, kPrSDKPPixSuiteVersion, &kPPixSuite},
    {kPrSDKSequenceRenderSuite, kPrSDKSequenceRenderSuiteVersion, &kSequenceRenderSuite},
    {kPrSDKWindowSuite, kPrSDKWindowSuiteVersion, &kWindowSuite},
};

}  // namespace

prResult HostSuites::AcquireSuite(const char* name, int32_t version, const void** outSuite)
{
    Host* host = Host::Current();
    // With no place to write there is nothing to null, so this is a fault rather than a plain
    // refusal.
    if (outSuite == nullptr)
        return Fault(host, "AcquireSuite: no place for the suite");
    *outSuite = nullptr;
    // outSuite is already null, so every failure below leaves it null.
    if (host == nullptr || name == nullptr)
        return exResult_SuiteUnavailable;
    // Bounded by 256 characters, so a name without a terminator is not read past that.
    const std::string key(name, strnlen(name, 256));
    const SuiteEntry* entry = nullptr;
    for (const SuiteEntry& e : kSuites)
        if (key == e.name && version == e.version)
            entry = &e;
    prResult result = exResult_SuiteUnavailable;
    // refusedSuites makes a listed suite answer as unavailable, as the editor might.
    if (entry != nullptr && host->script_.refusedSuites.count(key) == 0) {
        *outSuite = entry->table;
        // Counted per name and version; ReleaseSuite takes one off and OutstandingAcquisitions
        // adds them all up.
        ++host->acquired_[{key, version}];
        result = exResult_Success;
    }
    // Every attempt is recorded, refused or not.
    host->record_.suiteEvents.push_back({SuiteEvent::Kind::Acquire, key, version, result});
    return result;
}

prResult HostSuites::ReleaseSuite(const char* name, int32_t version)
{
    Host* host = Host::Current();
    if (host == nullptr || name == nullptr)
        return exResult_SuiteUnavailable;
    const std::string key(name, strnlen(name, 256));
    prResult result = exResult_SuiteUnavailable;
    const auto it = host->acquired_.find({key, version});
    // A release beyond the acquisitions is a fault, and the count never drops below zero.
    if (it != host->acquired_.end() && it->second > 0) {
        --it->second;
        result = exResult_Success;
    } else {
        host->record_.faults.push_back("ReleaseSuite: " + key + " " + std::to_string(version) + " is not acquired");
    }
    host->record_.suiteEvents.push_back({SuiteEvent::Kind::Release, key, version, result});
    return result;
}

prResult HostSuites::DoMultiPassExportLoop(exExporterID id, const ExportLoopRenderParams* params, uint32_t passes,
                                           PrSDKMultipassExportLoopFrameCompletionFunction callback, void* data)
{
    Host* host = Find(id, "DoMultiPassExportLoop");
    if (host == nullptr)
        return exResult_InvalidArgument;
    if (params == nullptr || callback == nullptr || passes == 0)
        return Fault(host, "DoMultiPassExportLoop: no render parameters, no callback or no pass");
    // The record must match this build's ExportLoopRenderParams in both size and version.
    if (params->recordSize != static_cast<int32_t>(sizeof(ExportLoopRenderParams)) ||
        params->version != ExportLoopRenderParamsVersion)
        return Fault(host, "DoMultiPassExportLoop: render parameters of size " + std::to_string(params->recordSize) +
                               " version " + std::to_string(params->version));
    if (params->pixelFormat != PrPixelFormat_YUV420Planar8u_601)
        return Fault(host, "DoMultiPassExportLoop: the editor renders planar 4:2:0 only");
    // Counted only once the parameters pass.
    ++host->record_.loopRuns;

    // A format set with SetVideoFormat takes precedence over the timeline's.
    const PrTime tpf = host->VideoTicksPerFrame();
    const int32_t width = host->VideoWidth(), height = host->VideoHeight();
    if (tpf <= 0 || width <= 0 || height <= 0)
        return Fault(host, "DoMultiPassExportLoop: no frame size or frame rate to render");
    const PrTime length = params->endTime - params->startTime;
    // Rounded up: a length of 2.5 frames renders 3. An empty or reversed range renders none, and
    // each pass then returns success without any callback.
    const uint32_t frames = length <= 0 ? 0 : static_cast<uint32_t>((length + tpf - 1) / tpf);
    // The parts of the bar kept for the plug-in's work before and after rendering; the loop fills
    // only what lies between them.
    const float pre = params->reservedProgressPreRender, post = params->reservedProgressPostRender;
    // A padding of 0 is taken as 1.
    const uint32_t padding = std::max<uint32_t>(1, host->script_.rowPadding);

    // Two buffers that are swapped, so held keeps the last picture handed over while next is
    // rendered, with no allocation per frame.
    PlanarFrame held(width, height, padding), next(width, height, padding);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        // Reset for each pass; every pass renders every frame again.
        bool holding = false;
        uint32_t heldFrame = 0, heldCount = 0;
        // Hands the held run to the exporter; its answer ends the loop when
        // non-zero.
        auto handOver = [&]() -> prResult {
            if (!holding)
                return exResult_Success;
            holding = false;
            // Lives on the stack for this one call only.
            PPix ppix;
            ppix.frame = &held;
            ppix.valid = true;
            const prResult answer = callback(pass, heldFrame, heldCount, &ppix, data);
            ppix.valid = false;
            host->record_.loopCalls.push_back({pass, heldFrame, heldCount, answer});
            return answer;
        };
        for (uint32_t i = 0; i < frames; ++i) {
            const auto& end = host->script_.loopEnd;
            // A scripted end before frame i first hands over the held run, then ends with the
            // scripted answer; a cancel does the same and ends with exResult_Cancel.
            const bool scriptedEnd = end && end->pass == pass && end->frame == i;
            if (scriptedEnd || host->CancelRequested()) {
                if (const prResult answer = handOver(); answer != exResult_Success)
                    return answer;
                return scriptedEnd ? end->answer : exResult_Cancel;
            }
            host->source_->RenderVideo(params->startTime + static_cast<PrTime>(i) * tpf, next);
            // Consecutive identical pictures lengthen the run: if frames 0 to 2 match and 3
            // differs, the callback gets (pass, 0, 3) and the next run starts at 3.
            if (holding && next.SamePicture(held)) {
                ++heldCount;
            } else {
                // A non-zero answer from the plug-in ends the whole loop at once.
                if (const prResult answer = handOver(); answer != exResult_Success)
                    return answer;
                std::swap(held, next);
                holding = true;
                heldFrame = i;
                heldCount = 1;
            }
            // Inside this loop frames is at least 1, so the divisor is never zero. With 2 passes
            // of 10 frames, frame 4 of pass 1 gives 15/20 = 0.75, which is then scaled into the
            // part of the bar between pre and post.
            const float done = static_cast<float>(pass * frames + i + 1) / static_cast<float>(passes * frames);
            host->Notify(pre + (1.0f - pre - post) * done);
        }
        // The pass's last run is handed over before the next pass starts.
        if (const prResult answer = handOver(); answer != exResult_Success)
            return answer;
    }
    return exResult_Success;
}

// ---- Host -------------------------------------------------------------------

Host::Host() : exporterID_(NextExporterID()), source_(std::make_unique<SampleSource>(Timeline{}))
{
    // The plug-in reaches every suite from getBasicSuite.
    stdParms_.interfaceVer = 5;
    stdParms_.getBasicSuite = &HostSuites::GetBasicSuite;
    // The newest host becomes the current one.
    LiveHosts().push_back(this);
}

Host::~Host()
{
    auto& hosts = LiveHosts();
    // Removed wherever it stands, so destroying a host that is not current leaves the current one
    // as it was.
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    // Blocks the plug-in never disposed of are freed with the host.
    for (void* block : liveBlocks_)
        std::free(block);
}

Host* Host::Current()
{
    auto& hosts = LiveHosts();
    return hosts.empty() ? nullptr : hosts.back();
}

void Host::MakeCurrent()
{
    auto& hosts = LiveHosts();
    // Moved to the back, so it stays in the list only once.
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    hosts.push_back(this);
}

// Unlike GetBasicSuite, this ignores noBasicSuite.
const exBasicSuite* Host::BasicSuite() const { return &gBasicSuite; }

// Goes through the same entry the plug-in uses, so the release is counted and recorded alike.
prResult Host::ReleaseSuite(const char* name, int32_t version) { return BasicSuite()->ReleaseSuite(name, version); }

int Host::OutstandingAcquisitions() const
{
    int total = 0;
    for (const auto& [key, count] : acquired_)
        total += count;
    return total;
}

void Host::SetSource(std::unique_ptr<Source> source)
{
    // A null source is ignored and the previous one kept.
    if (source)
        source_ = std::move(source);
}

void Host::SetVideoFormat(int32_t width, int32_t height, PrTime ticksPerFrame)
{
    videoFormat_ = VideoFormat{width, height, ticksPerFrame};
}

int32_t Host::VideoWidth() const { return videoFormat_ ? videoFormat_->width : GetTimeline().width; }
int32_t Host::VideoHeight() const { return videoFormat_ ? videoFormat_->height : GetTimeline().height; }
PrTime Host::VideoTicksPerFrame() const
{
    return videoFormat_ ? videoFormat_->ticksPerFrame : GetTimeline().ticksPerFrame;
}

exFileObject Host::AddFileObject(const std::string& path)
{
    // Ids are 1, 2, 3 and so on, never 0; the same path added twice gets two ids.
    const exFileObject id = static_cast<exFileObject>(files_.size() + 1);
    files_[id] = path;
    return id;
}

void Host::Notify(float fraction)
{
    // Without an observer, progress and captions are only recorded.
    if (observer_)
        observer_(caption_, fraction);
}

}  // namespace exporthost
