#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 6: the video, audio and bitrate summary lines.
prResult exSDKGetParamSummary(exportStdParms* stdParms, exParamSummaryRec* record);
