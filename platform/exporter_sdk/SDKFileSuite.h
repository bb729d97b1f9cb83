/* "MediaCore Export File Suite" version 1: the output file of an export. */
#ifndef EXPORTER_SDK_SDKFILESUITE_H
#define EXPORTER_SDK_SDKFILESUITE_H

#include "exporter_sdk/SDKRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKExportFileSuite "MediaCore Export File Suite"
#define kPrSDKExportFileSuiteVersion 1

typedef struct PrSDKExportFileSuite {
    /* The file system path of fileObject as UTF-16. *ioLength counts UTF-16
     * units including the terminating NUL. With outPath null the call only
     * writes the needed length. With a buffer of *ioLength units it writes the
     * path and its NUL; a buffer too short answers exResult_BufferTooSmall and
     * writes the needed length. An unknown file object answers
     * exResult_InvalidArgument. */
    prResult (*GetPlatformPath)(exFileObject fileObject, int32_t* ioLength,
                                PrUTF16Char* outPath);
} PrSDKExportFileSuite;

#ifdef __cplusplus
}
#endif

#endif
