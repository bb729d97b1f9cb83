#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 4: labels and value lists of the panel.
prResult exSDKPostProcessParams(exportStdParms* stdParms, exPostProcessParamsRec* record);
