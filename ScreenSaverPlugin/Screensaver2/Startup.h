#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 0: declares the one exporter, "Screen Saver" with the extension "screensaver".
prResult exSDKStartup(exportStdParms* stdParms, exExporterInfoRec* record);
