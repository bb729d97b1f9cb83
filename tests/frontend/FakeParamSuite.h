#pragma once

// A parameter suite over an in-test map, for code that reads parameters
// without a whole host. Unknown identifiers are refused and leave the record
// untouched, as the host does; every query's record is checked on the way in.

#include "exporter_sdk/ExporterSDK.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct ParamState {
    std::map<std::string, exParamValues> values;
    std::vector<std::string> queries;       // identifiers in query order
    int dirtyRecords = 0;                   // records that did not arrive zero-filled

    static ParamState& Current()
    {
        static ParamState state;
        return state;
    }

    void Reset() { *this = ParamState(); }

    void SetInt(const std::string& id, int32_t value) { values[id].value.intValue = value; }
    void SetTime(const std::string& id, PrTime value) { values[id].value.timeValue = value; }
    void SetString(const std::string& id, const std::u16string& text)
    {
        exParamValues& v = values[id];
        std::fill(std::begin(v.paramString), std::end(v.paramString), u'\0');
        text.copy(v.paramString, std::min<size_t>(text.size(), exStringLength - 1));
    }
};

inline prResult GetParamValue(exExporterID, int32_t, const char* id, exParamValues* out)
{
    ParamState& state = ParamState::Current();
    state.queries.push_back(id);
    const exParamValues zero{};
    if (std::memcmp(out, &zero, sizeof zero) != 0)
        ++state.dirtyRecords;
    auto found = state.values.find(id);
    if (found == state.values.end())
        return exResult_InvalidArgument;
    *out = found->second;
    return exResult_Success;
}

inline prResult ChangeParam(exExporterID, int32_t, const char* id, const exParamValues* values)
{
    ParamState::Current().values[id] = *values;
    return exResult_Success;
}

inline const PrSDKExportParamSuite* Suite()
{
    static const PrSDKExportParamSuite suite = [] {
        PrSDKExportParamSuite s{};
        s.GetParamValue = &GetParamValue;
        s.ChangeParam = &ChangeParam;
        return s;
    }();
    return &suite;
}

} // namespace fake
