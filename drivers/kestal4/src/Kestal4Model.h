#pragma once
// The response model of the current ear's active program, and the autofit of program 0.
#include "Kestal4State.h"

namespace kestal4 {

// The output at 65 grid points for an input of `input_level` dB into s.response_result.
void compute_frequency_response(DriverState& s, int input_level);

int nearest_threshold_code(int tk);
int nearest_ratio_code(float cr);
// Fits program 0 of the current ear to its target_store.
void autofit_from_target(DriverState& s);

}  // namespace kestal4
