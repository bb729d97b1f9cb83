#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 7: a browse button; answers 29 when nothing was chosen or the path does not fit.
prResult exSDKParamButton(exportStdParms* stdParms, exParamButtonRec* record);
