#pragma once
// What "getDataLog" answers about an instrument's usage log.
#include <cstddef>

#include "devbridge/Upublic.h"
#include "logiclayer/Json.h"

namespace vt::logic {

// The logic layer's event buffer handed to GetDataLog.
constexpr std::size_t DataLogCapacity = 510;

// "TotalNum", "TotalHours", the four kind counts and the "Program", "VC", "LowBattery" and
// "PowerOn" shares of a filled log. Only the first `capacity` events are read, whatever TotalNum
// claims; programs outside 0-4 and volume steps outside 0-31 count towards no share, and a share
// whose divisor is 0 is left out ({}).
Json DataLogStatistics(const TDataLogStruct& log, std::size_t capacity);

}  // namespace vt::logic
