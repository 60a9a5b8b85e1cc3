#pragma once
// Function types of the Tovrek exports the facade binds by name (the plain set under the prefix
// Tovrek_; its audio-on takes no program).
#include <cstdint>

#include "chipdriverkit/PlainExportTypes.h"
#include "tovrek/TovrekRecords.h"

struct TovrekApi
    : PlainExportTypes<Tovrek_Params, Tovrek_Config, Tovrek_Detect_data, Tovrek_Target> {
    using Audio_on = std::int16_t(VT_STDCALL*)();
};
