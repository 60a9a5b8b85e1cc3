/*
 * Puts an ear's records back to their defaults and works out the output curve of the current ear.
 * reset_driver_data must run first, since it also builds the windows, high-cut and notch tables in
 * DriverState that compute_frequency_response reads. The model follows the signal: microphone
 * curve, preamp and low cut give an amplitude per point, four band sums of it set the compression,
 * twelve channel gains are blended back onto the points, and the output limit and receiver curve
 * finish s.response.
 */
#include "UlmarModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "drivers/common/ResponseModel.h"

namespace ulmar {

namespace {

constexpr float kPreampDb[] = {0, 12, 15, 18, 21, 24, 27, 30};
constexpr float kLowCutHz[] = {100, 500, 750, 1000, 1500, 2000, 3000};
constexpr float kRatio[] = {1.0f, 1.14f, 1.33f, 1.6f, 2.0f, 2.65f, 4.0f};

// Crossover of the first 33 points: channel (1-based) and offset, a second pair where listed.
struct Cross {
    int c1;
    float o1;
    int c2;  // 0: none
    float o2;
};
// Offsets in dB: the first row of a pair fades one channel out while the second brings the next
// one in. At k = 4 both are -6, so two equal channels add up to about their own level (0.501 +
// 0.501 = 1.002).
constexpr float kX1a[] = {-2, -3, -4, -5, -6, -7, -8, -10, -12, -14, -17, -20};
constexpr float kX1b[] = {-13, -11, -9, -7, -6, -5, -3.75f, -3, -2.25f, -1.5f, -0.75f, 0};
constexpr float kX2a[] = {0, -2, -4, -6, -10, -20};
constexpr float kX2b[] = {-20, -17, -14, -6, -3, -1.5f};
constexpr float kX3a[] = {0, -1.5f, -6, -20};
constexpr float kX3b[] = {-20, -14, -6, 0};

// Takes k from 0 to 32 only; a larger k would index past the four entries of kX3a, which serve
// 29..32.
Cross crossover(int k) {
    if (k <= 11) return {1, kX1a[k], 2, kX1b[k]};
    if (k <= 19) return {2, 0, 0, 0};
    if (k <= 25) return {2, kX2a[k - 20], 3, kX2b[k - 20]};
    if (k <= 28) return {3, 0, 0, 0};
    return {3, kX3a[k - 29], 4, kX3b[k - 29]};
}

// The channel (or mean of two, encoded as c + 100 * c2) of points 33..64.
float upper_gain(int k, const float g[13]) {
    if (k <= 37) return g[4];
    // Points between two channels take the mean of the gains in dB, not a sum of amplitudes: 0 and
    // -6 dB give -3 dB.
    if (k == 38) return (g[4] + g[5]) / 2;
    if (k <= 41) return g[5];
    if (k == 42) return (g[5] + g[6]) / 2;
    if (k <= 44) return g[6];
    if (k == 45) return (g[6] + g[7]) / 2;
    if (k <= 47) return g[7];
    if (k == 48) return (g[7] + g[8]) / 2;
    if (k <= 51) return g[8];
    if (k <= 55) return g[9];
    if (k <= 58) return g[10];
    if (k <= 61) return g[11];
    return g[12];
}

// A setting inside 0..max, else step 0: values no table row holds never index past a table.
int step(int value, int max) {
    return value >= 0 && value <= max ? value : 0;
}

}  // namespace

// The tables after the ear loop are rebuilt on every call, even when both ears keep their records.
void reset_driver_data(DriverState& s) {
    const ParamIndex& p = s.pf.p;
    const ConfigIndex& c = s.pf.c;
    for (EarState& e : s.ears) {
        // The facade initialises after every side switch and every detection: an ear the open
        // box already serves, or one read since its own detection, keeps its records and guard.
        if (e.aid_state != aidNotInitialised || !e.guard.reopened()) continue;
        for (int prog = 0; prog < s.pf.reset_programs; ++prog) {
            auto set = [&](int field, I2 value) {
                if (field != kNone) e.params.f[field][prog] = value;
            };
            set(p.input_mux, 1);
            set(p.preamp_gain0, 4);
            set(p.preamp_gain1, 4);
            set(p.CRL, 0);
            set(p.CRH, 0);
            set(p.threshold, 6);
            set(p.Mic_Expansion, 0);
            set(p.FB_Notch, 0);
            set(p.Noise_Reduction, 0);
            set(p.FBC_Enable, 0);
            // The bands are twelve consecutive fields. Step 12 is 2 * 12 - 30 = -6 dB in the
            // model.
            for (int b = 0; b < 12; ++b) set(p.BEQ1_gain + b, 12);
            set(p.matrix_gain, 15);
            set(p.MPO_level, 1);
        }
        e.config = RawConfig{};
        // The platform's own id comes first because known factory words overwrite reserved1 below;
        // Platform_ID keeps the own id either way.
        e.config.w[c.reserved1] = s.pf.own_platform_id;
        e.Platform_ID = s.pf.own_platform_id;
        // The instrument's own factory words survive the reset: a later Set_config or Load must
        // never carry reset values into the instrument.
        if (e.factory.known) {
            e.config.w[c.MANF_ID] = e.factory.MANF_ID;
            e.config.w[c.reserved1] = e.factory.reserved[0];
            e.config.w[c.reserved2] = e.factory.reserved[1];
            e.config.w[c.reserved3] = e.factory.reserved[2];
            std::copy(e.factory.manf.begin(), e.factory.manf.end(), e.config.manf);
        }
        // The built-in curves; the receiver's sits 10 dB above the base curve.
        e.rec = vt::boxes::default_rec_response(10.0f);
        e.mic = vt::boxes::default_mic_response();
    }
    // Copied after the loop, so the simulation starts from the current ear's records whether they
    // were just reset or kept.
    s.sim_params = s.cur().params;
    s.sim_config = s.cur().config;
    // Four bands that together cover points 0..64 without overlap. Points outside a band keep a
    // tiny weight instead of zero.
    for (int b = 0; b < 4; ++b) {
        static constexpr int first[] = {0, 24, 39, 52};
        static constexpr int last[] = {23, 38, 51, 64};
        for (int k = 0; k < kResponsePoints; ++k)
            s.windows[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)] =
                k >= first[b] && k <= last[b] ? 1.0f : 0.000001f;
    }
    for (int r = 0; r < 7; ++r)
        for (int ch = 0; ch < 12; ++ch)
            s.high_cut[static_cast<std::size_t>(r)][static_cast<std::size_t>(ch)] =
                vt::boxes::kHighCutDb[r][ch];
    // Rows 0 and 7 stay flat. Step n cuts 10 dB from channel 11 - n, so step 1 lands on channel 10
    // and step 6 on channel 5.
    for (auto& row : s.notch) row.fill(0);
    if (s.pf.notch)
        for (int n = 1; n <= 6; ++n)
            s.notch[static_cast<std::size_t>(n)][static_cast<std::size_t>(11 - n - 1)] = -10.0f;
}

void compute_frequency_response(DriverState& s, I2 input_level) {
    const EarState& e = s.cur();
    const ParamIndex& p = s.pf.p;
    const ConfigIndex& c = s.pf.c;
    const int prog = step(e.active_program, 4);
    const auto par = [&](int field) {
        return field == kNone ? 0 : static_cast<int>(e.params.f[field][prog]);
    };

    const int mux = par(p.input_mux);
    const int pre_step = (mux == 2 || mux == 3) ? par(p.preamp_gain1) : par(p.preamp_gain0);
    const double preamp = kPreampDb[step(pre_step, 7)];
    const int lc = step(par(p.Low_Cut), 6);
    // Step 0 has its corner set by the platform, so the first table entry is not used.
    const double fc = lc == 0 ? s.pf.low_cut_step0 : kLowCutHz[lc];
    const auto& hc = s.high_cut[static_cast<std::size_t>(step(par(p.High_Cut), 6))];
    const auto& notch =
        s.notch[static_cast<std::size_t>(s.pf.notch ? step(par(p.FB_Notch), 7) : 0)];
    // Steps of 5 dB from 45: the default step 6 gives 75 dB.
    const double T = 5.0 * step(par(p.threshold), 6) + 45.0;
    const double ratio_low = kRatio[step(par(p.CRL), 6)];
    const double ratio_high = kRatio[step(par(p.CRH), 6)];
    double B[13] = {};
    for (int b = 1; b <= 12; ++b) B[b] = 2.0 * step(par(p.BEQ1_gain + b - 1), 15) - 30.0;
    const double O = -static_cast<double>(step(par(p.matrix_gain), 47));
    const double V = e.config.w[c.VC_MAP] == 1
                         ? s.pf.volume(e, e.config.w[c.VC_Range], e.config.w[c.VC_pos])
                         : 0.0;
    const double M = -static_cast<double>(s.pf.mpo_step(e)) * step(par(p.MPO_level), 6);

    const double two_pi = 2.0 * std::numbers::pi;
    const double wc = two_pi * fc;
    std::array<float, kResponsePoints> pk{};
    double S[4] = {};
    for (int k = 0; k < kResponsePoints; ++k) {
        const double w =
            two_pi * vt::boxes::grid_frequencies_by_steps()[static_cast<std::size_t>(k)];
        const auto ku = static_cast<std::size_t>(k);
        const double a = std::pow(10.0, (e.mic[ku] - 74.0 + input_level) / 20.0) * 1000000.0;
        const double x = std::pow(10.0, preamp / 20.0) * a;
        // Second-order low cut: at the corner, w = wc, the factor is 1 / sqrt(2), or -3 dB.
        pk[ku] = static_cast<float>(x * w * w / std::sqrt(w * w * w * w + wc * wc * wc * wc));
        for (int b = 0; b < 4; ++b) S[b] += pk[ku] * s.windows[static_cast<std::size_t>(b)][ku];
    }
    double C[4] = {};
    for (int b = 0; b < 4; ++b) {
        // How far the band's level lies above the threshold, in dB; raising T by 5 lowers L by 5.
        const double L = 20.0 * std::log10(S[b] / 17952.0) + (45.0 - T);
        const double ratio = b < 2 ? ratio_low : ratio_high;
        // Only levels above the threshold are reduced. With L = 20 and ratio 2 the gain drops by
        // 10 dB; ratio 1 changes nothing.
        C[b] = L > 0 ? -L * (1.0 - 1.0 / ratio) : 0.0;
    }
    float g[13] = {};
    for (int ch = 1; ch <= 12; ++ch) {
        // Channels 1-2, 3-4, 5-8 and 9-12 follow bands 0 to 3, so CRL acts on channels 1-4 and CRH
        // on 5-12.
        const double comp = ch == 1 || ch == 2 ? C[0] : ch <= 4 ? C[1] : ch <= 8 ? C[2] : C[3];
        g[ch] = static_cast<float>(B[ch] + comp + hc[static_cast<std::size_t>(ch - 1)] +
                                   notch[static_cast<std::size_t>(ch - 1)]);
    }
    g[1] = static_cast<float>(g[1] + s.pf.channel1_offset);

    for (int k = 0; k < kResponsePoints; ++k) {
        double G = 0;
        if (k <= 32) {
            const Cross x = crossover(k);
            // Overlapping channels add as amplitudes, so the gains leave dB here and return to it
            // after the sum.
            double amp = std::pow(10.0, (g[x.c1] + x.o1) / 20.0);
            if (x.c2 != 0) amp += std::pow(10.0, (g[x.c2] + x.o2) / 20.0);
            G = 20.0 * std::log10(amp);
        } else {
            G = upper_gain(k, g);
        }
        const auto ku = static_cast<std::size_t>(k);
        double y = std::pow(10.0, (O + 58.0 + V + G) / 20.0) * pk[ku];
        // The ceiling for the output amplitude. One 4 dB step gives M = -4 and lowers it from
        // 883883 to about 557,700.
        const double m = std::pow(10.0, M / 20.0) * 883883.0;
        if (m < y) y = m;
        s.response[ku] = static_cast<float>(20.0 * std::log10(y / 32000.0) + e.rec[ku] - 21.0);
    }
    // Smooths in place: the left neighbour is already smoothed, the right one is not. The weights
    // add up to 3, so a flat curve stays flat, and both end points keep their values.
    for (std::size_t k = 1; k + 1 < s.response.size(); ++k)
        s.response[k] = static_cast<float>(
            (1.0561 * s.response[k - 1] + s.response[k] + 0.9439 * s.response[k + 1]) / 3.0);
}

}  // namespace ulmar
