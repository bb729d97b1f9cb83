/* "Premiere Time Suite" version 1: the host's tick rate. */
#ifndef EXPORTER_SDK_SDKTIMESUITE_H
#define EXPORTER_SDK_SDKTIMESUITE_H

#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKTimeSuite "Premiere Time Suite"
#define kPrSDKTimeSuiteVersion 1

typedef struct PrSDKTimeSuite {
    /* Ticks in one second. Every PrTime the host passes is in these ticks. */
    prResult (*GetTicksPerSecond)(PrTime* outTicksPerSecond);
} PrSDKTimeSuite;

#ifdef __cplusplus
}
#endif

#endif
