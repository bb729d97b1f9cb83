#include "BeginInstance.h"

#include "InstanceSuites.h"
#include "SDK_Exporter.h"

prResult exSDKBeginInstance(exportStdParms* stdParms, exExporterInstanceRec* record)
{
    exBasicSuite* basic = (stdParms && stdParms->getBasicSuite) ? stdParms->getBasicSuite() : nullptr;
    if (!basic)
        return exResult_ErrMemory;

    // Every later selector needs the block, so without the memory manager or
    // the memory for it the instance cannot start: answer 7 and leave nothing
    // acquired behind.
    const void* memoryTable = nullptr;
    if (basic->AcquireSuite(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion, &memoryTable) !=
            exResult_Success ||
        !memoryTable)
        return exResult_ErrMemory;
    const auto* memory = static_cast<const PrSDKMemoryManagerSuite*>(memoryTable);

    auto* block = reinterpret_cast<ExporterInstanceData*>(memory->NewPtrClear(sizeof(ExporterInstanceData)));
    if (!block) {
        basic->ReleaseSuite(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
        return exResult_ErrMemory;
    }
    block->basicSuite = basic;
    block->memorySuite = memory;

    // A suite the host refuses stays null; the handlers that need it check.
    for (const auto& suite : pndw::SuitesInAcquireOrder()) {
        const void* table = nullptr;
        if (basic->AcquireSuite(suite.name, suite.version, &table) != exResult_Success)
            table = nullptr;
        suite.store(*block, table);
    }

    record->privateData = block;
    return exResult_Success;
}
