/*
 * Predicts the output of one ear's active program at each grid frequency for a given input level.
 * The microphone response, preamp gain and input level give a linear amplitude per point; the
 * weighted average of each channel sets its compression, which is added to the gains of the bands
 * belonging to it. The bands are then summed per point, shifted by matrix gain and volume control,
 * capped at the channel's output limit and turned back into dB with the rec response added. The
 * ear is only read and the result goes to `fr`. The weight table is built on first use and shared
 * by later calls.
 */
#include "Kestal8Model.h"

#include <algorithm>
#include <cmath>

#include "Kestal8Shared.h"

namespace kestal8 {

namespace {

constexpr int kRows = 20;
using Weights = std::array<std::array<float, kPoints>, kRows>;

// Rows 19..12 weigh the channels 1..8, rows 11..0 the bands 1..12.
const Weights& band_weights() {
    static const Weights w = [] {
        Weights t{};
        // The tiny floor keeps every weight above zero, so the band sum of a point with some input
        // never reaches the logarithm as 0.
        for (auto& row : t) row.fill(0.000001f);
        auto ones = [&](int row, int from, int to) {
            for (int k = from; k <= to; ++k)
                t[static_cast<std::size_t>(row)][static_cast<std::size_t>(k)] = 1.0f;
        };
        auto list = [&](int row, int from, std::initializer_list<float> values) {
            int k = from;
            for (float v : values)
                t[static_cast<std::size_t>(row)][static_cast<std::size_t>(k++)] = v;
        };
        // Both ends are inclusive, so this sets five points. Point 38 belongs to rows 16 and 15
        // alike and counts in both averages.
        ones(19, 0, 4);
        ones(18, 5, 23);
        ones(17, 24, 31);
        ones(16, 32, 38);
        ones(15, 38, 45);
        ones(14, 46, 51);
        ones(13, 52, 58);
        ones(12, 59, 64);
        // Neighbouring bands cross-fade: at point 22 row 10 has 0.85 and row 9 has 0.15.
        list(11, 0, {0.65f, 0.6f, 0.55f, 0.53f, 0.5f, 0.4f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f, 0.05f});
        list(10, 0, {0.3f, 0.35f, 0.4f, 0.45f, 0.53f, 0.6f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f});
        ones(10, 12, 20);
        list(10, 21, {0.95f, 0.85f, 0.5f, 0.25f, 0.1f});
        list(9, 21, {0.05f, 0.15f, 0.5f, 0.75f, 0.9f});
        ones(9, 26, 30);
        list(9, 31, {0.9f, 0.5f, 0.1f});
        list(8, 31, {0.1f, 0.5f, 0.9f});
        ones(8, 34, 36);
        list(8, 37, {0.9f, 0.5f, 0.1f});
        list(7, 37, {0.1f, 0.5f, 0.9f, 1.0f, 0.95f, 0.5f, 0.05f});
        list(6, 41, {0.05f, 0.5f, 0.95f, 1.0f, 0.95f, 0.5f, 0.05f});
        list(5, 45, {0.05f, 0.5f, 0.95f, 1.0f});
        list(4, 49, {1.0f, 1.0f, 0.5f});
        list(3, 51, {0.5f, 1.0f, 1.0f, 1.0f, 0.5f});
        list(2, 55, {0.5f, 1.0f, 1.0f, 1.0f});
        ones(1, 59, 61);
        ones(0, 62, 64);
        return t;
    }();
    return w;
}

// The number of full-weight points in rows 19..12, used as divisors for the averages. Row 18
// covers 5..23, hence 19; change the two together.
constexpr int kChannelPoints[kChannels] = {5, 19, 8, 7, 8, 6, 7, 6};
constexpr int kBandChannel[kBands] = {0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 7, 7};
// First point of each channel's limiting range.
constexpr int kLimitFrom[kChannels + 1] = {0, 5, 23, 32, 38, 45, 51, 58, 65};

// Clamped because the result indexes the per-program arrays.
int program_of(const EarState& ear) {
    return std::clamp<int>(ear.activeProgram, 0, kPrograms - 1);
}
template <class T>
T pick(const T* table, int size, int code) {
    return table[std::clamp(code, 0, size - 1)];
}

// Returns dB, zero or negative for positions from 0 up. In modes 1-3 step size 1 at position 3
// gives -(1 + 1) * 3 = -6; otherwise analog range 0 at position 16 gives -25.
float vc_gain(const Kestal8_Config& c) {
    if (c.VC_Enable == 0) return 0.0f;
    if (c.VC_Mode >= 1 && c.VC_Mode <= 3)
        return -static_cast<float>((c.VC_Digital_Stepsize + 1) * c.VC_pos);
    static constexpr float kStep[] = {-1.5625f, -1.25f, -0.9375f, -0.625f};
    const float step =
        c.VC_Analog_Range >= 0 && c.VC_Analog_Range < 4 ? kStep[c.VC_Analog_Range] : -0.3125f;
    return static_cast<float>(c.VC_pos) * step;
}

}  // namespace

void compute_frequency_response(const EarState& ear, int level, Response& fr) {
    const Weights& w = band_weights();
    const auto& grid = sh::grid_frequencies_by_steps();
    const Kestal8_Params& p = ear.params;
    const int prog = program_of(ear);

    static constexpr float kSpacing[] = {0.005f, 0.006f, 0.007f, 0.008f,
                                         0.009f, 0.010f, 0.012f, 0.014f};
    static constexpr float kPreamp[] = {0, 12, 15, 18, 21, 24, 27, 30};
    const float s = pick(kSpacing, 8, ear.config.Dir_Spacing);
    const int mux = p.input_mux[prog];
    float tau = 0.0f;
    if (mux == 4 || mux == 7) tau = s / 342.0f;
    if (mux == 5 || mux == 8) tau = s / 342.0f / std::sqrt(3.0f);
    if (mux == 6 || mux == 9) tau = s / 342.0f / 3.0f;
    const float preamp = pick(kPreamp, 8, p.preamp_gain0[prog]);
    // The extra term grows with frequency: each doubling adds about 6 dB.
    const bool directional = ear.platform == 10 && mux >= 4 && mux <= 6;

    std::array<float, kPoints> a{};
    for (int k = 0; k < kPoints; ++k) {
        float m = ear.mic[static_cast<std::size_t>(k)];
        if (directional)
            m +=
                20.0f * std::log10(grid[static_cast<std::size_t>(k)] * 6.283f * (s / 342.0f + tau));
        // From dB to linear amplitude. With m = -40, level 74 and preamp code 0 this is 10^(-2) *
        // 1000000 = 10000.
        a[static_cast<std::size_t>(k)] =
            std::pow(10.0f, (m - 74.0f + static_cast<float>(level)) / 20.0f) * 1000000.0f *
            std::pow(10.0f, preamp / 20.0f);
    }

    float gainChange[kChannels]{};
    for (int c = 0; c < kChannels; ++c) {
        const auto& row = w[static_cast<std::size_t>(19 - c)];
        float sum = 0.0f;
        for (int k = 0; k < kPoints; ++k)
            sum += a[static_cast<std::size_t>(k)] * row[static_cast<std::size_t>(k)];
        // A silent input has no level: take the smallest one instead of the logarithm of zero.
        const float average = std::max(sum / static_cast<float>(kChannelPoints[c]), 1e-30f);
        const float knee = 40.0f + 5.0f * static_cast<float>((p.*kKnee[c])[prog]);
        // Code 0 gives ratio 1, code 10 gives 2 and code 15 gives 4. The divisor would be zero at
        // code 20, so codes must stay below that.
        const float ratio = 30.0f / (static_cast<float>(20 - (p.*kRatio[c])[prog]) * 1.5f);
        const float above = 20.0f * std::log10(average / 504.75174f) + 40.0f - knee;
        // At a level of 70 with knee 50 and ratio 2, `above` is 20 and the gain drops by 10 dB. At
        // or below the knee nothing changes.
        gainChange[c] = above <= 0.0f ? 0.0f : -above * (1.0f - 1.0f / ratio);
    }
    float bandTotal[kBands]{};
    for (int b = 0; b < kBands; ++b)
        bandTotal[b] =
            -40.0f + 2.0f * static_cast<float>((p.*kBand[b])[prog]) + gainChange[kBandChannel[b]];

    const float vc = vc_gain(ear.config);
    for (int c = 0; c < kChannels; ++c) {
        const int code = (p.*kMpo[c])[prog];
        // Code 0 allows +1 dB over the saturation level, code 1 gives 0 dB, and each further code
        // takes off 2 dB.
        const float mpo = code <= 0 ? 1.0f : -2.0f * static_cast<float>(code - 1);
        const float limit = std::pow(10.0f, mpo / 20.0f) * ear.saturation;
        for (int k = kLimitFrom[c]; k < kLimitFrom[c + 1]; ++k) {
            const auto K = static_cast<std::size_t>(k);
            float z = 0.0f;
            for (int b = 0; b < kBands; ++b)
                z += std::pow(10.0f, bandTotal[b] / 20.0f) * a[K] *
                     w[static_cast<std::size_t>(11 - b)][K];
            const float o = 20.0f * std::log10(z);
            float y = std::pow(10.0f,
                               (-static_cast<float>(p.matrix_gain[prog]) + 58.0f + vc + o) / 20.0f);
            // The cap comes after every gain, so neither volume nor matrix gain can lift a point
            // above its limit.
            if (limit < y) y = limit;
            fr[K] = 20.0f * std::log10(y / 32000.0f) + ear.rec[K] - 21.0f;
        }
    }
}

}  // namespace kestal8
