/* "MediaCore Exporter Utility Suite" version 1: the host's render loop.
 *
 * The host renders the range frame by frame and hands each frame to the
 * exporter's callback. Runs of identical consecutive frames are handed over
 * once, with a repeat count saying how many frame times that frame stands
 * for. With several passes the whole range is rendered once per pass. */
#ifndef EXPORTER_SDK_SDKEXPORTERUTILITYSUITE_H
#define EXPORTER_SDK_SDKEXPORTERUTILITYSUITE_H

#include "exporter_sdk/SDKPPix2Suite.h"
#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKExporterUtilitySuite "MediaCore Exporter Utility Suite"
#define kPrSDKExporterUtilitySuiteVersion 1

#define ExportLoopRenderParamsVersion 1

/* Packed to 4 bytes so that recordSize is the same (36) on every platform. */
#pragma pack(push, 4)
typedef struct ExportLoopRenderParams {
    int32_t recordSize;          /* sizeof(ExportLoopRenderParams), 36 */
    int32_t version;             /* ExportLoopRenderParamsVersion */
    PrPixelFormat pixelFormat;   /* PrPixelFormat_YUV420Planar8u_601 */
    PrTime startTime;            /* ticks, first frame at this time */
    PrTime endTime;              /* ticks, exclusive */
    float reservedProgressPreRender;  /* share of the bar used before the loop */
    float reservedProgressPostRender; /* share of the bar left for after it */
} ExportLoopRenderParams;
#pragma pack(pop)

/* Called once per handed-over frame, on the thread that called the loop.
 * passIndex counts from 0; frameNumber is the frame's index in the range;
 * repeatCount >= 1. Answer exResult_Success to go on; any other answer ends
 * the loop, which then answers it. The frame is the host's (see PPix 2). */
typedef prResult (*PrSDKMultipassExportLoopFrameCompletionFunction)(
    uint32_t passIndex, uint32_t frameNumber, uint32_t repeatCount,
    PPixHand renderedFrame, void* callbackData);

typedef struct PrSDKExporterUtilitySuite {
    /* Renders [startTime, endTime) numberOfPasses times at the sequence's
     * frame rate. Answers exResult_Success after the last frame of the last
     * pass, the callback's answer when it answered non-zero, exResult_Cancel
     * when the user stopped the export, or another error of the host's
     * render. exporterID must be the caller's instance. */
    prResult (*DoMultiPassExportLoop)(exExporterID exporterID,
                                      const ExportLoopRenderParams* renderParams,
                                      uint32_t numberOfPasses,
                                      PrSDKMultipassExportLoopFrameCompletionFunction callback,
                                      void* callbackData);
} PrSDKExporterUtilitySuite;

#ifdef __cplusplus
}
#endif

#endif
