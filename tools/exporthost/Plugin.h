// A plug-in build loaded by path, and the selector sequence the editor runs
// against it.
#pragma once

#include "exporthost/Host.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace exporthost {

// Owns the loaded library (PluginLibrary.h) and the plug-in's xSDKExport.
// Non-copyable.
class Plugin {
public:
    // Throws std::runtime_error with the loader's message when the file cannot
    // be loaded or does not export xSDKExport.
    explicit Plugin(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    prResult Call(int32_t selector, exportStdParms* stdParms, void* record) const;

private:
    void* handle_ = nullptr;
    exExportEntryFunc entry_ = nullptr;
};

struct SummaryText {
    std::string video;
    std::string audio;
    std::string bitrate;
};

struct ExportRequest {
    // The output file; ".<extension>" from the plug-in is appended when the
    // path does not end with it already.
    std::string outputPath;
    bool exportVideo = true;
    bool exportAudio = true;
    PrTime startTime = 0;
    std::optional<PrTime> endTime;  // default: the sequence's end
};

// One exporter instance of a loaded plug-in, driven the way the editor's
// export dialog drives it. Every call makes the host current, calls the
// selector and logs (selector, result). The destructor ends a begun instance.
class Session {
public:
    Session(Host& host, const Plugin& plugin);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    prResult Startup();
    prResult BeginInstance();
    prResult GenerateDefaultParams();
    prResult PostProcessParams();
    // Startup, begin instance, default parameters (or the preset when given)
    // and post-processing; stops at the first non-zero answer and returns it.
    prResult Open(const std::string& presetPath = {});
    // Loads a preset into the host's store in place of the defaults, then
    // post-processes. Throws std::runtime_error on a bad preset file.
    prResult LoadPreset(const std::string& path);
    // The user sets a value: the store takes it (std::invalid_argument when
    // refused), then the plug-in validates the change.
    prResult SetValue(const std::string& id, const std::string& text);
    prResult ValidateParamChanged(const std::string& id);
    prResult PressButton(const std::string& id);
    prResult GetSummary(SummaryText& out, bool exportVideo = true, bool exportAudio = true);
    prResult QueryOutputSettings(exQueryOutputSettingsRec& out, bool exportVideo = true, bool exportAudio = true);
    prResult QueryFileExtension(std::string& out);
    // Runs selector 9. The frames of the render loop take the size and rate
    // the exporter's output settings answer.
    prResult Export(const ExportRequest& request);
    prResult EndInstance();

    const exExporterInfoRec& Info() const { return info_; }
    void* PrivateData() const { return privateData_; }
    bool InstanceBegun() const { return begun_; }
    // The output path of the last export (with its extension).
    const std::string& LastOutputPath() const { return lastOutput_; }
    const std::vector<std::pair<int32_t, prResult>>& Calls() const { return calls_; }

private:
    prResult Call(int32_t selector, void* record);

    Host& host_;
    const Plugin& plugin_;
    exExporterInfoRec info_{};
    void* privateData_ = nullptr;
    bool begun_ = false;
    std::string lastOutput_;
    std::vector<std::pair<int32_t, prResult>> calls_;
};

}  // namespace exporthost
