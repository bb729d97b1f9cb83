#pragma once

// Whole-record access to one parameter of multigroup 0..n, as the panel
// handlers use it: read a record, change the fields that matter, write the
// whole record back.

#include "exporter_sdk/ExporterSDK.h"

namespace pndw {

class ParamValues {
public:
    ParamValues(const PrSDKExportParamSuite* suite, exExporterID exporterID, int32_t multiGroupIndex)
        : suite_(suite), exporterID_(exporterID), multiGroupIndex_(multiGroupIndex)
    {
    }

    // The record starts zero-filled: a query the host refuses reads as zeros.
    exParamValues Get(const char* identifier) const
    {
        exParamValues values{};
        suite_->GetParamValue(exporterID_, multiGroupIndex_, identifier, &values);
        return values;
    }

    prResult Change(const char* identifier, const exParamValues& values) const
    {
        return suite_->ChangeParam(exporterID_, multiGroupIndex_, identifier, &values);
    }

    void SetHidden(const char* identifier, bool hidden) const
    {
        exParamValues values = Get(identifier);
        values.hidden = hidden ? 1 : 0;
        Change(identifier, values);
    }

private:
    const PrSDKExportParamSuite* suite_;
    exExporterID exporterID_;
    int32_t multiGroupIndex_;
};

} // namespace pndw
