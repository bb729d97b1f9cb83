// A tiny exporter plug-in used to exercise the stand-in editor. It does what a
// real exporter does through the SDK only: declares a small panel, answers the
// panel selectors, and exports by pulling the host's audio and video into a
// .wav and a .y4m file (each handed-over frame written repeat-count times), so
// real tools can check what the host rendered.
#include "exporter_sdk/ExporterSDK.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Per-instance record. It is allocated through the memory manager in begin instance and handed to
// the host as privateData, and every later selector reads it back from its own record. EndInstance
// treats a null suite pointer here as a suite that was never acquired.
struct Instance {
    const exBasicSuite* basic;
    const PrSDKMemoryManagerSuite* memory;
    const PrSDKExportParamSuite* params;
    const PrSDKExportProgressSuite* progress;
    const PrSDKExportFileSuite* file;
    const PrSDKExportInfoSuite* info;
    const PrSDKTimeSuite* time;
    const PrSDKSequenceAudioSuite* audio;
    const PrSDKExporterUtilitySuite* utility;
    const PrSDKPPix2Suite* ppix2;
    // Kept as an untyped pointer: it is acquired and released but never called.
    const void* error;
};

// One suite the instance acquires: its name, the version asked for, and the offset of its pointer
// inside Instance.
struct SuiteSlot {
    const char* name;
    int32_t version;
    size_t offset;
};

// Drives both acquisition in BeginInstance and release in EndInstance, so each suite is released
// with the same name and version it was acquired with. The memory manager is not in this table,
// because it has to be acquired before Instance exists and released after Instance is freed.
const SuiteSlot kSlots[] = {
    {kPrSDKExportParamSuite, 4, offsetof(Instance, params)},
    {kPrSDKExportProgressSuite, 2, offsetof(Instance, progress)},
    {kPrSDKExportFileSuite, 1, offsetof(Instance, file)},
    {kPrSDKExportInfoSuite, 1, offsetof(Instance, info)},
    {kPrSDKTimeSuite, 1, offsetof(Instance, time)},
    {kPrSDKSequenceAudioSuite, 1, offsetof(Instance, audio)},
    {kPrSDKExporterUtilitySuite, 1, offsetof(Instance, utility)},
    {kPrSDKPPix2Suite, 3, offsetof(Instance, ppix2)},
    {kPrSDKErrorSuite, 3, offsetof(Instance, error)},
};

// Returns a reference to the pointer field at the slot's offset, so AcquireSuite writes straight
// into that Instance field.
const void*& Slot(Instance* in, const SuiteSlot& s)
{
    return *reinterpret_cast<const void**>(reinterpret_cast<char*>(in) + s.offset);
}

// Widens each byte into one UTF-16 unit, so only ASCII text converts faithfully. It copies at most
// exStringLength - 1 units and always writes a terminator.
void Utf16(const char* text, PrUTF16Char* out)
{
    size_t i = 0;
    for (; text[i] != 0 && i + 1 < exStringLength; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    out[i] = 0;
}

// Keeps only the low byte of each unit. It stops at the terminator or after exStringLength units.
std::string Utf8(const PrUTF16Char* text)
{
    std::string s;
    for (size_t i = 0; i < exStringLength && text[i] != 0; ++i)
        s += static_cast<char>(text[i]);
    return s;
}

// Reads a parameter of multigroup 0. The call's result is ignored, so if the host writes nothing,
// the zero-initialized values come back.
exParamValues Get(const Instance* in, exExporterID id, const char* name)
{
    exParamValues v{};
    in->params->GetParamValue(id, 0, name, &v);
    return v;
}

// Adds a parameter with an integer range and value. Bool, string and button parameters also go
// through here, passing their type and zeros where they carry no number.
void AddInt(const Instance* in, exExporterID id, const char* group, const char* name, int32_t lo, int32_t hi,
            int32_t value, int32_t flags = 0, int32_t hidden = 0, exParamType type = exParamType_int)
{
    exNewParamInfo p{};
    std::strcpy(p.identifier, name);
    p.paramType = type;
    p.flags = flags;
    p.paramValues.structVersion = 1;
    p.paramValues.rangeMin.intValue = lo;
    p.paramValues.rangeMax.intValue = hi;
    p.paramValues.value.intValue = value;
    p.paramValues.hidden = hidden;
    in->params->AddParam(id, 0, group, &p);
}

// The class id reuses the file type. The default extension is the one Export later strips from the
// output path.
prResult Startup(exExporterInfoRec* info)
{
    info->fileType = exFourCC('T', 'E', 'S', 'T');
    Utf16("Test Format", info->fileTypeName);
    Utf16("testout", info->fileTypeDefaultExtension);
    info->classID = info->fileType;
    info->canExportVideo = 1;
    info->canExportAudio = 1;
    info->interfaceVersion = 5;
    return exResult_Success;
}

// Acquires the memory manager, allocates Instance through it, then acquires every suite in kSlots
// without checking the results. If allocation fails, the memory manager is released again, so a
// failed begin instance holds nothing.
prResult BeginInstance(exportStdParms* std, exExporterInstanceRec* rec)
{
    const exBasicSuite* basic = std->getBasicSuite();
    if (basic == nullptr)
        return exResult_ErrMemory;
    const void* memory = nullptr;
    if (basic->AcquireSuite(kPrSDKMemoryManagerSuite, 4, &memory) != exResult_Success)
        return exResult_ErrMemory;
    auto* mem = static_cast<const PrSDKMemoryManagerSuite*>(memory);
    auto* in = reinterpret_cast<Instance*>(mem->NewPtrClear(sizeof(Instance)));
    if (in == nullptr) {
        basic->ReleaseSuite(kPrSDKMemoryManagerSuite, 4);
        return exResult_ErrMemory;
    }
    in->basic = basic;
    in->memory = mem;
    for (const SuiteSlot& s : kSlots)
        basic->AcquireSuite(s.name, s.version, &Slot(in, s));
    // The host passes this pointer back in every later selector's record.
    rec->privateData = in;
    return exResult_Success;
}

// Releases the suites first, then frees the Instance block, then releases the memory manager that
// freed it. A null privateData, as left by a failed begin instance, is accepted.
prResult EndInstance(exExporterInstanceRec* rec)
{
    auto* in = static_cast<Instance*>(rec->privateData);
    if (in == nullptr)
        return exResult_Success;
    for (const SuiteSlot& s : kSlots)
        if (Slot(in, s) != nullptr)
            in->basic->ReleaseSuite(s.name, s.version);
    // basic is copied out because in is freed on the next line.
    const exBasicSuite* basic = in->basic;
    in->memory->DisposePtr(reinterpret_cast<PrMemoryPtr>(in));
    return basic->ReleaseSuite(kPrSDKMemoryManagerSuite, 4);
}

// Builds one tab holding a video group and an audio group. Width, height, frame rate and channel
// type come from the info suite when it was acquired. A zero width, height or channel type falls
// back to 720, 480 and 2; the frame rate keeps whatever value was read.
prResult GenerateDefaults(exGenerateDefaultParamRec* rec)
{
    auto* in = static_cast<Instance*>(rec->privateData);
    const exExporterID id = rec->exporterPluginID;
    // Without the param suite there is nothing to build, and the selector still succeeds.
    if (in->params == nullptr)
        return exResult_Success;
    exOneParamValue w{}, h{}, fps{}, channels{};
    if (in->info != nullptr) {
        in->info->GetExportSourceInfo(id, kExSourceInfo_VideoWidth, &w);
        in->info->GetExportSourceInfo(id, kExSourceInfo_VideoHeight, &h);
        in->info->GetExportSourceInfo(id, kExSourceInfo_VideoFrameRate, &fps);
        in->info->GetExportSourceInfo(id, kExSourceInfo_AudioChannelType, &channels);
    }
    // The index AddMultiGroup returns is not used: every parameter goes into multigroup 0.
    int32_t mg = -1;
    in->params->AddMultiGroup(id, &mg);
    PrUTF16Char name[exStringLength];
    Utf16("Test tab", name);
    in->params->AddParamGroup(id, 0, exParamGroup_Top, "TEST_TAB", name, 0, 0);
    Utf16("Video", name);
    in->params->AddParamGroup(id, 0, "TEST_TAB", "TEST_VIDEO", name, 0, 0);
    AddInt(in, id, "TEST_VIDEO", "ADBEVideoWidth", 16, 8192, w.intValue ? w.intValue : 720);
    AddInt(in, id, "TEST_VIDEO", "ADBEVideoHeight", 16, 8192, h.intValue ? h.intValue : 480);
    exNewParamInfo rate{};
    std::strcpy(rate.identifier, "ADBEVideoFPS");
    rate.paramType = exParamType_ticksFrameRate;
    // Stored as ticks per frame, ranging from 1 tick up to one full second.
    rate.paramValues.rangeMin.timeValue = 1;
    PrTime tps = 0;
    in->time->GetTicksPerSecond(&tps);
    rate.paramValues.rangeMax.timeValue = tps;
    rate.paramValues.value.timeValue = fps.timeValue;
    in->params->AddParam(id, 0, "TEST_VIDEO", &rate);
    AddInt(in, id, "TEST_VIDEO", "TEST_MODE", 0, 2, 1);
    // A slider that starts hidden. Validate shows it only while the mode is 2.
    AddInt(in, id, "TEST_VIDEO", "TEST_BITRATE", 1, 1000, 100, exParamFlag_slider, 1);
    AddInt(in, id, "TEST_VIDEO", "TEST_PASSES", 1, 2, 1);
    Utf16("Audio", name);
    // The 1 here marks the audio group hidden, as the panel printout shows.
    in->params->AddParamGroup(id, 0, "TEST_TAB", "TEST_AUDIO", name, 1, 0);
    // Channel type from 1 to 3. ExportAudio maps 1 to one channel, 3 to six channels, and anything
    // else to two.
    AddInt(in, id, "TEST_AUDIO", "ADBEAudioNumChannels", 1, 3, channels.intValue ? channels.intValue : 2);
    AddInt(in, id, "TEST_AUDIO", "TEST_AUTO", 0, 0, 1, 0, 0, exParamType_bool);
    AddInt(in, id, "TEST_AUDIO", "TEST_NAME", 0, 0, 0, 0, 0, exParamType_string);
    AddInt(in, id, "TEST_AUDIO", "TEST_BROWSE", 0, 0, 0, 0, 0, exParamType_button);
    // The session reads this version back both after fresh defaults and after a preset load.
    in->params->SetParamsVersion(id, 3);
    return exResult_Success;
}

// Sets names, a description and value lists, none of which GenerateDefaults provides. They exist
// only once this selector has run, whether after fresh defaults or after a preset.
prResult PostProcess(exPostProcessParamsRec* rec)
{
    auto* in = static_cast<Instance*>(rec->privateData);
    const exExporterID id = rec->exporterPluginID;
    PrUTF16Char text[exStringLength];
    const char* labels[][2] = {{"TEST_VIDEO", "Video settings"}, {"ADBEVideoWidth", "Width"},
                               {"ADBEVideoHeight", "Height"},    {"ADBEVideoFPS", "Frame Rate"},
                               {"TEST_MODE", "Mode"},            {"TEST_BITRATE", "Bitrate"},
                               {"TEST_PASSES", "Passes"},        {"ADBEAudioNumChannels", "Channels"},
                               {"TEST_AUTO", "Automatic"},       {"TEST_NAME", "File"},
                               {"TEST_BROWSE", "Browse"}};
    for (const auto& l : labels) {
        Utf16(l[1], text);
        in->params->SetParamName(id, 0, l[0], text);
    }
    Utf16("How the video is made.", text);
    in->params->SetParamDescription(id, 0, "TEST_MODE", text);
    PrTime tps = 0;
    in->time->GetTicksPerSecond(&tps);
    // The list is cleared first, so running post-process again does not add every pair twice.
    in->params->ClearConstrainedValues(id, 0, "ADBEVideoFPS");
    const int32_t rates[][2] = {{25, 1}, {30000, 1001}};
    for (const auto& r : rates) {
        exOneParamValue v{};
        // Divides before it multiplies: 25/1 gives tps / 25 ticks per frame, and 30000/1001 gives
        // tps / 30000 * 1001, with the division's remainder dropped.
        v.timeValue = tps / r[0] * r[1];
        char label[32];
        std::snprintf(label, sizeof label, "%d/%d", r[0], r[1]);
        Utf16(label, text);
        in->params->AddConstrainedValuePair(id, 0, "ADBEVideoFPS", &v, text);
    }
    in->params->ClearConstrainedValues(id, 0, "TEST_MODE");
    const char* modes[] = {"Fast", "Good", "Best"};
    for (int32_t i = 0; i < 3; ++i) {
        exOneParamValue v{};
        v.intValue = i;
        Utf16(modes[i], text);
        in->params->AddConstrainedValuePair(id, 0, "TEST_MODE", &v, text);
    }
    uint32_t size = 0;
    // A null buffer asks only for the size. The 4-byte zero is stored only when the button has no
    // data yet, so data that is already there, from a preset for example, is kept.
    in->params->GetParamPrivateData(id, 0, "TEST_BROWSE", &size, nullptr);
    if (size == 0) {
        const uint32_t zero = 0;
        in->params->SetParamPrivateData(id, 0, "TEST_BROWSE", sizeof zero, &zero);
    }
    return exResult_Success;
}

// Acts only on a TEST_MODE change: bitrate is hidden unless the mode is 2. For example, mode 1
// (Good) hides it and mode 2 (Best) shows it. The full values are read and written back, so only
// the hidden flag changes.
prResult Validate(exValidateParamChangedRec* rec)
{
    auto* in = static_cast<Instance*>(rec->privateData);
    if (in->params == nullptr)
        return exResult_ErrMemory;
    if (std::strcmp(rec->changedParamIdentifier, "TEST_MODE") == 0) {
        const exParamValues mode = Get(in, rec->exporterPluginID, "TEST_MODE");
        exParamValues bitrate = Get(in, rec->exporterPluginID, "TEST_BITRATE");
        bitrate.hidden = mode.value.intValue != 2;
        in->params->ChangeParam(rec->exporterPluginID, 0, "TEST_BITRATE", &bitrate);
    }
    return exResult_Success;
}

// TEST_BROWSE fills TEST_NAME with a fixed path; any other button id is answered as cancelled.
prResult Button(exParamButtonRec* rec)
{
    auto* in = static_cast<Instance*>(rec->privateData);
    if (std::strcmp(rec->buttonParamIdentifier, "TEST_BROWSE") != 0)
        return exResult_ButtonCancelled;
    exParamValues v = Get(in, rec->exporterPluginID, "TEST_NAME");
    Utf16("/picked/file.rtf", v.paramString);
    in->params->ChangeParam(rec->exporterPluginID, 0, "TEST_NAME", &v);
    return exResult_Success;
}

// Formats width x height and the channel-type value; for example, 48 and 32 give 48x32. The
// bitrate summary is left as the host passed it in.
prResult Summary(exParamSummaryRec* rec)
{
    auto* in = static_cast<Instance*>(rec->privateData);
    const exExporterID id = rec->exporterPluginID;
    char text[exStringLength];
    std::snprintf(text, sizeof text, "%dx%d", Get(in, id, "ADBEVideoWidth").value.intValue,
                  Get(in, id, "ADBEVideoHeight").value.intValue);
    Utf16(text, rec->videoSummary);
    std::snprintf(text, sizeof text, "channels %d", Get(in, id, "ADBEAudioNumChannels").value.intValue);
    Utf16(text, rec->audioSummary);
    return exResult_Success;
}

// Fills the video fields only when video is asked for and the audio fields only when audio is; the
// bitrate is reported either way. outAudioChannelType receives the parameter's channel-type value,
// not a count of channels.
prResult OutputSettings(exQueryOutputSettingsRec* rec)
{
    auto* in = static_cast<Instance*>(rec->privateData);
    const exExporterID id = rec->exporterPluginID;
    if (rec->exportVideo) {
        rec->outVideoWidth = Get(in, id, "ADBEVideoWidth").value.intValue;
        rec->outVideoHeight = Get(in, id, "ADBEVideoHeight").value.intValue;
        rec->outVideoFrameRate = Get(in, id, "ADBEVideoFPS").value.timeValue;
        rec->outVideoAspectNum = rec->outVideoAspectDen = 1;
    }
    if (rec->exportAudio) {
        rec->outAudioSampleRate = 48000.0;
        rec->outAudioSampleType = kPrAudioSampleType_32BitFloat;
        rec->outAudioChannelType = Get(in, id, "ADBEAudioNumChannels").value.intValue;
    }
    rec->outBitratePerSecond = static_cast<uint32_t>(Get(in, id, "TEST_BITRATE").value.intValue);
    return exResult_Success;
}

// State the render loop passes back to OnFrame: the file, the output size, and the index of the
// only pass that gets written.
struct VideoOut {
    const PrSDKPPix2Suite* ppix2;
    FILE* file;
    int32_t width, height;
    uint32_t lastPass;
};

// Earlier passes return success and write nothing. Each plane is copied row by row using its own
// row stride, so any bytes past the visible width are left out. Chroma planes are half size
// rounded up; for example, 33 by 1537 gives 17 by 769. A frame with repeat 3 is written three
// times.
prResult OnFrame(uint32_t pass, uint32_t, uint32_t repeat, PPixHand frame, void* data)
{
    auto* out = static_cast<VideoOut*>(data);
    if (pass != out->lastPass)
        return exResult_Success;  // only the last pass is written
    char *y, *u, *v;
    uint32_t yb, ub, vb;
    if (out->ppix2->GetYUV420PlanarBuffers(frame, PrPPixBufferAccess_ReadOnly, &y, &yb, &u, &ub, &v, &vb) != 0)
        return exResult_ExportFailed;
    const int32_t cw = (out->width + 1) / 2, ch = (out->height + 1) / 2;
    for (uint32_t r = 0; r < repeat; ++r) {
        std::fputs("FRAME\n", out->file);
        for (int32_t row = 0; row < out->height; ++row)
            std::fwrite(y + static_cast<size_t>(row) * yb, 1, out->width, out->file);
        for (int32_t row = 0; row < ch; ++row)
            std::fwrite(u + static_cast<size_t>(row) * ub, 1, cw, out->file);
        for (int32_t row = 0; row < ch; ++row)
            std::fwrite(v + static_cast<size_t>(row) * vb, 1, cw, out->file);
    }
    return exResult_Success;
}

// Writes the lowest byte first, the little-endian order the WAV header uses.
void Put32(FILE* f, uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f); }
void Put16(FILE* f, uint16_t v) { std::fputc(v & 0xFF, f); std::fputc(v >> 8, f); }

// Writes a 32-bit float WAV at 48 kHz, pulling audio through a renderer in blocks of the largest
// size it allows for one video frame's duration. The session test expects 9600 samples per block
// at five frames a second.
prResult ExportAudio(Instance* in, exDoExportRec* rec, const std::string& base, PrTime tps)
{
    const exExporterID id = rec->exporterPluginID;
    const int32_t channelType = Get(in, id, "ADBEAudioNumChannels").value.intValue;
    const int channels = channelType == 1 ? 1 : channelType == 3 ? 6 : 2;
    uint32_t renderer = 0;
    if (in->audio->MakeAudioRenderer(id, rec->startTime, channelType, kPrAudioSampleType_32BitFloat, 48000.0f,
                                     &renderer) != 0)
        return exResult_ExportFailed;
    int32_t maxBlip = 0;
    in->audio->GetMaxBlip(renderer, Get(in, id, "ADBEVideoFPS").value.timeValue, &maxBlip);
    // A non-positive answer falls back to one sample per block, so the loop still advances.
    const uint32_t packet = static_cast<uint32_t>(maxBlip > 0 ? maxBlip : 1);
    // The range in ticks times 48000, over ticks per second, computed in 128 bits so the product
    // cannot overflow. For example, 0.8 s gives 38400.
    const int64_t total = static_cast<int64_t>(static_cast<__int128>(rec->endTime - rec->startTime) * 48000 / tps);
    // One buffer per channel; GetAudio fills them in place through pointers.
    std::vector<std::vector<float>> planes(channels, std::vector<float>(packet));
    std::vector<float*> pointers;
    for (auto& p : planes)
        pointers.push_back(p.data());
    FILE* f = std::fopen((base + ".wav").c_str(), "wb");
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size is the 36 header bytes that follow this field plus the data. Format 3 is IEEE
    // float, and each sample frame takes 4 bytes per channel.
    Put32(f, static_cast<uint32_t>(36 + total * channels * 4));
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 3);
    Put16(f, static_cast<uint16_t>(channels));
    Put32(f, 48000);
    Put32(f, 48000u * channels * 4);
    Put16(f, static_cast<uint16_t>(channels * 4));
    Put16(f, 32);
    std::fwrite("data", 1, 4, f);
    Put32(f, static_cast<uint32_t>(total * channels * 4));
    prResult result = exResult_Success;
    PrUTF16Char caption[exStringLength];
    Utf16("Test audio", caption);
    in->progress->SetProgressString(id, caption);
    // Each round asks for at most packet samples, and the last round for only what remains; for
    // example, 28800 samples in blocks of 9600 is three full blocks.
    for (int64_t done = 0; done < total && result == exResult_Success;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(packet, total - done));
        if (in->audio->GetAudio(renderer, n, pointers.data(), 0) != 0) {
            result = exResult_ExportFailed;
            break;
        }
        // The planes are interleaved on write: all channels of sample i, in plane order, come
        // before sample i + 1.
        for (uint32_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                std::fwrite(&planes[c][i], 4, 1, f);
        done += n;
        // Progress is reported after each block. A pause waits for resume, and any other answer
        // but success, such as a cancel, ends the loop with exResult_ExportFailed.
        prResult p = in->progress->UpdateProgressPercent(id, static_cast<float>(done) / static_cast<float>(total));
        if (p == exResult_ExportPaused)
            p = in->progress->WaitForResume(id);
        if (p != exResult_Success)
            result = exResult_ExportFailed;
    }
    // Reached on success and on every failure once the renderer exists, so the file is closed and
    // the renderer released either way.
    std::fclose(f);
    in->audio->ReleaseAudioRenderer(id, renderer);
    return result;
}

// Resolves the output path, exports the audio first, then the video through the multi-pass render
// loop. An audio failure returns before the video file is created.
prResult Export(exDoExportRec* rec)
{
    auto* in = static_cast<Instance*>(rec->privateData);
    const exExporterID id = rec->exporterPluginID;
    int32_t length = 0;
    // The first call asks only for the length; the second fills a buffer of that length.
    in->file->GetPlatformPath(rec->fileObject, &length, nullptr);
    std::vector<PrUTF16Char> path(static_cast<size_t>(length));
    if (in->file->GetPlatformPath(rec->fileObject, &length, path.data()) != 0)
        return exResult_ExportFailed;
    std::string base = Utf8(path.data());
    const std::string ext = ".testout";
    // Dropping .testout lets the .wav and .y4m share the base name, so Cut.testout becomes Cut.wav
    // and Cut.y4m. A path that is nothing but .testout is kept whole.
    if (base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
        base.resize(base.size() - ext.size());
    PrTime tps = 0;
    in->time->GetTicksPerSecond(&tps);
    if (rec->exportAudio)
        if (const prResult r = ExportAudio(in, rec, base, tps); r != exResult_Success)
            return r;
    if (!rec->exportVideo)
        return exResult_Success;
    VideoOut out{in->ppix2, std::fopen((base + ".y4m").c_str(), "wb"), Get(in, id, "ADBEVideoWidth").value.intValue,
                 Get(in, id, "ADBEVideoHeight").value.intValue, 0};
    const PrTime tpf = Get(in, id, "ADBEVideoFPS").value.timeValue;
    // The Y4M rate is ticks per second over ticks per frame, reduced by their gcd. When tps is a
    // multiple of 25 and tpf = tps / 25, the gcd is tpf and the header says F25:1.
    const PrTime g = std::gcd(tps, tpf);
    std::fprintf(out.file, "YUV4MPEG2 W%d H%d F%lld:%lld Ip A1:1 C420jpeg\n", out.width, out.height,
                 static_cast<long long>(tps / g), static_cast<long long>(tpf / g));
    const uint32_t passes = static_cast<uint32_t>(Get(in, id, "TEST_PASSES").value.intValue);
    // The pass count starts at 1, so the last index is passes - 1, the only pass OnFrame writes.
    out.lastPass = passes - 1;
    PrUTF16Char caption[exStringLength];
    Utf16("Test video", caption);
    in->progress->SetProgressString(id, caption);
    ExportLoopRenderParams params{};
    params.recordSize = sizeof params;
    params.version = ExportLoopRenderParamsVersion;
    params.pixelFormat = PrPixelFormat_YUV420Planar8u_601;
    params.startTime = rec->startTime;
    params.endTime = rec->endTime;
    const prResult loop = in->utility->DoMultiPassExportLoop(id, &params, passes, &OnFrame, &out);
    std::fclose(out.file);
    // Any loop result other than success, including a cancel, becomes exResult_ExportFailed.
    return loop == exResult_Success ? exResult_Success : exResult_ExportFailed;
}

}  // namespace

// Routes each selector to its handler, with param1 cast to that selector's record. The file
// extension is answered inline, and any other selector gets exResult_Unsupported.
exSDKEntry prResult xSDKExport(int32_t selector, exportStdParms* std, void* param1, void*)
{
    switch (selector) {
    case exSelStartup: return Startup(static_cast<exExporterInfoRec*>(param1));
    case exSelBeginInstance: return BeginInstance(std, static_cast<exExporterInstanceRec*>(param1));
    case exSelGenerateDefaultParams: return GenerateDefaults(static_cast<exGenerateDefaultParamRec*>(param1));
    case exSelPostProcessParams: return PostProcess(static_cast<exPostProcessParamsRec*>(param1));
    case exSelValidateParamChanged: return Validate(static_cast<exValidateParamChangedRec*>(param1));
    case exSelGetParamSummary: return Summary(static_cast<exParamSummaryRec*>(param1));
    case exSelParamButton: return Button(static_cast<exParamButtonRec*>(param1));
    case exSelEndInstance: return EndInstance(static_cast<exExporterInstanceRec*>(param1));
    case exSelExport: return Export(static_cast<exDoExportRec*>(param1));
    case exSelQueryExportFileExtension:
        Utf16("testout", static_cast<exQueryExportFileExtensionRec*>(param1)->fileExtension);
        return exResult_Success;
    case exSelQueryOutputSettings: return OutputSettings(static_cast<exQueryOutputSettingsRec*>(param1));
    default: return exResult_Unsupported;
    }
}
