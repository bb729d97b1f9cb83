#pragma once

#include "ExportParamHandler.h"
#include "SDK_Exporter.h"
#include "exporter_sdk/ExporterSDK.h"

#include <functional>
#include <string>

// Selector 9: runs one whole export on the host's export call: parameter
// snapshot, frame rate, file names, output manager, audio and video encoders,
// all audio then all video, packaging. Answers 0 when it completed and 99 when
// it failed or was cancelled. How failures are shown is the build's own: the
// macOS build shows at most one error alert (none for a cancel), the Windows
// build one error box per failed stage.
prResult exSDKExport(exportStdParms* stdParms, exDoExportRec* record);

namespace pndw {

// The three steps of the road that a build may guard one by one.
enum class ExportStage {
    RenderAudio,  // all audio through the Opus encoder
    RenderVideo,  // all video through the VP8 encoder
    PostRender,   // packaging: the output manager completes every output
};

// How a build runs the stages of the road. Called on the host's export thread,
// in the order audio, video, packaging; a stage whose encoder was not built
// is not run.
class ExportStages {
public:
    virtual ~ExportStages() = default;
    // Runs `step`. Whatever it throws and the runner lets through leaves the
    // road (encoders and output manager are destroyed on the way out).
    virtual void Run(ExportStage stage, const std::function<void()>& step) = 0;
};

// Steps 2 to 16 of one export (everything after the default snapshot): reads
// the real snapshot into `params` (owned by the caller, so its error display
// always has a dump), derives the frame rate and file names, builds the output
// manager and the encoders, runs the three stages through `stages`, destroys
// the encoders and then the output manager. Throws what a step outside the
// stages throws.
void RunExportRoad(const ExporterInstanceData& suites, exDoExportRec& record, ExportParamHandler& params,
                   ExportStages& stages);

// The export's output path (UTF-8) from the host's file object: asks the file
// suite for its length, then for the text. Empty when the host gives none.
std::string GetFilePath(const PrSDKExportFileSuite* fileSuite, const exDoExportRec& record);

}  // namespace pndw
