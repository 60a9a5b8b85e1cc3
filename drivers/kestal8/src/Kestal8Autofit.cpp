// AutoFit and AutoFit2: program 1 fitted to a target, band by band against the model.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Kestal8Model.h"

namespace kestal8 {

namespace {

// Response point of each target entry, so sng50[2] is compared at point 16. The spacing is uneven,
// and bands measured between two of these points use the mean of the neighbouring entries.
constexpr int kTargetPoint[11] = {0, 4, 16, 23, 28, 35, 40, 47, 52, 59, 64};

// Truncated toward zero and held inside [lo, hi]; a target may hold anything, NaN included.
int bounded(double v, int lo, int hi) {
    // Clamp would let NaN through, and converting NaN to int is undefined.
    if (std::isnan(v)) return lo;
    return static_cast<int>(
        std::trunc(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi))));
}

// What the fit changes besides program 1 and puts back at its end.
struct FitStart {
    I2 vcEnable;
    I2 vcPos;
};

// Puts program 1 into a known linear state to measure from, and has to be paired with end_fit.
// Ratio 0 and MPO 1 keep compression and limiting as low as the fit's codes go.
FitStart begin_fit(EarState& ear, I2 resGain) {
    Kestal8_Config& c = ear.config;
    // Taken before both are overwritten. The kept VC_Enable also decides below whether ResGain
    // yields a position or 0.
    const FitStart kept{c.VC_Enable, c.VC_pos};
    // Not part of FitStart, so the ear stays on this program after the fit.
    ear.activeProgram = 0;
    c.VC_Enable = 1;
    const int r = resGain;
    int position = 0;
    if (c.VC_Mode >= 1 && c.VC_Mode <= 3) {
        // The stored size is one less than the step: size 1 with ResGain 10 gives position 5. A
        // size of -1 would divide by zero, hence the test.
        const int step = c.VC_Digital_Stepsize + 1;
        position = step > 0 ? r / step : 0;
    } else {
        switch (c.VC_Analog_Range) {
            case 0:
            case 1:
                position = r;
                break;
            case 2:
                // Multiplying first keeps the precision of the whole-number division: ResGain 15
                // of a 30 dB range gives 480 / 30 = 16.
                position = 32 * r / 30;
                break;
            case 3:
                position = 32 * r / 20;
                break;
            case 4:
                position = 32 * r / 10;
                break;
            default:
                position = 0;
                break;
        }
    }
    // The model runs with a position the control has.
    c.VC_pos = static_cast<I2>(kept.vcEnable != 0 ? std::clamp(position, 0, 31) : 0);

    Kestal8_Params& p = ear.params;
    // fit_band can only attenuate, so the bands start at their unattenuated end.
    for (auto band : kBand) (p.*band)[0] = 20;
    p.matrix_gain[0] = 5;
    for (int ch = 0; ch < kChannels; ++ch) {
        (p.*kKnee[ch])[0] = 2;
        (p.*kRatio[ch])[0] = 0;
        (p.*kMpo[ch])[0] = 1;
    }
    return kept;
}

// Writes the fitted limits over the 1s that hold_mpo left in place for the band fit.
void end_fit(EarState& ear, const FitStart& kept, const std::array<I2, kChannels>& mpo) {
    for (int ch = 0; ch < kChannels; ++ch)
        (ear.params.*kMpo[ch])[0] = mpo[static_cast<std::size_t>(ch)];
    ear.config.VC_Enable = kept.vcEnable;
    ear.config.VC_pos = kept.vcPos;
}

// The eight channel levels the output limits are taken from (response at 90 dB).
std::array<double, kChannels> mpo_levels(const Response& fr) {
    auto at = [&](int k) { return static_cast<double>(fr[static_cast<std::size_t>(k)]); };
    return {at(4),
            at(16),
            at(28),
            at(35),
            (at(35) + at(44)) / 2,
            (at(47) + at(50)) / 2,
            (at(52) + at(56)) / 2,
            (at(59) + at(62)) / 2};
}
// One code per 2 dB of excess: level 118 against 107 gives 11 / 2 = 5. Less than 4 dB of excess
// gives 1. Bounding the level first keeps the subtraction within int.
I2 mpo_code(double level, int wanted) {
    return static_cast<I2>(std::clamp((bounded(level, -100000, 100000) - wanted) / 2, 1, 15));
}

// Call it once the MPO codes are final: it hands them back for end_fit and sets the limits to 1
// while the gain and bands are fitted.
std::array<I2, kChannels> hold_mpo(EarState& ear) {
    std::array<I2, kChannels> kept{};
    for (int ch = 0; ch < kChannels; ++ch) {
        kept[static_cast<std::size_t>(ch)] = (ear.params.*kMpo[ch])[0];
        (ear.params.*kMpo[ch])[0] = 1;
    }
    return kept;
}

// Band `band` (0-based) from the excess at `point` against `wanted` dB of gain, searched over
// `entries` attenuations of 2 dB.
void fit_band(EarState& ear, Response& fr, int band, int point, double wanted, int entries = 21) {
    // Computed afresh for each band, as the bands set before it have changed the response. The
    // band itself must still be at 20, because the result counts down from 20 and not from its
    // present code.
    compute_frequency_response(ear, 50, fr);
    const double excess =
        static_cast<double>(fr[static_cast<std::size_t>(point)]) - (wanted + 50.0);
    int best = -1;
    double bestDistance = 100.0;
    for (int i = 0; i < entries; ++i) {
        const double d = std::fabs(2.0 * i - excess);
        // The strict comparison keeps the smaller attenuation on a tie: an excess of 7 lies 1 dB
        // from both 6 and 8, so i = 3 and the code is 17. A NaN excess, or one 100 dB or more from
        // the searched steps, finds nothing and leaves the band alone.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (best < 0) return;
    (ear.params.*kBand[band])[0] = static_cast<I2>(std::clamp(20 - best, 0, 20));
}
void set_band(EarState& ear, int band, int code) {
    (ear.params.*kBand[band])[0] = static_cast<I2>(std::clamp(code, 0, 20));
}
int band_code(const EarState& ear, int band) {
    return (ear.params.*kBand[band])[0];
}

// The smallest excess at the target points j = from..to, truncated; 37 when none is smaller.
int best_excess(const Response& fr, const float* sng50, int from, int to) {
    int best = 37;
    for (int j = from; j <= to; ++j) {
        const double v =
            std::fabs(static_cast<double>(fr[static_cast<std::size_t>(kTargetPoint[j])]) -
                      (static_cast<double>(sng50[j]) + 50.0));
        // A NaN target fails this comparison and is passed over.
        if (v < best) best = static_cast<int>(std::trunc(v));
    }
    return best;
}

// Derived ratio of channel c: 30 dB of input over the target's growth from 50 to 80 dB.
double derived_ratio(const float* sng50, const float* sng80, int c) {
    static constexpr int kRatioPoint[kChannels] = {1, 2, 4, 5, 6, 7, 8, 9};
    const int j = kRatioPoint[c];
    // Gains of 30 at 50 dB and 15 at 80 dB let the output grow by 15 dB, so the ratio is 2.0. No
    // growth gives infinity, which passes each threshold of the code tables and ends as code 15.
    return 30.0 / ((static_cast<double>(sng80[j]) + 80.0) - (static_cast<double>(sng50[j]) + 50.0));
}

// Bands 4-10 alike in both fits (0-based bands 3-9).
void fit_middle_bands(EarState& ear, Response& fr, const float* s) {
    fit_band(ear, fr, 3, 35, s[5]);
    fit_band(ear, fr, 4, 40, s[6]);
    fit_band(ear, fr, 5, 44, (static_cast<double>(s[6]) + s[7]) / 2);
    fit_band(ear, fr, 6, 47, s[7]);
    // With 20 entries the search stops at 38 dB, so this band does not go below code 1.
    fit_band(ear, fr, 7, 50, (static_cast<double>(s[7]) + s[8]) / 2, 20);
    fit_band(ear, fr, 8, 52, s[8]);
    fit_band(ear, fr, 9, 56, s[8] + (static_cast<double>(s[9]) - s[8]) / 2);
}

}  // namespace

// Counts the thresholds reached, so the list must stay ascending. They lie between the ratio
// steps, which rounds to a near step: 1.5 gives code 7.
int ratio_code_by_midpoints(double r) {
    static constexpr double kMid[] = {1.04, 1.08, 1.15, 1.23, 1.3,  1.4, 1.5, 1.64,
                                      1.75, 1.9,  2.1,  2.35, 2.65, 3.0, 3.6};
    int code = 0;
    for (double m : kMid) code += r >= m ? 1 : 0;
    return code;
}

// Here the thresholds are the steps themselves, so the ratio is rounded down: 1.5 gives code 6,
// where ratio_code_by_midpoints gives 7.
int ratio_to_code(double r) {
    static constexpr double kTable[] = {1.05, 1.11, 1.18, 1.25, 1.33, 1.43, 1.54, 1.67,
                                        1.82, 2.0,  2.22, 2.5,  2.86, 3.33, 4.0};
    int code = 0;
    for (double t : kTable) code += r >= t ? 1 : 0;
    return code;
}

// Levels are whole numbers, so the half-dB edges leave no ties: 60 passes four edges and gives
// code 4. The result runs from 0 to 7.
int knee_code_from_level(int x) {
    static constexpr double kEdge[] = {42.5, 47.5, 52.5, 57.5, 62.5, 67.5, 72.5};
    int code = 0;
    for (double e : kEdge) code += x >= e ? 1 : 0;
    return code;
}

// Measures the ear as it stands, so it belongs right after begin_fit, before matrix gain and bands
// change.
void fit_mpo_from_target(EarState& ear, Response& fr) {
    compute_frequency_response(ear, 90, fr);
    const auto v = mpo_levels(fr);
    for (int ch = 0; ch < kChannels; ++ch)
        (ear.params.*kMpo[ch])[0] = mpo_code(v[static_cast<std::size_t>(ch)], ear.target.MPO);
}

// The order matters: limits from the 90 dB response, then matrix gain and ratios, and the bands
// last, so that they are measured with the rest in place.
void autofit_from_target(EarState& ear, Response& fr) {
    const Kestal8_Target& t = ear.target;
    const FitStart kept = begin_fit(ear, t.ResGain);
    fit_mpo_from_target(ear, fr);
    const auto mpo = hold_mpo(ear);

    compute_frequency_response(ear, 50, fr);
    // begin_fit left matrix_gain at 5, so a smallest distance of 10 dB gives 5 + 10 - 4 = 11.
    ear.params.matrix_gain[0] = static_cast<I2>(
        std::clamp(ear.params.matrix_gain[0] + best_excess(fr, t.sng50, 2, 7) - 4, 0, 47));
    for (int ch = 0; ch < kChannels; ++ch)
        (ear.params.*kRatio[ch])[0] =
            static_cast<I2>(ratio_code_by_midpoints(derived_ratio(t.sng50, t.sng80, ch)));

    const float* s = t.sng50;
    fit_band(ear, fr, 1, 16, s[2]);
    // Band 1 is not measured here but set one code, 2 dB, below band 2; set_band holds it at 0 if
    // band 2 is already there.
    set_band(ear, 0, band_code(ear, 1) - 1);
    fit_band(ear, fr, 2, 28, s[4]);
    fit_middle_bands(ear, fr, s);
    fit_band(ear, fr, 10, 59, s[9]);
    fit_band(ear, fr, 11, 63, s[10]);
    end_fit(ear, kept, mpo);
}

// Changes the target in place. autofit2_from_target does not call it, so the adjustment has to be
// made to ear.target2 beforehand.
void adjust_target2(Kestal8_Target2& t, I2 earmold) {
    float* s = t.sng50;
    // Gain may not rise from entry 8 to 9: with 20 and 25, entries 9 and 10 become 18 and 14.
    if (s[8] < s[9]) {
        s[9] = s[8] - 2;
        s[10] = s[9] - 4;
    }
    if (earmold == 1) {
        // Runs downward so that a low value carries on to the lowest entry: 12, 15, 10 at entries
        // 2 to 4 become 10, 10, 10.
        for (int j = 3; j >= 0; --j)
            if (s[j + 1] < s[j]) s[j] = s[j + 1];
    }
}

void autofit2_from_target(EarState& ear, I2 earmold, Response& fr) {
    const Kestal8_Target2& t = ear.target2;
    const FitStart kept = begin_fit(ear, t.ResGain);

    compute_frequency_response(ear, 90, fr);
    const auto v = mpo_levels(fr);
    for (int ch = 0; ch < kChannels; ++ch)
        (ear.params.*kMpo[ch])[0] = mpo_code(v[static_cast<std::size_t>(ch)], t.MPO[ch]);
    // Has to come before hold_mpo, which saves the codes that end_fit writes back.
    if (earmold != 0) {
        ear.params.C1_MPO[0] = ear.params.C3_MPO[0];
        ear.params.C2_MPO[0] = ear.params.C3_MPO[0];
    }
    const auto mpo = hold_mpo(ear);

    compute_frequency_response(ear, 50, fr);
    int top = 0;
    for (int j = 1; j <= 8; ++j)
        if (t.sng50[j] > static_cast<float>(top)) top = bounded(t.sng50[j], 0, 1000);
    const int best = best_excess(fr, t.sng50, 2, 8);
    ear.params.matrix_gain[0] =
        static_cast<I2>(std::clamp(top > 25 ? 5 + best : 5 + best - 4, 0, 47));

    static constexpr I2 kKnees60[kChannels] = {4, 4, 3, 3, 2, 2, 1, 1};
    static constexpr I2 kKneesOther[kChannels] = {3, 3, 2, 2, 1, 1, 0, 0};
    for (int ch = 0; ch < kChannels; ++ch) {
        // A SpeechTK of -55 gives code 3 to all channels, while 60 and other values use a table
        // that falls toward the high channels.
        I2 knee = kKneesOther[ch];
        if (t.SpeechTK < 0)
            knee = static_cast<I2>(knee_code_from_level(std::abs(static_cast<int>(t.SpeechTK))));
        else if (t.SpeechTK == 60)
            knee = kKnees60[ch];
        (ear.params.*kKnee[ch])[0] = knee;
        const double r =
            t.Use_CR != 0 ? static_cast<double>(t.CR[ch]) : derived_ratio(t.sng50, t.sng80, ch);
        (ear.params.*kRatio[ch])[0] = static_cast<I2>(ratio_to_code(r));
    }

    const float* s = t.sng50;
    if (earmold == 0) {
        fit_band(ear, fr, 1, 16, s[2]);
        fit_band(ear, fr, 0, 0, s[0]);
        fit_band(ear, fr, 2, 28, s[4]);
    } else {
        fit_band(ear, fr, 2, 28, s[4]);
        // The two lowest bands are not measured with an earmold but step down 4 dB each: code 16
        // in band 3 gives 14 and 12. Band 2 comes first because band 1 is taken from it.
        set_band(ear, 1, band_code(ear, 2) - 2);
        set_band(ear, 0, band_code(ear, 1) - 2);
    }
    fit_middle_bands(ear, fr, s);
    fit_band(ear, fr, 10, 59, s[9]);
    // Keeps band 11 at least two codes below band 10, unless set_band stops it at 0: a fitted 15
    // next to 12 becomes 10. This has to precede the fit of band 12, which is held below band 11
    // in the same way.
    set_band(ear, 10, std::min(band_code(ear, 10), band_code(ear, 9) - 2));
    fit_band(ear, fr, 11, 63, s[10]);
    set_band(ear, 11, std::min(band_code(ear, 11), band_code(ear, 10) - 2));
    end_fit(ear, kept, mpo);
}

}  // namespace kestal8
