/* The basic suite: the one table the host hands out directly. Every other
 * suite is acquired through it by name and version. */
#ifndef EXPORTER_SDK_SDKBASICSUITE_H
#define EXPORTER_SDK_SDKBASICSUITE_H

#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct exBasicSuite {
    /* Looks up the suite `name` at exactly `version`. On success writes the
     * suite's function table to *outSuite and answers exResult_Success; the
     * table stays valid until the matching ReleaseSuite. A name or version the
     * host does not offer answers exResult_SuiteUnavailable and writes null to
     * *outSuite. Each successful acquire is paired with one ReleaseSuite of
     * the same name and version. */
    prResult (*AcquireSuite)(const char* name, int32_t version, const void** outSuite);

    /* Gives back one acquisition. Answers exResult_SuiteUnavailable when that
     * name and version are not currently acquired. */
    prResult (*ReleaseSuite)(const char* name, int32_t version);
} exBasicSuite;

#ifdef __cplusplus
}
#endif

#endif
