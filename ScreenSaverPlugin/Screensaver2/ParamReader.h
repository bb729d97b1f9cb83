#pragma once

#include "SDK_Exporter.h"
#include "exporter_sdk/ExporterSDK.h"

#include <cstdint>
#include <string>

namespace pndw {

// Reads parameters of one multigroup. The host's answer is not checked: a
// failed query leaves the record as it was, so every query starts from a
// zero-filled record and a missing parameter reads as 0, false or "".
class ParamReader {
public:
    ParamReader(const PrSDKExportParamSuite* suite, uint32_t exporterID, uint32_t multiGroupIndex)
        : suite_(suite), exporterID_(exporterID), multiGroupIndex_(static_cast<int32_t>(multiGroupIndex))
    {
    }

    exParamValues Get(const char* identifier) const
    {
        exParamValues values{};
        suite_->GetParamValue(exporterID_, multiGroupIndex_, identifier, &values);
        return values;
    }

    int32_t Int(const char* identifier) const { return Get(identifier).value.intValue; }
    int64_t Time(const char* identifier) const { return Get(identifier).value.timeValue; }
    // Ticked means exactly 1; the host may store other values.
    bool Bool(const char* identifier) const { return Get(identifier).value.intValue == 1; }

    std::string String(const char* identifier) const
    {
        exParamValues values = Get(identifier);
        // The host's string is NUL-terminated within its buffer; make sure of it.
        values.paramString[exStringLength - 1] = 0;
        return FromPrUTF16(values.paramString);
    }

private:
    const PrSDKExportParamSuite* suite_;
    exExporterID exporterID_;
    int32_t multiGroupIndex_;
};

} // namespace pndw
