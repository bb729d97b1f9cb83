#pragma once

// The export road's view of the output manager. Each build has its own
// pndw::OutputManager (the macOS one over its bundle, the Windows one over the
// registry and its templates folder); the road only makes it, asks it to
// complete the outputs and destroys it.

#include "ExportParamHandler.h"
#include "exporter_sdk/ExporterSDK.h"

#include <memory>
#include <string>

namespace pndw {

class OutputManager;

struct OutputManagerDeleter {
    void operator()(OutputManager* outputs) const;
};
using OutputManagerOwner = std::unique_ptr<OutputManager, OutputManagerDeleter>;

// Constructs the build's output manager (step 6 of the road). It may rewrite
// the two media paths; the snapshot, the record and the three strings must
// outlive it. Throws what its constructor throws.
OutputManagerOwner MakeOutputManager(ExportParamHandler& params, exDoExportRec* exportRecord,
                                     const std::string& basePath, std::string& videoPath, std::string& audioPath);

// Completes the outputs once both media files are whole (step 15).
void PostRender(OutputManager& outputs, int exporterID, const PrSDKExportProgressSuite* progressSuite);

// A render stage failed and the build's stage runner went on with the road
// (Windows): the media files are not whole. Called before PostRender; what
// the build still makes of such media is its own choice.
void RenderFailed(OutputManager& outputs);

}  // namespace pndw
