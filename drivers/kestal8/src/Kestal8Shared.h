#pragma once
// The pieces Kestal8 shares with the other drivers of the chip platforms.
#include "Kestal8Platforms.h"

namespace kestal8 {
namespace sh = kestal8::interim;
}  // namespace kestal8
