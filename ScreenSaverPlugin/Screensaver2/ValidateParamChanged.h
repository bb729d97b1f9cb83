#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 5: shows or hides parameters after the user changed one. Answers 7 without the parameter suite.
prResult exSDKValidateParamChanged(exportStdParms* stdParms, exValidateParamChangedRec* record);
