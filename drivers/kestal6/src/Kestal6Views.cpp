/*
 * Translates settings between the native record, which holds a real ratio and a gain per channel,
 * and two views of it: one with ratio codes and no channel gain, one with a gain at low and at
 * high input. For each program the shared fields are copied first, then the fields that differ are
 * derived and written over the copy, so that order has to stay. Converting there and back can lose
 * detail, since ratios snap to a table and gains to steps of 2 dB.
 */
#include "Kestal6Views.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Kestal6Checks.h"
#include "Kestal6Fields.h"

namespace kestal6 {

namespace {
constexpr std::array<float, 16> kRatioTable{1.0f,  1.05f, 1.11f, 1.18f, 1.25f, 1.33f, 1.43f, 1.54f,
                                            1.67f, 1.82f, 2.0f,  2.22f, 2.5f,  2.86f, 3.33f, 4.0f};
// The same table in units of 1/10000, the resolution codes are chosen at.
constexpr std::array<int, 16> kRatioUnits{10000, 10500, 11100, 11800, 12500, 13300, 14300, 15400,
                                          16700, 18200, 20000, 22200, 25000, 28600, 33300, 40000};

using NativeCommon = CommonFields<Kestal6_Params>;
using NativeRatios = RatioFields<Kestal6_Params>;
}  // namespace

// Code 16, which classicRatioCode gives beyond the table, comes back as 4.0.
float classicRatio(int code) {
    if (code < 0) return 1.0f;
    if (code > 15) return 4.0f;
    return kRatioTable[static_cast<std::size_t>(code)];
}

// Finds the first entry not below the ratio and compares with the midpoint to the entry before,
// doubled to stay in whole numbers. 1.5 is 15000: the entry is 15400, and 30000 >= 15400 + 14300,
// so code 7. 1.375 is 13750: 27500 < 14300 + 13300, so code 5.
int classicRatioCode(float ratio) {
    // A fit can ask for any ratio, infinity included; far beyond the table it stays beyond it.
    const int value = static_cast<int>(std::fmax(std::fmin(ratio * 10000.0f, 1e9f), -1e9f));
    for (int i = 1; i <= 15; ++i) {
        if (kRatioUnits[i] >= value) {
            // At or above the midpoint: this entry; below: the one before.
            return 2 * value >= kRatioUnits[i] + kRatioUnits[i - 1] ? i : i - 1;
        }
    }
    // A NaN ratio ends here too, as fmin drops it in favour of 1e9.
    return 16;
}

void classicToNative(const Kestal6_ParamsClassic& view, Kestal6_Params& native) {
    native.ActiveProgram = view.ActiveProgram;
    native.VcPosition = view.VcPosition;
    for (int p = 0; p < kPrograms; ++p) {
        copyCommonFields(native, view, p);
        for (int c = 0; c < kChannels; ++c) {
            (native.*NativeFields::gain[c])[p] = 0;
            (native.*NativeRatios::ratio[c])[p] = classicRatio((view.*ClassicFields::ratio[c])[p]);
        }
    }
}

void nativeToClassic(const Kestal6_Params& native, Kestal6_ParamsClassic& view) {
    using V = CommonFields<Kestal6_ParamsClassic>;
    view.ActiveProgram = native.ActiveProgram;
    view.VcPosition = native.VcPosition;
    for (int p = 0; p < kPrograms; ++p) {
        copyCommonFields(view, native, p);
        // Bands 2c and 2c + 1 belong to channel c, hence k / 2. The channel gain is folded into
        // both: band 18 with gain 3 becomes 15, which is why classicToNative can set the gain to
        // 0.
        for (int k = 0; k < kBands; ++k)
            (view.*V::beq[k])[p] = static_cast<I2>((native.*NativeCommon::beq[k])[p] -
                                                   (native.*NativeFields::gain[k / 2])[p]);
        for (int c = 0; c < kChannels; ++c)
            (view.*ClassicFields::ratio[c])[p] =
                static_cast<I2>(classicRatioCode((native.*NativeRatios::ratio[c])[p]));
    }
}

void highLowToNative(Kestal6_ParamsHighLowGain& view, Kestal6_Params& native, int highReference) {
    using V = CommonFields<Kestal6_ParamsHighLowGain>;
    using H = HighLowFields;
    native.ActiveProgram = view.ActiveProgram;
    native.VcPosition = view.VcPosition;
    for (int p = 0; p < kPrograms; ++p) {
        copyCommonFields(native, view, p);
        for (int c = 0; c < kChannels; ++c) {
            // Native gain counts steps of 2 dB with the sign turned round: low 6 is stored as -3.
            // An odd value truncates toward zero, so low 5 is stored as -2 and reads back as 4.
            const int low = (view.*H::lowGain[c])[p];
            const int high = (view.*H::highGain[c])[p];
            const float span =
                static_cast<float>(highReference - compressionThreshold((view.*V::tk[c])[p]));
            // Input growth over output growth between the threshold and the reference level. With
            // a span of 30, low 20 and high 5 the output grows by 15, so the ratio is 2.0.
            const float ratio = span / (span + static_cast<float>(high - low));
            (native.*NativeFields::gain[c])[p] = static_cast<I2>(-low / 2);
            (native.*NativeRatios::ratio[c])[p] = ratio;
            (view.*RatioFields<Kestal6_ParamsHighLowGain>::ratio[c])[p] = ratio;
        }
    }
}

void nativeToHighLow(const Kestal6_Params& native, Kestal6_ParamsHighLowGain& view,
                     int highReference) {
    using V = CommonFields<Kestal6_ParamsHighLowGain>;
    using H = HighLowFields;
    view.ActiveProgram = native.ActiveProgram;
    view.VcPosition = native.VcPosition;
    for (int p = 0; p < kPrograms; ++p) {
        // This also brings in the view's tk, which the span below reads.
        copyCommonFields(view, native, p);
        std::array<int, kBands> deficit{};
        for (int k = 0; k < kBands; ++k) {
            const I2 band = (native.*NativeCommon::beq[k])[p];
            (view.*V::beq[k])[p] = std::max<I2>(band, 10);
            deficit[k] = band < 10 ? 10 - band : 0;
        }
        for (int c = 0; c < kChannels; ++c) {
            const float ratio = (native.*NativeRatios::ratio[c])[p];
            const int low = -2 * (native.*NativeFields::gain[c])[p];
            const float span =
                static_cast<float>(highReference - compressionThreshold((view.*V::tk[c])[p]));
            // The ratio formula of highLowToNative solved for high: ratio 2.0, span 30 and low 20
            // give 5. An infinite ratio makes 1 / ratio zero, so high lies a whole span below low.
            int high = evenRound(static_cast<float>(low) - (1.0f - 1.0f / ratio) * span);
            int lowered = low;
            const int a = 2 * c;
            const int b = 2 * c + 1;
            if (deficit[a] != 0 || deficit[b] != 0) {
                // The band floor of 10 is made up by lowering the channel gain.
                const int d = std::max(deficit[a], deficit[b]);
                // High and low drop together, so the ratio still holds. Bands 6 and 8 have
                // deficits 4 and 2: both gains fall by 8 dB, and the view's bands become 10 and
                // 12, keeping their difference of 2.
                high -= 2 * d;
                lowered -= 2 * d;
                if (deficit[a] != deficit[b]) {
                    const int smaller = deficit[a] < deficit[b] ? a : b;
                    (view.*V::beq[smaller])[p] = static_cast<I2>((view.*V::beq[smaller])[p] +
                                                                 std::abs(deficit[a] - deficit[b]));
                }
            }
            (view.*H::lowGain[c])[p] = static_cast<I2>(lowered);
            (view.*H::highGain[c])[p] = static_cast<I2>(high);
            (view.*RatioFields<Kestal6_ParamsHighLowGain>::ratio[c])[p] = ratio;
        }
    }
}

}  // namespace kestal6
