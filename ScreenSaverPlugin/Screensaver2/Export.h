#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 9: runs one export. Answers 0 when it completed, 99 when it failed or was cancelled.
prResult exSDKExport(exportStdParms* stdParms, exDoExportRec* record);
