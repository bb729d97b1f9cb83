#pragma once

#include "exporter_sdk/ExporterSDK.h"

// Selector 8: releases the suites acquired at begin instance and frees the block.
prResult exSDKEndInstance(exportStdParms* stdParms, exExporterInstanceRec* record);
