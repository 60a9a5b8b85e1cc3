// The autofit of program 0: output limit, volume-control reserve, threshold, overall gain,
// ratios, band gains, low cut and high cut, each step on the response the steps before left.
#include <algorithm>
#include <cmath>

#include "Kestal4Fields.h"
#include "Kestal4Model.h"

namespace kestal4 {

namespace {

// Fits program 0 of the current ear to its stored target by setting fields and recomputing the
// modelled response in turn. The fitting steps read that response from the driver state's shared
// response_result, so a reading is only as fresh as the last fr call. autofit_from_target first
// puts the config and program 0 in a neutral state, then runs its steps in an order that matters,
// because later fits build on the gain and ratios already chosen. The volume-control and
// trimmer-map settings it changes on the way are put back at the end.
constexpr int kThresholdTable[7] = {40, 45, 50, 55, 60, 65, 70};
// Used for ratios the target gives directly. Ratios worked out from two gain curves go through the
// next table, whose last two entries differ.
constexpr float kRatioTable[7] = {1.0f, 1.14f, 1.33f, 1.6f, 2.0f, 2.65f, 4.0f};
constexpr float kTargetRatioTable[7] = {1.0f, 1.14f, 1.33f, 1.6f, 2.0f, 2.56f, 4.1f};

// A float as a whole number, truncated; NaN and values beyond any code count as 0 and the far
// end, so a wild target cannot make the conversion undefined.
int whole(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -100000.0f, 100000.0f));
}

// The table must ascend. The closer neighbour of v wins and a tie goes to the upper one. A
// threshold of 52 stops the scan at 55, lies 2 from 50 and 3 from 55, and gives code 2.
template <class T>
int nearest(const T (&table)[7], T v) {
    // The negated >= lets NaN run off the end, so it gives code 6 just like a value above the last
    // entry.
    int i = 0;
    while (i < 7 && !(table[i] >= v)) ++i;
    if (i == 7) return 6;
    if (i == 0) return 0;
    const auto low = std::abs(v - table[i - 1]);
    const auto high = std::abs(table[i] - v);
    return low < high ? i - 1 : i;
}

// Holds references only, so a field written here lands in the ear's own record and the next fr
// call works with it.
struct Fit {
    DriverState& s;
    EarState& e;
    const Kestal4_Target& t;
    Kestal4_Params& p;

    float R(int i) const { return s.response_result[static_cast<std::size_t>(i)]; }
    // Turns the target gain for an input of 50 into an output level, which can be compared with R
    // after fr(50).
    float T50(int j) const { return t.sng50[j] + 50.0f; }
    void fr(int level) { compute_frequency_response(s, level); }

    void ratios_from_target() {
        static constexpr int pairs[4][2] = {{1, 2}, {4, 5}, {6, 7}, {8, 9}};
        for (int c = 0; c < 4; ++c) {
            const int a = pairs[c][0], b = pairs[c][1];
            const float o80 = (t.sng80[a] + t.sng80[b]) / 2.0f + 80.0f;
            const float o50 = (t.sng50[a] + t.sng50[b]) / 2.0f + 50.0f;
            // Input rise of 30 over the output rise. Mean gains of 20 at 50 and 10 at 80 give
            // outputs 70 and 90, a ratio of 1.5 and code 3. Equal outputs divide to infinity,
            // which nearest turns into code 6.
            const float cr = 30.0f / (o80 - o50);
            (p.*kRatioFields[c])[0] = static_cast<I2>(nearest(kTargetRatioTable, cr));
        }
    }

    // Picks the attenuation step nearest the excess `e` of band `band` (codes 15 - k).
    void band(int which, float excess, int steps = 16) {
        // A code is worth 2 dB, and the strict comparison below keeps the smaller attenuation on a
        // tie: an excess of 7 is 1 away from both 6 and 8, so k stays 3 and the code is 12.
        float best = 100.0f;
        for (int k = 0; k < steps; ++k) {
            const float d = std::abs(2.0f * static_cast<float>(k) - excess);
            if (d < best) {
                best = d;
                (p.*kBandFields[which])[0] = static_cast<I2>(15 - k);
            }
        }
    }

    void fit_band_gains() {
        const float* g = t.sng50;
        // The response is recomputed before each band because the bands already set also change
        // the level at the next point.
        fr(50);
        band(1, R(16) - T50(2));
        // BEQ1 has no measurement of its own; it follows one code below BEQ2, but not under 0.
        p.BEQ1_gain[0] = static_cast<I2>(std::max(0, p.BEQ2_gain[0] - 1));
        fr(50);
        band(2, R(28) - T50(4));
        fr(50);
        band(3, R(35) - T50(5));
        fr(50);
        band(4, R(40) - T50(6));
        fr(50);
        band(5, R(44) - ((g[6] + g[7]) / 2.0f + 50.0f));
        fr(50);
        band(6, R(47) - T50(7));
        fr(50);
        // With 15 steps instead of 16 this band cannot go below code 1.
        band(7, R(50) - ((g[7] + g[8]) / 2.0f + 50.0f), 15);
        fr(50);
        // Averages the misses at two points; the second target lies a quarter of the way from
        // point 8 to point 9.
        band(8, ((R(52) - T50(8)) + (R(54) - ((g[9] - g[8]) / 4.0f + g[8] + 50.0f))) / 2.0f);
        fr(50);
        band(9, R(55) - ((g[9] - g[8]) / 2.0f + g[8] + 50.0f));
        fr(50);
        band(10, R(60) - T50(9));
        fr(50);
        band(11, R(63) - T50(10));
    }

    // Tries codes 1-6 of a cut field; the code with the strictly smallest error stays.
    void search(I2x5 Kestal4_Params::*field, std::initializer_list<int> points) {
        // The fr call sits inside the lambda so that the code just written counts in the error.
        auto error = [&] {
            fr(50);
            float sum = 0.0f;
            for (int j : points) {
                const float d = R(vt::boxes::kTargetPoints[static_cast<std::size_t>(j)]) - T50(j);
                sum += d * d;
            }
            return sum;
        };
        // The present code is the baseline and wins ties. After the loop response_result belongs
        // to code 6, not to the winner, so the next reader must call fr first.
        float best = error();
        I2 bestCode = (p.*field)[0];
        for (I2 code = 1; code <= 6; ++code) {
            (p.*field)[0] = code;
            const float err = error();
            if (err < best) {
                best = err;
                bestCode = code;
            }
        }
        (p.*field)[0] = bestCode;
    }
};

// Turns a reserve gain into a volume-control position, rounding toward zero. With digital step
// code 1 a step is 2, so a reserve of 10 gives 5; with analog range 3 it gives 10 * 32 / 20 = 16.
int reserve_position(const Kestal4_Config& c, I2 resGain) {
    if (c.VC_Mode == 1 || c.VC_Mode == 2) {
        const int step =
            c.VC_DigitalStepSize >= 0 && c.VC_DigitalStepSize <= 5 ? c.VC_DigitalStepSize + 1 : 0;
        // Step 0 marks a step code outside 0-5 and must not reach the division.
        return step == 0 ? 0 : resGain / step;
    }
    switch (c.VC_AnalogRange) {
        case 0:
            return whole(static_cast<float>(resGain) / 1.5625f);
        case 1:
            return whole(static_cast<float>(resGain) / 1.25f);
        case 2:
            return resGain * 32 / 30;
        case 3:
            return resGain * 32 / 20;
        case 4:
            return resGain * 32 / 10;
        default:
            return 0;
    }
}

}  // namespace

int nearest_threshold_code(int tk) {
    return nearest(kThresholdTable, tk);
}
int nearest_ratio_code(float cr) {
    return nearest(kRatioTable, cr);
}

void autofit_from_target(DriverState& s) {
    EarState& e = s.cur();
    Kestal4_Config& c = e.config;
    Kestal4_Params& p = e.params;
    const Kestal4_Target& t = e.target_store;
    Fit fit{s, e, t, p};

    // Unlike the config fields saved below, this is not put back: program 0 stays active
    // afterwards.
    e.active_program = 0;
    const I2 mapHC = c.MAP_HC, mapLC = c.MAP_LC, mapTK = c.MAP_TK, mapMPO = c.MAP_MPO;
    const I2 vcEnable = c.VC_Enable, vcPos = c.VC_Pos;
    c.VC_Enable = 1;
    const int reserve = reserve_position(c, t.ResGain);

    c.MAP_HC = c.MAP_LC = c.MAP_TK = c.MAP_MPO = 0;
    c.VC_Pos = 0;
    p.MPO_level[0] = 0;
    p.Low_Cut[0] = 0;
    p.High_Cut[0] = 0;
    for (auto f : kBandFields) (p.*f)[0] = 15;
    for (auto f : kRatioFields) (p.*f)[0] = 0;
    p.matrix_gain[0] = 5;

    // Code 3 stands when a trimmer is mapped to the output limit. Otherwise the mean output at 90
    // decides: 118 against a limit of 107 gives 11 / 4 + 1 = 3.
    int mpoCode = 3;
    if (mapMPO == 0) {
        fit.fr(90);
        const int a = whole((fit.R(28) + fit.R(36) + fit.R(44)) / 3.0f);
        mpoCode = std::clamp((a - t.MPO) / 4 + 1, 0, 6);
    }
    p.MPO_level[0] = 0;

    // The reserve takes part in the fit only if the volume control was enabled on entry; vcEnable
    // holds that, as VC_Enable itself is now 1.
    c.VC_Pos = static_cast<I2>(vcEnable != 0 ? std::clamp(reserve, -32768, 32767) : 0);
    // A setting mapped to a trimmer gets code 3. For the two cuts these are start values that the
    // searches below may replace.
    p.Low_Cut[0] = static_cast<I2>(mapLC != 0 ? 3 : (t.isNL2 != 0 ? 1 : 0));
    p.High_Cut[0] = static_cast<I2>(mapHC != 0 ? 3 : 0);
    p.threshold[0] = static_cast<I2>(mapTK != 0 ? 3 : nearest_threshold_code(t.TK));

    fit.fr(50);
    // Ends as the smallest miss over target points 2 to 8, truncated and at most 37.
    int sdiff = 37;
    for (int j = 2; j <= 8; ++j) {
        const float d =
            std::abs(fit.R(vt::boxes::kTargetPoints[static_cast<std::size_t>(j)]) - fit.T50(j));
        if (d < static_cast<float>(sdiff)) sdiff = whole(d);
    }
    float topGain = -INFINITY;
    for (int j = 1; j <= 8; ++j)
        if (t.sng50[j] > topGain) topGain = t.sng50[j];
    // The 5 below is the matrix gain the response was computed with. A smallest miss of 9 gives
    // 14, or 10 when the highest target gain is under 26.
    const int top = std::max(0, whole(topGain));
    p.matrix_gain[0] = static_cast<I2>(std::clamp(top < 26 ? 5 + sdiff - 4 : 5 + sdiff, 0, 47));

    if (t.useCR != 0) {
        for (int k = 0; k < 4; ++k)
            (p.*kRatioFields[k])[0] = static_cast<I2>(nearest_ratio_code(t.CR[k]));
    } else {
        fit.ratios_from_target();
    }
    fit.fit_band_gains();
    fit.search(&Kestal4_Params::Low_Cut, {2, 4, 6});
    fit.search(&Kestal4_Params::High_Cut, {6, 7, 8, 9});

    if (p.matrix_gain[0] < e.matrix_gain_ceiling) {
        const int d = e.matrix_gain_ceiling - p.matrix_gain[0];
        for (auto f : kBandFields)
            (p.*f)[0] = static_cast<I2>(std::clamp((p.*f)[0] + d / 2, 0, 15));
        p.matrix_gain[0] = e.matrix_gain_ceiling;
    }
    // Held back until now so that the fits above ran with output limit code 0.
    p.MPO_level[0] = static_cast<I2>(mpoCode);
    c.VC_Enable = vcEnable;
    c.VC_Pos = vcPos;
    c.MAP_HC = mapHC;
    c.MAP_LC = mapLC;
    c.MAP_TK = mapTK;
    c.MAP_MPO = mapMPO;
}

}  // namespace kestal4
