#pragma once
// Function types of the Sorvel exports (the plain set under the prefix Sorvel_, and three of
// its own), for callers that bind them by name.
#include <cstdint>

#include "chipdriverkit/PlainExportTypes.h"
#include "sorvel/SorvelRecords.h"

struct SorvelApi
    : PlainExportTypes<Sorvel_Params, Sorvel_Config, Sorvel_Detect_data, Sorvel_Target> {
    using SetValidationMode = std::int16_t(VT_STDCALL*)(std::int16_t mode);
    using PlayTone = std::int16_t(VT_STDCALL*)(std::int16_t frequency, std::int16_t level,
                                               std::int16_t duration);
    using Get_DataLog = std::int16_t(VT_STDCALL*)(std::int16_t version, Sorvel_DataLog* log);
};
