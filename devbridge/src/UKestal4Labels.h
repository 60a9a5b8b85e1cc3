#pragma once
// Option labels of the Kestal4 family that no other family shares.

namespace labels::kestal4 {
extern const char* const InputMux[7];
extern const char* const Ratio[7];
extern const char* const MPO[7];
extern const char* const LowCut[7];
extern const char* const HighCut[7];
extern const char* const MicExpansion[2];
extern const char* const AutoSave[2];  // shared with Kestal8
extern const char* const TrimmerMap[3];
extern const char* const TrimmerDirection[2];
}  // namespace labels::kestal4
