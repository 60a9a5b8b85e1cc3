#pragma once
// Prescription targets: gap filling of an eleven-point audiogram and the two target formulas.
#include <array>
#include <cstdint>

#include "devbridge/Upublic.h"

// Thresholds in dB HL at 125, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000 and 8000 Hz.
using TAudiogram = std::array<double, 11>;
constexpr double MissingThreshold = -100;

// The last audiogram and target computed for each ear (0 left, 1 right); zero at start.
inline std::array<TAudiogram, 2> EarAudiogram{};
inline std::array<TAutofitTarget, 2> EarTarget{};

// Fills missing thresholds in place: gaps between known thresholds on a ln(1 + f) axis, a
// leading gap along the first two known thresholds, a trailing gap flat at the last one.
void InterpolateAudiogram(TAudiogram& audiogram);
// Column i of the 2 kHz correction set (0 or 1) in the band of the 2000 Hz threshold t.
double TargetCorrection(int i, int set, double t);
// Fill sng50, sng80 and MPO from an audiogram without gaps and a program-type row 0 to 7;
// CalcTargetNALRP also clears ResGain. Always true.
bool CalcTargetNALR(const TAudiogram& audiogram, TAutofitTarget& target, int row);
bool CalcTargetNALRP(const TAudiogram& audiogram, TAutofitTarget& target, int row);

namespace vt::logic {
// The offsets row of a device program type: 0-7 as they are, 8 -> 1, anything else -> 0.
int ProgramTypeRow(std::int32_t deviceType);
// Nearest integer, a half going to the even neighbour.
std::int64_t RoundHalfEven(double value);
// The target of an ear's formula: 1 selects CalcTargetNALR, anything else CalcTargetNALRP.
TAutofitTarget TargetOfFormula(std::int32_t formula, const TAudiogram& audiogram, int row);
// The same target in the second record form (CR, TK, useCR and isNL2 zero).
TAutofit2Target Autofit2TargetOf(const TAutofitTarget& target);
}  // namespace vt::logic
