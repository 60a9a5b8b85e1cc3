#pragma once
// Conversions between the native record and the classic and high/low-gain views.
#include "kestal6/Kestal6Records.h"

namespace kestal6 {

// Ratio of a classic code (codes outside the table give its ends).
float classicRatio(int code);
// Nearest classic code of a real ratio; above 4.0 gives 16.
int classicRatioCode(float ratio);

void classicToNative(const Kestal6_ParamsClassic& view, Kestal6_Params& native);
void nativeToClassic(const Kestal6_Params& native, Kestal6_ParamsClassic& view);
// Also writes the derived ratios back into the view.
void highLowToNative(Kestal6_ParamsHighLowGain& view, Kestal6_Params& native, int highReference);
void nativeToHighLow(const Kestal6_Params& native, Kestal6_ParamsHighLowGain& view,
                     int highReference);

}  // namespace kestal6
