#pragma once
// Function types of the QuorthVesk3 exports (the Vesk_ functions under the prefix Vesk3_, plus
// Vesk3_get_FR_array), for callers that bind them by name.
#include "quorthvesk3/Vesk3Records.h"
#include "veskdriver/VeskDriverApi.h"

using Vesk3Api = VeskExportTypes<Vesk3_Params, Vesk3_Config, Vesk3_Detect_data, Vesk3_Target>;
