#pragma once
// The response model (four compression channels, twelve bands, 65 points), the fit of program 0
// to a target, and the start-up defaults of an ear.
#include "TovrekState.h"

namespace tovrek {

// Frequency of grid point i (198.4 Hz to 8000 Hz in semitone steps).
double grid_frequency(int i);

// FR of `ear`'s active program at input level `level` dB into `fr`.
void compute_frequency_response(const EarState& ear, I2 level, Curve& fr);
// Fits program 0 of `ear` to its stored target; `fr` holds the 90 dB response afterwards.
bool autofit(EarState& ear, Curve& fr);
// Start-up defaults of one ear: programs 0..3 from the reset column, a cleared config that keeps
// the instrument's factory words when they are known, platform 7, default curves.
void reset_driver_data(EarState& ear);

// Response in tenths of a dB, truncated toward zero and held to the I2 range.
I2 tenths(float value);

}  // namespace tovrek
