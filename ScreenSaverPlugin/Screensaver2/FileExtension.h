#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 10: the extension "screensaver" (no dot).
prResult exSDKFileExtension(exportStdParms* stdParms, exQueryExportFileExtensionRec* record);
