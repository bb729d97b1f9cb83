/*
 * Loads an exporter plug-in and drives one instance of it through the selectors the editor sends.
 * Plugin owns the library handle and the resolved entry point. Session holds a Host and a Plugin
 * and sends every selector through Session::Call, which makes the host current and logs the
 * answer. Startup must run first because the exporter info it fills supplies the file type;
 * BeginInstance supplies the private data that every later record carries back to the plug-in.
 */
#include "exporthost/Plugin.h"

#include "exporthost/PluginLibrary.h"
#include "exporthost/Utf16.h"

#include <cstring>
#include <stdexcept>

namespace exporthost {

Plugin::Plugin(const std::string& path)
{
    std::string why;
    handle_ = OpenLibrary(path, why);
    if (handle_ == nullptr)
        throw std::runtime_error("cannot load plug-in " + path + ": " + why);
    entry_ = reinterpret_cast<exExportEntryFunc>(LibrarySymbol(handle_, exEntryPointName));
    // A constructor that throws gets no destructor call, so the handle is closed here before
    // throwing.
    if (entry_ == nullptr) {
        CloseLibrary(handle_);
        handle_ = nullptr;
        throw std::runtime_error("plug-in " + path + " exports no " + exEntryPointName);
    }
}

Plugin::~Plugin()
{
    if (handle_ != nullptr)
        CloseLibrary(handle_);
}

prResult Plugin::Call(int32_t selector, exportStdParms* stdParms, void* record) const
{
    // The entry point's fourth argument is passed as null on every call.
    return entry_(selector, stdParms, record, nullptr);
}

Session::Session(Host& host, const Plugin& plugin) : host_(host), plugin_(plugin) {}

Session::~Session()
{
    if (begun_)
        EndInstance();
}

prResult Session::Call(int32_t selector, void* record)
{
    // Each selector runs with this session's host made current, and its selector and result are
    // appended to calls_ whatever the result.
    host_.MakeCurrent();
    const prResult result = plugin_.Call(selector, host_.StdParms(), record);
    calls_.emplace_back(selector, result);
    return result;
}

prResult Session::Startup()
{
    // The info record is zeroed and asks for export request 0; the plug-in's answer, chiefly
    // fileType, is reused in later records.
    info_ = exExporterInfoRec{};
    info_.exportReqIndex = 0;
    return Call(exSelStartup, &info_);
}

prResult Session::BeginInstance()
{
    exExporterInstanceRec rec{};
    rec.exporterPluginID = host_.ExporterID();
    rec.fileType = info_.fileType;
    const prResult result = Call(exSelBeginInstance, &rec);
    // The private data is kept even when beginning fails, but begun_ is set only on success, so
    // the destructor ends only an instance that began.
    privateData_ = rec.privateData;
    begun_ = result == exResult_Success;
    return result;
}

prResult Session::EndInstance()
{
    exExporterInstanceRec rec{};
    rec.exporterPluginID = host_.ExporterID();
    rec.fileType = info_.fileType;
    rec.privateData = privateData_;
    const prResult result = Call(exSelEndInstance, &rec);
    // State is reset whatever the plug-in answers, so the destructor does not end this instance a
    // second time.
    begun_ = false;
    privateData_ = nullptr;
    return result;
}

prResult Session::GenerateDefaultParams()
{
    exGenerateDefaultParamRec rec{};
    rec.exporterPluginID = host_.ExporterID();
    rec.fileType = info_.fileType;
    rec.privateData = privateData_;
    return Call(exSelGenerateDefaultParams, &rec);
}

prResult Session::PostProcessParams()
{
    exPostProcessParamsRec rec{};
    rec.exporterPluginID = host_.ExporterID();
    rec.fileType = info_.fileType;
    rec.privateData = privateData_;
    rec.exportStartTime = 0;
    rec.exportEndTime = host_.GetTimeline().duration;
    return Call(exSelPostProcessParams, &rec);
}

prResult Session::Open(const std::string& presetPath)
{
    // Runs Startup and then BeginInstance through member-function pointers, returning the first
    // answer that is not success.
    for (auto step : {&Session::Startup, &Session::BeginInstance})
        if (const prResult r = (this->*step)(); r != exResult_Success)
            return r;
    // A preset takes the place of the default parameters, and LoadPreset post-processes too, so
    // both paths finish with PostProcessParams.
    if (!presetPath.empty())
        return LoadPreset(presetPath);
    if (const prResult r = GenerateDefaultParams(); r != exResult_Success)
        return r;
    return PostProcessParams();
}

prResult Session::LoadPreset(const std::string& path)
{
    host_.Params().LoadPreset(path);
    return PostProcessParams();
}

prResult Session::SetValue(const std::string& id, const std::string& text)
{
    // Only multigroup 0 is edited; when the store refuses the text it throws before the plug-in is
    // asked to validate.
    host_.Params().SetFromText(0, id, text, kTicksPerSecond);
    return ValidateParamChanged(id);
}

prResult Session::ValidateParamChanged(const std::string& id)
{
    exValidateParamChangedRec rec{};
    rec.exporterPluginID = host_.ExporterID();
    rec.privateData = privateData_;
    rec.multiGroupIndex = 0;
    // The record is zeroed, so copying at most exIdentifierLength - 1 bytes leaves a terminator; a
    // longer id is cut short.
    std::strncpy(rec.changedParamIdentifier, id.c_str(), exIdentifierLength - 1);
    return Call(exSelValidateParamChanged, &rec);
}

prResult Session::PressButton(const std::string& id)
{
    exParamButtonRec rec{};
    rec.exporterPluginID = host_.ExporterID();
    rec.privateData = privateData_;
    rec.multiGroupIndex = 0;
    std::strncpy(rec.buttonParamIdentifier, id.c_str(), exIdentifierLength - 1);
    return Call(exSelParamButton, &rec);
}

prResult Session::GetSummary(SummaryText& out, bool exportVideo, bool exportAudio)
{
    exParamSummaryRec rec{};
    rec.exporterPluginID = host_.ExporterID();
    rec.privateData = privateData_;
    rec.exportVideo = exportVideo;
    rec.exportAudio = exportAudio;
    const prResult result = Call(exSelGetParamSummary, &rec);
    out.video = ToUtf8(rec.videoSummary);
    out.audio = ToUtf8(rec.audioSummary);
    out.bitrate = ToUtf8(rec.bitrateSummary);
    return result;
}

prResult Session::QueryOutputSettings(exQueryOutputSettingsRec& out, bool exportVideo, bool exportAudio)
{
    out = exQueryOutputSettingsRec{};
    out.exporterPluginID = host_.ExporterID();
    out.privateData = privateData_;
    out.multiGroupIndex = 0;
    out.exportVideo = exportVideo;
    out.exportAudio = exportAudio;
    return Call(exSelQueryOutputSettings, &out);
}

prResult Session::QueryFileExtension(std::string& out)
{
    exQueryExportFileExtensionRec rec{};
    rec.fileType = info_.fileType;
    const prResult result = Call(exSelQueryExportFileExtension, &rec);
    out = ToUtf8(rec.fileExtension);
    return result;
}

prResult Session::Export(const ExportRequest& request)
{
    std::string extension;
    std::string path = request.outputPath;
    // With extension mp4, "out" becomes "out.mp4" while "out.mp4" is kept; the comparison is
    // case-sensitive and is skipped when the query fails or answers empty.
    if (QueryFileExtension(extension) == exResult_Success && !extension.empty()) {
        const std::string suffix = "." + extension;
        if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            path += suffix;
    }
    lastOutput_ = path;
    exQueryOutputSettingsRec settings{};
    // The host's frame format changes only when video is exported and the query succeeds with a
    // positive width, height and rate; otherwise the host keeps its current format.
    if (request.exportVideo && QueryOutputSettings(settings, request.exportVideo, request.exportAudio) == exResult_Success &&
        settings.outVideoWidth > 0 && settings.outVideoHeight > 0 && settings.outVideoFrameRate > 0)
        host_.SetVideoFormat(settings.outVideoWidth, settings.outVideoHeight, settings.outVideoFrameRate);
    exDoExportRec rec{};
    rec.exporterPluginID = host_.ExporterID();
    rec.fileType = info_.fileType;
    rec.privateData = privateData_;
    rec.exportAudio = request.exportAudio;
    rec.exportVideo = request.exportVideo;
    rec.startTime = request.startTime;
    // With no end time the export runs to the timeline's end; the output path is registered with
    // the host as the file object the record carries.
    rec.endTime = request.endTime.value_or(host_.GetTimeline().duration);
    rec.fileObject = host_.AddFileObject(path);
    return Call(exSelExport, &rec);
}

}  // namespace exporthost
