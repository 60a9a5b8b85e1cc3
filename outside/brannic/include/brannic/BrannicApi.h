#pragma once
// Function types of the Brannic exports, for callers that bind them by name. Other drivers
// export the same plain names, so they must be bound from this library's own handle.
#include "brannic/BrannicRecords.h"
#include "chipdriverkit/PlainExportTypes.h"

using BrannicApi =
    PlainExportTypes<Brannic_Params, Brannic_Config, Brannic_Detect_data, Brannic_Target>;
