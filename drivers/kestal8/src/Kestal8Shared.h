#pragma once
// The pieces Kestal8 shares with the other drivers of the chip platforms.
#include "drivers/common/ConnectedReplies.h"
#include "drivers/common/DetectPages.h"
#include "drivers/common/FieldRange.h"
#include "drivers/common/ResponseModel.h"

namespace kestal8 {
namespace sh = vt::boxes;
}  // namespace kestal8
