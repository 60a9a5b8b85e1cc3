#pragma once
// Guided gain steps: the chip family changes what a step means and reports every changed
// element; the cache follows the report and the product limits are applied to the program.
#include <cstddef>

#include "devbridge/Upublic.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/Json.h"
#include "logiclayer/unAnalysisTransaction.h"

// Records handed to a guided-gain export: for every program, and for one program.
struct TGuideReportSizes {
    std::size_t AllPrograms = 72;
    std::size_t OneProgram = 18;
};
inline TGuideReportSizes GuideReportSizes;

using TGuideExport = decltype(&::doLowGain);

vt::logic::Json GuideAdjust(vt::logic::Json& request, TGuideExport DevbridgeApi::*exportEntry,
                            const char* name);
void GuideApplyMatrixGain(vt::logic::Json& program, const std::array<std::int32_t, 26>& row,
                          std::int32_t ear);
void GuideApplyMPO(vt::logic::Json& program, std::int32_t limit, std::int32_t ear);

vt::logic::Json DoGuiLGain(vt::logic::Json& request);
vt::logic::Json DoGuiHGain(vt::logic::Json& request);
vt::logic::Json DoGuiHGainOver4K(vt::logic::Json& request);
vt::logic::Json DoGuiHGainOver3K(vt::logic::Json& request);
vt::logic::Json DoGuiOverallGain(vt::logic::Json& request);
vt::logic::Json DoGuiMPO(vt::logic::Json& request);
vt::logic::Json DoGuiLHGain(vt::logic::Json& request);
vt::logic::Json DoGuiHHGain(vt::logic::Json& request);
vt::logic::Json DoGuiFBCEnable(vt::logic::Json& request);
vt::logic::Json DoSetHGain(vt::logic::Json& request);
vt::logic::Json DoSetLGain(vt::logic::Json& request);
vt::logic::Json DoOptimiseFitting(vt::logic::Json& request);

namespace vt::logic {
// "guiLGain" ... "optimiseFitting".
void RegisterGuideActions(ActionTable& table);
}  // namespace vt::logic
