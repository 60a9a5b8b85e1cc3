#pragma once
// Curves of a program, of a program's parameter range, prescription targets, and the
// microphone and receiver responses folded into every curve.
#include <optional>

#include "logiclayer/Json.h"
#include "logiclayer/unAnalysisTransaction.h"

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
}  // namespace vt::logic
