/*
 * Fits program 0 by trial against the response model, one parameter after another. Parameters tied
 * to a control are first parked at fixed values, then overall gain, equaliser bands, cuts,
 * compression and output limit are chosen, and last the control settings are put back. Each step
 * changes the ear's records in place, recomputes the shared curve in the driver state and reads
 * its deviation from there. The order matters, because a later step measures what the earlier ones
 * left.
 */
#include "UlmarAutofit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "UlmarModel.h"
#include "drivers/common/FieldRange.h"

namespace ulmar {

namespace {

// Works through references, so each trial value lands directly in the ear's own records.
struct Fit {
    DriverState& s;
    EarState& e;
    const Ulmar_Target& t;
    // Latches: once a curve was not finite it stays false, whatever later evaluations give.
    bool finite = true;

    // Index 0 is program 0, which is why the fit makes that program active first.
    I2& par(int field) { return e.params.f[field][0]; }
    I2& cfg(int word) { return e.config.w[word]; }
    float R(int k) const { return s.response[static_cast<std::size_t>(k)]; }
    // Overwrites the shared curve that R and error read, so it must run after a parameter change
    // and before the next reading.
    void evaluate(I2 level) {
        compute_frequency_response(s, level);
        finite = finite && vt::boxes::all_finite(s.response);
    }

    // Squared error at `points` against the wanted gains `want` for input `level`.
    double error(std::initializer_list<std::pair<int, float>> points, int level) const {
        double sum = 0;
        for (const auto& [k, want] : points) {
            // The target is a gain and the curve an output level: a wanted 20 at 50 dB input is
            // compared with 70.
            const double d = R(k) - (want + level);
            sum += d * d;
        }
        return sum;
    }

    // Tries v = 1..6 for `field` at `level`; keeps the first strictly better one.
    void search(int field, int level, std::initializer_list<std::pair<int, float>> points,
                bool from_zero) {
        I2& value = par(field);
        // Without from_zero the value already set is the one to beat. Low_Cut starts at 1, so step
        // 0 is not among its candidates.
        if (from_zero) value = 0;
        evaluate(static_cast<I2>(level));
        double best_error = error(points, level);
        I2 best = value;
        for (I2 v = 1; v <= 6; ++v) {
            value = v;
            evaluate(static_cast<I2>(level));
            const double err = error(points, level);
            // The strict comparison keeps the lower step on a tie, and a NaN error never replaces
            // the best value.
            if (err < best_error) {
                best_error = err;
                best = v;
            }
        }
        // The loop leaves 6 in the field, so the winner has to be written back. The curve still
        // belongs to step 6 until the next evaluate.
        value = std::clamp<I2>(best, 0, 6);
    }

    void output_limit() {
        evaluate(90);
        if (!finite) return;  // no level to take a step from
        // Far beyond any step the result is the same; the bound keeps the conversion defined.
        const int n = static_cast<int>(std::clamp((R(28) + R(36) + R(44)) / 3.0, -1e5, 1e5));
        // With a mean of 118, an MPO of 110 and a step of 4, the level becomes 8 / 4 + 1 = 3.
        // Division truncates toward zero, so a mean 3 below the MPO still gives 1, and 4 below
        // gives 0.
        const int divisor = static_cast<int>(s.pf.mpo_step(e));
        par(s.pf.p.MPO_level) = static_cast<I2>(std::clamp((n - t.MPO) / divisor + 1, 0, 6));
    }
};

}  // namespace

// A deviation of 7 lies equally far from steps 3 and 4; 3 wins and the band becomes 12. A negative
// deviation picks step 0, hence 15.
int band_for_deviation(double D, int last, int keep) {
    int best = -1;
    // NaN fails each comparison too, so it also ends in `keep`.
    double best_distance = 100.0;
    for (int s = 0; s <= last; ++s) {
        const double distance = std::fabs(2.0 * s - D);
        if (distance < best_distance) {
            best_distance = distance;
            best = s;
        }
    }
    return best < 0 ? keep : std::clamp(15 - best, 0, 15);
}

bool autofit_from_target(DriverState& s) {
    EarState& e = s.cur();
    const ParamIndex& p = s.pf.p;
    const ConfigIndex& c = s.pf.c;
    Fit fit{s, e, e.target};
    const Ulmar_Target& t = e.target;
    e.active_program = 0;

    // During the fit the volume control counts as mapped, placed at the reserve position if the
    // ear had one and at 0 otherwise.
    const I2 saved_vc_map = fit.cfg(c.VC_MAP);
    const I2 saved_vc_pos = fit.cfg(c.VC_pos);
    fit.cfg(c.VC_MAP) = 1;
    const int reserve = s.pf.reserve_steps(e, fit.cfg(c.VC_Range), t.ResGain);
    fit.cfg(c.VC_pos) = static_cast<I2>(saved_vc_map != 0 ? reserve : 0);

    // Mapped parameters stay out of the search at a fixed start.
    const auto take = [&](int word) -> I2 {
        // A platform without the word reports 0, the same as unmapped, so that parameter is fitted
        // like a free one.
        if (word == kNone) return 0;
        const I2 saved = fit.cfg(word);
        fit.cfg(word) = 0;
        return saved;
    };
    const I2 saved_lc = take(c.LC_MAP);
    const I2 saved_hc = take(c.HC_MAP);
    const I2 saved_mpo = take(c.MPO_MAP);
    const I2 saved_tk = take(c.TK_MAP);
    const I2 saved_fbn = take(c.FBN_MAP);
    fit.par(p.Low_Cut) = saved_lc != 0 ? 2 : 1;
    fit.par(p.High_Cut) = saved_hc != 0 ? 2 : 0;
    fit.par(p.MPO_level) = saved_mpo != 0 ? 3 : 0;
    // 15 is the top step, so the bands can only be lowered from here, by about 2 dB a step.
    for (int b = 0; b < 12; ++b) fit.par(p.BEQ1_gain + b) = 15;
    fit.par(p.matrix_gain) = 5;
    fit.par(p.threshold) = saved_tk != 0 ? 3 : 1;
    I2 saved_notch = 0;
    if (p.FB_Notch != kNone) {
        saved_notch = fit.par(p.FB_Notch);
        fit.par(p.FB_Notch) = 0;
    }
    fit.par(p.CRL) = 0;
    fit.par(p.CRH) = 0;

    if (s.pf.mpo_fit_first && saved_mpo == 0) fit.output_limit();

    // Overall gain from the mid frequencies.
    fit.evaluate(50);
    // Ends as the smallest absolute deviation cut to a whole number, at most 37.
    double gain = 37;
    static constexpr int mid_points[] = {16, 23, 28, 35, 40};
    for (int i = 2; i <= 6; ++i) {
        const double d = std::fabs(fit.R(mid_points[i - 2]) - (t.sng50[i] + 50.0));
        if (gain > d) gain = std::trunc(d);
    }
    // A smallest deviation of 22.6 gives 5 + 22 - 8 = 19.
    fit.par(p.matrix_gain) =
        static_cast<I2>(std::clamp(static_cast<int>(fit.par(p.matrix_gain) + gain - 8), 0, 47));

    // The equaliser bands one after the other.
    const auto* g = t.sng50;
    const auto dev = [&](int k, double want) { return fit.R(k) - (want + 50.0); };
    // The deviation comes as a function because it must be read after evaluate, which takes in the
    // bands set before.
    const auto band = [&](int number, auto deviation, int last = 15) {
        fit.evaluate(50);
        I2& value = fit.par(p.BEQ1_gain + number - 1);
        value = static_cast<I2>(band_for_deviation(deviation(), last, value));
    };
    band(2, [&] { return dev(16, g[2]); });
    // Band 1 has no measurement of its own; it sits one step below band 2, and not under 0.
    fit.par(p.BEQ1_gain) = static_cast<I2>(std::clamp(fit.par(p.BEQ1_gain + 1) - 1, 0, 15));
    band(3, [&] { return dev(28, g[4]); });
    band(4, [&] { return dev(35, g[5]); });
    band(5, [&] { return dev(40, g[6]); });
    band(6, [&] { return dev(44, (g[6] + g[7]) / 2); });
    band(7, [&] { return dev(47, g[7]); });
    band(
        8, [&] { return dev(50, (g[7] + g[8]) / 2); }, 14);
    // With g[8] = 20 and g[9] = 28, point 54 is held against 22, a quarter of the way up.
    band(9, [&] { return (dev(52, g[8]) + dev(54, (g[9] - g[8]) / 4 + g[8])) / 2; });
    band(10, [&] { return dev(55, (g[9] - g[8]) / 2 + g[8]); });
    band(11, [&] { return dev(60, g[9]); });
    band(12, [&] { return dev(63, g[10]); });

    if (saved_lc == 0) fit.search(p.Low_Cut, 50, {{16, g[2]}, {28, g[4]}, {40, g[6]}}, false);
    if (saved_hc == 0)
        fit.search(p.High_Cut, 50, {{40, g[6]}, {47, g[7]}, {52, g[8]}, {59, g[9]}}, false);
    const auto* h = t.sng80;
    // CRL is judged on low points and CRH on high ones; CRL goes first, so CRH is searched with it
    // in place.
    fit.search(p.CRL, 80, {{16, h[2]}, {28, h[4]}, {35, h[5]}}, true);
    fit.search(p.CRH, 80, {{40, h[6]}, {47, h[7]}, {52, h[8]}}, true);

    if (!s.pf.mpo_fit_first && saved_mpo == 0) fit.output_limit();

    // Runs after a non-finite fit as well. The shared curve still shows the last trial, not the
    // restored settings.
    fit.cfg(c.VC_MAP) = saved_vc_map;
    fit.cfg(c.VC_pos) = saved_vc_pos;
    const auto restore = [&](int word, I2 value) {
        if (word != kNone) fit.cfg(word) = value;
    };
    restore(c.HC_MAP, saved_hc);
    restore(c.LC_MAP, saved_lc);
    restore(c.MPO_MAP, saved_mpo);
    restore(c.TK_MAP, saved_tk);
    restore(c.FBN_MAP, saved_fbn);
    if (p.FB_Notch != kNone) fit.par(p.FB_Notch) = saved_notch;
    return fit.finite;
}

}  // namespace ulmar
