#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 2: allocates the instance block and acquires the host suites into it. Answers 7 without a basic suite, a memory manager or memory for the block.
prResult exSDKBeginInstance(exportStdParms* stdParms, exExporterInstanceRec* record);
