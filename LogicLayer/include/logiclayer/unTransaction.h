#pragma once
// The Noah 4 actions: registration with Noah, the connection, fitting actions stored in and
// loaded from Noah, the Noah client with its audiogram, and the targets of that audiogram.
#include <array>
#include <optional>

#include "logiclayer/Json.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unTarget.h"

// The Noah client's audiogram of each ear (0 left, 1 right), gaps filled; NoahMissing marks a
// threshold Noah did not give. Zero until the first "setClientFromNoah".
constexpr double NoahMissing = -1;
inline std::array<TAudiogram, 2> NoahAudiogram{};

// Fills the missing thresholds in place: gaps on a ln(1 + f) axis rounded to whole dB, the
// ends flat at the nearest known threshold; without any known threshold nothing changes.
void InterpolateNoahAudiogram(TAudiogram& audiogram);

vt::logic::Json DoRegister2Noah4(vt::logic::Json& request);
vt::logic::Json DoUnregisterFromNoah4(vt::logic::Json& request);
vt::logic::Json DoConnect2Noah4(vt::logic::Json& request);
vt::logic::Json DoSetFitDatatoNoah(vt::logic::Json& request);
vt::logic::Json DoLoadFitDataFromNoah(vt::logic::Json& request);
// No reply when Noah answers without "success" true: the user cancelled Noah's dialog.
std::optional<vt::logic::Json> DoSetClientFromNoah(vt::logic::Json& request);
vt::logic::Json DoGetLastTarget(vt::logic::Json& request);

namespace vt::logic {
void RegisterNoahActions(ActionTable& table);
}  // namespace vt::logic
