#pragma once
// The response model of the current ear's active program, and the two fits built on it.
#include "Kestal8State.h"

namespace kestal8 {

// Fills `fr` with the response of `ear`'s active program at `level` dB SPL input.
void compute_frequency_response(const EarState& ear, int level, Response& fr);
// Output-limit codes of program 1 from the response at 90 dB against the target's MPO.
void fit_mpo_from_target(EarState& ear, Response& fr);

void autofit_from_target(EarState& ear, Response& fr);
void autofit2_from_target(EarState& ear, I2 earmold, Response& fr);
// AutoFit2's shaping of the stored target before the fit.
void adjust_target2(Kestal8_Target2& target, I2 earmold);

int ratio_code_by_midpoints(double ratio);
int ratio_to_code(double ratio);
int knee_code_from_level(int level);

}  // namespace kestal8
