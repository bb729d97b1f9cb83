/* "MediaCore Export Progress Suite" version 2: the export's progress bar. */
#ifndef EXPORTER_SDK_SDKPROGRESSSUITE_H
#define EXPORTER_SDK_SDKPROGRESSSUITE_H

#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKExportProgressSuite "MediaCore Export Progress Suite"
#define kPrSDKExportProgressSuiteVersion 2

typedef struct PrSDKExportProgressSuite {
    /* Text shown above the bar; the host copies it. */
    prResult (*SetProgressString)(exExporterID exporterID, const PrUTF16Char* caption);

    /* Moves the bar to fraction (0 to 1) of the export. Answers
     * exResult_Success to go on, exResult_ExportPaused when the user paused
     * the export (call WaitForResume before the next step), and any other
     * value (exResult_Cancel) when the user wants the export stopped. */
    prResult (*UpdateProgressPercent)(exExporterID exporterID, float fraction);

    /* Blocks until the user resumes a paused export. Answers exResult_Success
     * on resume; any other value means the wait failed. */
    prResult (*WaitForResume)(exExporterID exporterID);
} PrSDKExportProgressSuite;

#ifdef __cplusplus
}
#endif

#endif
