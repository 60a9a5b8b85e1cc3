#pragma once
// Option labels of the Kestal8 family that no other family shares.

namespace labels::kestal8 {
extern const char* const ATC[2];
extern const char* const PowerOnLevel[4];
extern const char* const SwitchMode[3];
extern const char* const VCPromptMode[5];
}  // namespace labels::kestal8
