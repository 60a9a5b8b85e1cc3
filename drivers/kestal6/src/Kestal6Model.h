#pragma once
// Model of the instrument's signal path: output level at 65 frequencies, and the autofit of
// program 0 to a prescription target.
#include "Kestal6State.h"

namespace kestal6 {

float gridFrequency(int point);
int channelOfPoint(int point);

// Output of the current ear's active program at input level `inputLevel` dB into s.response.
void compute_frequency_response(DriverState& s, float inputLevel);

// Fits program 0 of the current ear's native record to its stored target.
void fit_program0(DriverState& s);

}  // namespace kestal6
