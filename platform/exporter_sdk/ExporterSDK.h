/* Everything an exporter plug-in sees of the host: include this one header. */
#ifndef EXPORTER_SDK_EXPORTERSDK_H
#define EXPORTER_SDK_EXPORTERSDK_H

#include "exporter_sdk/SDKTypes.h"
#include "exporter_sdk/SDKBasicSuite.h"
#include "exporter_sdk/SDKRecords.h"
#include "exporter_sdk/SDKParamSuite.h"
#include "exporter_sdk/SDKProgressSuite.h"
#include "exporter_sdk/SDKFileSuite.h"
#include "exporter_sdk/SDKInfoSuite.h"
#include "exporter_sdk/SDKTimeSuite.h"
#include "exporter_sdk/SDKMemorySuite.h"
#include "exporter_sdk/SDKSequenceAudioSuite.h"
#include "exporter_sdk/SDKPPix2Suite.h"
#include "exporter_sdk/SDKExporterUtilitySuite.h"
#include "exporter_sdk/SDKOpaqueSuites.h"

#endif
