#pragma once
// Fits program 0 of the current ear to its stored target; nothing is sent to the instrument.
#include "UlmarState.h"

namespace ulmar {

// False when the model gave no finite response on the way (a curve or target holding NaN or
// values beyond its reach); what the fit changed is then left for the caller to put back.
bool autofit_from_target(DriverState& s);

// The equaliser step for a deviation of D dB: s in 0..last minimising |2s - D| (the smaller
// wins a tie); the band becomes 15 - s. `keep` when no candidate comes within 100 dB.
int band_for_deviation(double D, int last, int keep);

}  // namespace ulmar
