#pragma once
// The frequency-response model of the Ulmar signal chain and the driver's defaults.
#include "UlmarState.h"

namespace ulmar {

// Defaults of both ears (Initialize): program settings, cleared config, platform, model tables,
// curves. Factory words known for an ear are put back into its cleared config.
void reset_driver_data(DriverState& s);
// Evaluates the current ear at `input_level` dB into s.response.
void compute_frequency_response(DriverState& s, I2 input_level);

}  // namespace ulmar
