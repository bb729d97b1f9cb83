/* "Premiere Memory Manager Suite" version 4: memory the host accounts for.
 * A block allocated here is freed here, never with free(). */
#ifndef EXPORTER_SDK_SDKMEMORYSUITE_H
#define EXPORTER_SDK_SDKMEMORYSUITE_H

#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKMemoryManagerSuite "Premiere Memory Manager Suite"
#define kPrSDKMemoryManagerSuiteVersion 4

typedef char* PrMemoryPtr;

typedef struct PrSDKMemoryManagerSuite {
    /* A block of byteCount bytes, all zero; null when the host has no memory
     * for it. The caller owns the block until DisposePtr. */
    PrMemoryPtr (*NewPtrClear)(uint32_t byteCount);

    /* Frees a block from NewPtrClear; null is ignored. */
    void (*DisposePtr)(PrMemoryPtr block);
} PrSDKMemoryManagerSuite;

#ifdef __cplusplus
}
#endif

#endif
