#pragma once
// Curves of a program, of a program's parameter range, prescription targets, and the
// microphone and receiver responses folded into every curve.
#include <optional>

#include "logiclayer/Json.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unTarget.h"

vt::logic::Json DoGetResponse(vt::logic::Json& request);
vt::logic::Json DoGetResponseRange(vt::logic::Json& request);
vt::logic::Json DoGetTarget(vt::logic::Json& request);
vt::logic::Json DoSetMicRec(vt::logic::Json& request);
std::optional<vt::logic::Json> DoGetNoise(vt::logic::Json& request);

namespace vt::logic {
// The "frCurve" object of BuildFrCurve for the ear and levels.
Json FrCurveOf(int ear, const Json& levels);
// A single-precision value as the shortest decimal that reads back to it (15.4, not 15.39999...).
double FloatValue(float value);
// Far beyond any hearing level, yet small enough that the targets and the MPO worked from it
// (extrapolated thresholds included) stay representable.
constexpr double ThresholdLimit = 1e15;
// The shape of the target actions, and one ear's target from a gap-free audiogram: the
// program-type row of the entry, the formula, and the ear's audiogram and target stores that
// autofit works with afterwards.
extern const DeviceActionVariant TargetVariant;
EarResult TargetOfEar(EarWork& work, const TAudiogram& audiogram);
}  // namespace vt::logic
