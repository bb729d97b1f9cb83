#pragma once

// Which host suite goes into which field of the instance block, and in which
// order begin instance acquires them and end instance releases them.

#include "SDK_Exporter.h"

#include <array>

namespace pndw {

struct InstanceSuite {
    const char* name;
    int32_t version;
    // Put the acquired table into its field / read the field back.
    void (*store)(ExporterInstanceData& block, const void* suite);
    const void* (*load)(const ExporterInstanceData& block);
};

// Acquisition order at begin instance (after the memory manager).
const std::array<InstanceSuite, 14>& SuitesInAcquireOrder();
// Release order at end instance (before the memory manager).
const std::array<InstanceSuite, 14>& SuitesInReleaseOrder();

} // namespace pndw
