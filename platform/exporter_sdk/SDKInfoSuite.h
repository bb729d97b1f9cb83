/* "MediaCore Export Info Suite" version 1: facts about the source sequence,
 * used for the defaults of a new preset. */
#ifndef EXPORTER_SDK_SDKINFOSUITE_H
#define EXPORTER_SDK_SDKINFOSUITE_H

#include "exporter_sdk/SDKParamSuite.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKExportInfoSuite "MediaCore Export Info Suite"
#define kPrSDKExportInfoSuiteVersion 1

/* What to ask, and which exOneParamValue field answers. */
typedef int32_t exSourceInfoKey;
enum {
    kExSourceInfo_VideoWidth = 1,          /* intValue, pixels (0 when unknown) */
    kExSourceInfo_VideoHeight = 2,         /* intValue, pixels (0 when unknown) */
    kExSourceInfo_VideoFrameRate = 3,      /* timeValue, ticks per frame */
    kExSourceInfo_VideoFieldType = 4,      /* intValue, prFieldType */
    kExSourceInfo_PixelAspectNumerator = 5,   /* intValue */
    kExSourceInfo_PixelAspectDenominator = 6, /* intValue */
    kExSourceInfo_AudioChannelType = 7,    /* intValue, PrAudioChannelType */
    kExSourceInfo_AudioSampleRate = 8,     /* floatValue, Hz */
    kExSourceInfo_Duration = 9             /* timeValue, ticks */
};

typedef struct PrSDKExportInfoSuite {
    /* Writes the answer into *outValue (other fields zero). An unknown key
     * answers exResult_InvalidArgument. */
    prResult (*GetExportSourceInfo)(exExporterID exporterID, exSourceInfoKey key,
                                    exOneParamValue* outValue);
} PrSDKExportInfoSuite;

#ifdef __cplusplus
}
#endif

#endif
