#include "ExportOutputs.h"

#include "OutputManager.h"

namespace pndw {

void OutputManagerDeleter::operator()(OutputManager* outputs) const { delete outputs; }

OutputManagerOwner MakeOutputManager(ExportParamHandler& params, exDoExportRec* exportRecord,
                                     const std::string& basePath, std::string& videoPath, std::string& audioPath) {
    return OutputManagerOwner(new OutputManager(params, exportRecord, basePath, videoPath, audioPath));
}

void PostRender(OutputManager& outputs, int exporterID, const PrSDKExportProgressSuite* progressSuite) {
    outputs.PostRender(exporterID, progressSuite);
}

// The macOS build's road ends at a failed render: PostRender never follows one.
void RenderFailed(OutputManager& /*outputs*/) {}

}  // namespace pndw
