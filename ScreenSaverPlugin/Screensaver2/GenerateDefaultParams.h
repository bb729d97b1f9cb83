#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 3: declares the settings panel of a new preset (groups, parameters, defaults from the source).
prResult exSDKGenerateDefaultParams(exportStdParms* stdParms, exGenerateDefaultParamRec* record);
