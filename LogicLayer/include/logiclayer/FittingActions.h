#pragma once
// Registration of the response, target, autofit, guided-gain, program, tone, data-log and host
// actions.
#include "logiclayer/unAnalysisTransaction.h"

namespace vt::logic {
void RegisterFittingActions(ActionTable& table, TAnalysisTransaction& transaction);
}  // namespace vt::logic
