/* Suites the exporter acquires with its instance and releases at its end but
 * never calls. They are only names, versions and opaque table types here. */
#ifndef EXPORTER_SDK_SDKOPAQUESUITES_H
#define EXPORTER_SDK_SDKOPAQUESUITES_H

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKErrorSuite "Premiere Error Suite"
#define kPrSDKErrorSuiteVersion 3
typedef struct PrSDKErrorSuite PrSDKErrorSuite;

#define kPrSDKClipRenderSuite "Premiere Clip Render Suite"
#define kPrSDKClipRenderSuiteVersion 3
typedef struct PrSDKClipRenderSuite PrSDKClipRenderSuite;

#define kPrSDKMarkerSuite "Marker Suite"
#define kPrSDKMarkerSuiteVersion 3
typedef struct PrSDKMarkerSuite PrSDKMarkerSuite;

#define kPrSDKPPixSuite "Premiere PPix Suite"
#define kPrSDKPPixSuiteVersion 1
typedef struct PrSDKPPixSuite PrSDKPPixSuite;

#define kPrSDKSequenceRenderSuite "MediaCore Sequence Render Suite"
#define kPrSDKSequenceRenderSuiteVersion 4
typedef struct PrSDKSequenceRenderSuite PrSDKSequenceRenderSuite;

#define kPrSDKWindowSuite "Premiere Window Suite"
#define kPrSDKWindowSuiteVersion 1
typedef struct PrSDKWindowSuite PrSDKWindowSuite;

#ifdef __cplusplus
}
#endif

#endif
