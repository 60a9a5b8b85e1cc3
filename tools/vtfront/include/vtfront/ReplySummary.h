#pragma once
// One readable line for a reply of the link: the action, each ear's outcome and its key figures
// (numbers as they are, curves and band tables as count and range).
#include <string>

#include "logiclayer/Json.h"

namespace vt::front {

std::string summarizeReply(const vt::logic::Json& reply);

}  // namespace vt::front
