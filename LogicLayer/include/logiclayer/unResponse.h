#pragma once
// Frequency-response curves of an ear, as the replies embed them.
#include <string>

#include "logiclayer/Json.h"

// The text "success":"true","frCurve":{"<level>":[65 values],...} (no outer braces): the
// facade's curve of the ear for each requested input level, with the ear's microphone and
// receiver responses handed over first. Facade codes are not looked at.
std::string BuildFrCurve(int ear, const vt::logic::Json& levels);
