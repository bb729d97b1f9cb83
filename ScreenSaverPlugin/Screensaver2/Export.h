#pragma once

#include "exporter_sdk/ExporterSDK.h"

#include <string>

// Selector 9: runs one whole export on the host's export call: parameter
// snapshot, frame rate, file names, output manager, audio and video encoders,
// all audio then all video, packaging. Answers 0 when it completed and 99 when
// it failed or was cancelled; shows at most one error alert (none for a
// cancel).
prResult exSDKExport(exportStdParms* stdParms, exDoExportRec* record);

namespace pndw {

// The export's output path (UTF-8) from the host's file object: asks the file
// suite for its length, then for the text. Empty when the host gives none.
std::string GetFilePath(const PrSDKExportFileSuite* fileSuite, const exDoExportRec& record);

}  // namespace pndw
