/*
 * Computes the output curve of the active program at 65 frequencies. The settings are first
 * decoded into decibels and hertz; then the microphone signal passes through preamplifier and low
 * cut, and its level in four channels sets the compression. Twelve band gains are spread over the
 * frequency points, and the output is limited, turned into decibels and smoothed. The result is
 * left in the shared response_result, while the ear's own settings are only read.
 */
#include "Kestal4Model.h"

#include <algorithm>
#include <cmath>

#include "Kestal4Fields.h"

namespace kestal4 {

namespace {

constexpr float kPi = 3.14159f;
constexpr float kLowCutHz[7] = {200, 500, 750, 1000, 1500, 2000, 3000};
constexpr float kPreampDb[8] = {0, 12, 15, 18, 21, 24, 27, 30};
constexpr float kRatio[7] = {1.0f, 1.14f, 1.33f, 1.6f, 2.0f, 2.65f, 4.0f};
constexpr float kSpacing[8] = {0.005f, 0.006f, 0.007f, 0.008f, 0.009f, 0.010f, 0.012f, 0.014f};
constexpr float kAnalogStep[5] = {-1.5625f, -1.25f, -0.9375f, -0.625f, -0.3125f};

// Shape offsets (dB) of the low bands, from each band's first point.
constexpr float kShape1[12] = {-2, -3, -4, -5, -6, -7, -8, -10, -12, -14, -17, -20};
constexpr float kShape2[26] = {-13, -11, -9, -7, -6, -5, -4, -3,    -2, -1, -0.75f, 0,   0,
                               0,   0,   0,  0,  0,  0,  0,  -0.5f, -1, -3, -5,     -10, -20};
constexpr float kShape3[13] = {-20, -16.5f, -12.5f, -5,     -3, -1.25f, 0.25f,
                               0,   0,      -0.25f, -1.75f, -7, -20};
constexpr float kShape4[4] = {-20, -14, -6, 0};

// The inverse of amp: a factor of 10 is 20 dB. The argument must be above zero for a finite
// result.
float db(float v) {
    return 20.0f * std::log10(v);
}
float amp(float d) {
    return std::pow(10.0f, d / 20.0f);
}

// A code used as a table index, kept to the table (trimmers read from the instrument may lie
// outside it).
int within(int code, int last) {
    return std::clamp(code, 0, last);
}

// A direction of 1 or more reverses the scale, so position 2 reads as 4. Clamping comes after the
// reversal, which brings a position of 9 to 0. A map other than 1 or 2 gives 0.
int trimmer_setting(const Kestal4_Config& c, int map) {
    int pos = 0, dir = 0;
    if (map == 1)
        pos = c.T1_POS, dir = c.T1_DIR;
    else if (map == 2)
        pos = c.T2_POS, dir = c.T2_DIR;
    else
        return 0;
    return within(dir >= 1 ? 6 - pos : pos, 6);
}

struct Effective {
    int highCut;
    float lowCutHz, mpoDb, thresholdDb, spacing, tau, preampDb, gMat, gVc;
    int mux;
    float cr[4];
    float band[12];
};

Effective decode_effective_settings(const EarState& e) {
    const Kestal4_Params& p = e.params;
    const Kestal4_Config& c = e.config;
    const int a = std::clamp<int>(e.active_program, 0, kPrograms - 1);
    // A map of 1 or more lets a trimmer replace the program's own value.
    auto pick = [&](I2 own, I2 map) {
        return map < 1 ? static_cast<int>(own) : trimmer_setting(c, map);
    };
    Effective x{};
    x.highCut = within(pick(p.High_Cut[a], c.MAP_HC), 6);
    x.lowCutHz = kLowCutHz[within(pick(p.Low_Cut[a], c.MAP_LC), 6)];
    x.mpoDb = -4.0f * static_cast<float>(within(pick(p.MPO_level[a], c.MAP_MPO), 6));
    // Code 2 gives 55 dB.
    x.thresholdDb = 45.0f + 5.0f * static_cast<float>(within(pick(p.threshold[a], c.MAP_TK), 6));
    x.spacing = kSpacing[within(c.Dir_Spacing, 7)];
    x.mux = p.input_mux[a];
    x.tau = x.mux == 4 ? x.spacing / 342.0f / 3.0f : 0.0f;
    // Inputs 2 and 3 use the second preamplifier; every other input (6 too) the first.
    const I2 pre = (x.mux == 2 || x.mux == 3) ? p.preamp_gain1[a] : p.preamp_gain0[a];
    x.preampDb = kPreampDb[within(pre, 7)];
    for (int k = 0; k < 4; ++k) x.cr[k] = kRatio[within((p.*kRatioFields[k])[a], 6)];
    x.gMat = -static_cast<float>(p.matrix_gain[a]);
    x.gVc = 0.0f;
    // Any other value leaves the volume control at 0 dB. In the digital modes a step size code of
    // 1 at position 4 gives -(1 + 1) x 4 = -8 dB. Otherwise the analog table sets the decibels per
    // position, and a range outside it uses the last step.
    if (c.VC_Enable == 1) {
        if (c.VC_Mode == 1 || c.VC_Mode == 2)
            x.gVc = -static_cast<float>(within(c.VC_DigitalStepSize, 5) + 1) *
                    static_cast<float>(c.VC_Pos);
        else
            x.gVc = static_cast<float>(c.VC_Pos) * (c.VC_AnalogRange >= 0 && c.VC_AnalogRange <= 4
                                                        ? kAnalogStep[c.VC_AnalogRange]
                                                        : -0.3125f);
    }
    // Code 0 is -30 dB and code 15 is 0 dB, in steps of 2 dB.
    for (int k = 0; k < 12; ++k)
        x.band[k] = static_cast<float>((p.*kBandFields[k])[a]) * 2.0f - 30.0f;
    return x;
}

}  // namespace

void compute_frequency_response(DriverState& s, int L) {
    const EarState& e = s.cur();
    const Effective x = decode_effective_settings(e);
    const auto& grid = vt::boxes::grid_frequencies_by_steps();
    float y[65];
    float S[4] = {0, 0, 0, 0};
    const float wc = 2.0f * x.lowCutHz * kPi;
    for (int i = 0; i < 65; ++i) {
        const float f = grid[static_cast<std::size_t>(i)];
        const float w = 2.0f * kPi * f;
        float m = e.mic_response[static_cast<std::size_t>(i)];
        if (x.mux == 4) m += db(f * 6.283f * (x.spacing / 342.0f + x.tau));
        // A microphone value of 0 dB at level 74 gives 1000000; each further 20 dB multiplies it
        // by ten.
        const float u = std::pow(10.0f, (m - 74.0f + static_cast<float>(L)) / 20.0f) * 1000000.0f;
        const float xi = u * amp(x.preampDb);
        // A second-order high-pass: at the low-cut frequency the signal is down by about 3 dB. y
        // is kept because the output stage multiplies it again.
        y[i] = xi * w * w / std::sqrt(w * w * w * w + wc * wc * wc * wc);
        for (int c = 0; c < 4; ++c)
            S[c] +=
                y[i] * s.channel_weights[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
    }
    float G[4];
    for (int c = 0; c < 4; ++c) {
        const float Lc = db(S[c] / 17952.0f) + (45.0f - x.thresholdDb);
        // Only the level above the threshold is compressed: 20 dB over at ratio 2 gives -10 dB,
        // and ratio 1 gives none.
        G[c] = Lc > 0.0f ? -Lc * (1.0f - 1.0f / x.cr[c]) : 0.0f;
    }
    const float* H = s.high_cut_table[x.highCut];
    float B[12];
    // The four channel gains are shared out over bands 0-1, 2-3, 4-7 and 8-11.
    B[0] = (x.band[0] - 12.0f) + G[0] + H[0];
    B[1] = x.band[1] + G[0] + H[1];
    B[2] = x.band[2] + G[1] + H[2];
    B[3] = x.band[3] + G[1] + H[3];
    for (int k = 4; k < 8; ++k) B[k] = x.band[k] + G[2] + H[k];
    for (int k = 8; k < 12; ++k) B[k] = x.band[k] + G[3] + H[k];

    float D[65];
    for (int i = 0; i <= 32; ++i) {
        // Overlapping bands are added as amplitudes, not decibels. Each point up to 32 lies in at
        // least one band, so db gets a value above zero. The start indexes 20 and 29 make the
        // shape tables end exactly at 32.
        float Z = 0.0f;
        if (i <= 11) Z += amp(B[0] + kShape1[i]);
        if (i <= 25) Z += amp(B[1] + kShape2[i]);
        if (i >= 20) Z += amp(B[2] + kShape3[i - 20]);
        if (i >= 29) Z += amp(B[3] + kShape4[i - 29]);
        D[i] = db(Z);
    }
    auto span = [&](int from, int to, float v) {
        for (int i = from; i <= to; ++i) D[i] = v;
    };
    // Higher bands are flat, with the mean of both neighbours at points 38, 42, 45 and 48.
    // Together these lines must fill D from 33 to 64.
    span(33, 37, B[3]);
    D[38] = (B[3] + B[4]) / 2.0f;
    span(39, 41, B[4]);
    D[42] = (B[4] + B[5]) / 2.0f;
    span(43, 44, B[5]);
    D[45] = (B[5] + B[6]) / 2.0f;
    span(46, 47, B[6]);
    D[48] = (B[6] + B[7]) / 2.0f;
    span(49, 51, B[7]);
    span(52, 55, B[8]);
    span(56, 58, B[9]);
    span(59, 61, B[10]);
    span(62, 64, B[11]);

    auto& R = s.response_result;
    // An MPO code of 3 means -12 dB, about a quarter of the saturation level.
    const float limit = e.saturation_level * amp(x.mpoDb);
    for (int i = 0; i < 65; ++i) {
        float v = amp(x.gMat + 58.0f + x.gVc + D[i]) * y[i];
        if (limit < v) v = limit;
        R[static_cast<std::size_t>(i)] =
            db(v / 32000.0f) + e.rec_response[static_cast<std::size_t>(i)] - 21.0f;
    }
    // Works in place from low to high, so R[i - 1] is already smoothed and R[i + 1] is not. The
    // weights add up to 3, which leaves a flat curve unchanged, and the two end points are not
    // smoothed.
    for (std::size_t i = 1; i < 64; ++i)
        R[i] = (R[i - 1] * 1.0561f + R[i] + R[i + 1] * 0.9439f) / 3.0f;
}

}  // namespace kestal4
