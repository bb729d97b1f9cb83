#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 13: what an export with the current values produces, with a bitrate estimate.
prResult exSDKQueryOutputSettings(exportStdParms* stdParms, exQueryOutputSettingsRec* record);
