#pragma once
// Range checks of the records a caller hands in, with the level conversions they use.
#include <cmath>

#include "kestal6/Kestal6Records.h"

namespace kestal6 {

// Driver codes of the checks.
constexpr I2 veskParamsFromOtherParamsMode = 89;
constexpr I2 veskProgramParameterOutOfRange = 90;
constexpr I2 veskConfigParameterOutOfRange = 91;
constexpr I2 veskExpTkSetOverCompTkError = 100;
constexpr I2 veskHighLow_HighGainSetTooLow = 101;
constexpr I2 veskHighLow_HighGainSetHigherThanLowGain = 102;

// Compression threshold in dB.
inline int compressionThreshold(int tk) {
    return 34 + 2 * tk;
}
// Expansion threshold in dB (0 for code 0, as the checks compare it).
inline int expansionThreshold(int expTK) {
    return expTK == 0 ? 0 : 28 + 2 * expTK;
}
int expansionCode(int level);
// Nearest even value, halves away from zero.
int evenRound(float x);
// Even step upward: the even value at or above x, for whole steps one more.
int evenStepUp(float x);
int highGainMin(int lowGain, int tk, int highReference);
int highestVcPosition(const Kestal6_Config& config);

struct CheckContext {
    int highReference = 80;
    bool* expansionFlag = nullptr;  // set when the expansion rule fired
};

I2 check_classic_params(Kestal6_ParamsClassic& view, CheckContext ctx);
I2 check_highlow_params(Kestal6_ParamsHighLowGain& view, CheckContext ctx);
I2 check_config(Kestal6_Config& config);

}  // namespace kestal6
