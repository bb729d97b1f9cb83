/*
 * Undoes begin instance. It releases every suite still held in the block, then frees the block
 * through the memory manager and releases that manager last, since freeing the block needs it.
 * With no basic suite or no block it does nothing and reports success.
 */
#include "EndInstance.h"

#include "InstanceSuites.h"
#include "SDK_Exporter.h"

prResult exSDKEndInstance(exportStdParms* stdParms, exExporterInstanceRec* record)
{
    exBasicSuite* basic = (stdParms && stdParms->getBasicSuite) ? stdParms->getBasicSuite() : nullptr;
    auto* block = record ? static_cast<ExporterInstanceData*>(record->privateData) : nullptr;
    if (!basic || !block)
        return exResult_Success;

    prResult result = exResult_Success;
    for (const auto& suite : pndw::SuitesInReleaseOrder()) {
        // Only suites stored non-null were acquired; each is cleared after release, so a second
        // call does not release it again.
        if (suite.load(*block)) {
            // The result keeps only the last release's status, so an earlier failure is
            // overwritten.
            result = basic->ReleaseSuite(suite.name, suite.version);
            suite.store(*block, nullptr);
        }
    }

    if (const PrSDKMemoryManagerSuite* memory = block->memorySuite) {
        memory->DisposePtr(reinterpret_cast<PrMemoryPtr>(block));
        // Cleared so the record no longer points at the freed block.
        record->privateData = nullptr;
        result = basic->ReleaseSuite(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
    }
    return result;
}
