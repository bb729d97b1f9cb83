/* "Premiere PPix 2 Suite" version 3: the pixels of a frame the host rendered.
 *
 * A PPixHand handed to the exporter's frame callback belongs to the host and
 * is valid only during that callback; so are the plane pointers read from it. */
#ifndef EXPORTER_SDK_SDKPPIX2SUITE_H
#define EXPORTER_SDK_SDKPPIX2SUITE_H

#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKPPix2Suite "Premiere PPix 2 Suite"
#define kPrSDKPPix2SuiteVersion 3

typedef struct PPix PPix;   /* opaque host frame */
typedef PPix* PPixHand;

typedef int32_t PrPPixBufferAccess;
enum {
    PrPPixBufferAccess_ReadOnly = 1,
    PrPPixBufferAccess_WriteOnly = 2,
    PrPPixBufferAccess_ReadWrite = 3
};

typedef struct PrSDKPPix2Suite {
    /* The three planes of a PrPixelFormat_YUV420Planar8u_601 frame. Row bytes
     * is the distance between the starts of two rows and may be larger than
     * the plane's width; always step rows by it. The Y plane is width x height,
     * U and V are (width+1)/2 x (height+1)/2. A frame in another format answers
     * exResult_InvalidArgument. */
    prResult (*GetYUV420PlanarBuffers)(PPixHand frame, PrPPixBufferAccess access,
                                       char** outY, uint32_t* outYRowBytes,
                                       char** outU, uint32_t* outURowBytes,
                                       char** outV, uint32_t* outVRowBytes);
} PrSDKPPix2Suite;

#ifdef __cplusplus
}
#endif

#endif
