/*
 * Predicts the output curve of the current ear from its records, and fits program 0 to a target by
 * using that prediction as its measuring tool. compute_frequency_response works in two stages: it
 * first derives one gain per band from the level in each channel, then spreads the band gains over
 * the grid points and applies volume, matrix gain and output limit. fit_program0 sets a neutral
 * starting point and then changes settings in steps, recomputing the curve in between. Both share
 * s.response, which each computation overwrites, so a curve needed later must be copied.
 */
#include "Kestal6Model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "Kestal6Fields.h"
#include "Kestal6Views.h"
#include "drivers/common/ResponseModel.h"

namespace kestal6 {

namespace {

constexpr int kPoints = Kestal6ResponsePoints;
constexpr float kFloor = 0.000001f;  // weight of a band or channel away from its points
// First grid point of each channel. Together with kChannelPoints it must cover the grid without
// gaps: the last channel starts at 57 and has 8 points, so it ends at 64.
constexpr std::array<int, kChannels> kChannelStart{0, 24, 38, 46, 51, 57};
constexpr std::array<int, kChannels> kChannelPoints{24, 14, 8, 5, 6, 8};
constexpr std::array<float, 8> kPreampDb{0, 12, 15, 18, 21, 24, 27, 30};
constexpr std::array<float, 4> kExpansionRatio{1.25f, 1.5f, 1.75f, 2.0f};
// Spacing in metres by Dir_Spacing code; dividing it by 342, the speed of sound in metres per
// second, gives a travel time.
constexpr std::array<float, 8> kSpacing{0.005f, 0.006f, 0.007f, 0.008f,
                                        0.009f, 0.01f,  0.012f, 0.014f};
// dB per volume position for each analog range. Range 4 reaches -10 dB after 32 positions, since
// 32 times -0.3125 is -10.
constexpr std::array<float, 5> kAnalogStep{-1.5625f, -1.25f, -0.9375f, -0.625f, -0.3125f};

// Share of each band at each grid point, as linear factors rather than dB. Points not listed keep
// kFloor, so a band is never entirely absent. Neighbouring bands overlap, so changing one also
// moves the curve in the next.
struct BandWeights {
    std::array<std::array<float, kPoints>, kBands> w{};
    BandWeights() {
        for (auto& band : w) band.fill(kFloor);
        // Takes the band number from 1, as in the field names, and the grid point of the first
        // value.
        auto set = [&](int band, int first, std::initializer_list<float> values) {
            int p = first;
            for (float v : values)
                w[static_cast<std::size_t>(band - 1)][static_cast<std::size_t>(p++)] = v;
        };
        set(1, 0, {0.65f, 0.6f, 0.55f, 0.53f, 0.5f, 0.4f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f, 0.05f});
        set(2, 0,
            {0.3f, 0.35f, 0.4f, 0.45f, 0.53f, 0.6f, 0.7f, 0.75f, 0.8f,  0.85f, 0.9f, 0.95f, 1,
             1,    1,     1,    1,     1,     1,    1,    1,     0.95f, 0.85f, 0.5f, 0.25f, 0.1f});
        set(3, 21, {0.05f, 0.15f, 0.5f, 0.75f, 0.9f, 1, 1, 1, 1, 1, 0.9f, 0.5f, 0.1f});
        set(4, 31, {0.1f, 0.5f, 0.9f, 1, 1, 1, 0.9f, 0.5f, 0.1f});
        set(5, 37, {0.1f, 0.5f, 0.9f, 1, 0.95f, 0.5f, 0.05f});
        set(6, 41, {0.05f, 0.5f, 0.95f, 1, 1, 0.5f});
        set(7, 46, {0.5f, 1, 0.5f});
        set(8, 48, {0.5f, 1, 1, 0.5f});
        set(9, 51, {0.5f, 1, 1, 1, 0.5f});
        set(10, 55, {0.5f, 1, 1, 1});
        set(11, 59, {1, 1, 1});
        set(12, 62, {1, 1, 1});
    }
};
const BandWeights& bandWeights() {
    // Built once on first use and then shared, since the weights never change.
    static const BandWeights weights;
    return weights;
}

float db(float x) {
    return 20.0f * std::log10(x);
}
float lin(float dbValue) {
    return std::pow(10.0f, dbValue / 20.0f);
}

// Volume change in dB, zero or negative for positions from 0 up. In the digital modes a step size
// code of 1 means 2 dB per position, so position 3 gives -6 dB.
float volumeOffset(const Kestal6_Config& c, I2 vcPosition) {
    if (c.VC_Enable == 0) return 0;
    if (c.VC_Mode == 1 || c.VC_Mode == 2)
        return -static_cast<float>(c.VC_DigitalStepSize + 1) * static_cast<float>(vcPosition);
    const int range = std::clamp<int>(c.VC_AnalogRange, 0, 4);
    return static_cast<float>(vcPosition) * kAnalogStep[static_cast<std::size_t>(range)];
}

// Delay in seconds for the input_mux codes that have one: the full travel time between the
// microphones, or that time divided by the square root of 3 or by 3.
float internalDelay(int inputMux, float spacing) {
    switch (inputMux) {
        case 4:
        case 7:
            return spacing / 342.0f;
        case 5:
        case 8:
            return spacing / 342.0f / std::sqrt(3.0f);
        case 6:
        case 9:
            return spacing / 342.0f / 3.0f;
        default:
            return 0;
    }
}

// Pins a code to the nearest end of its table, so a record holding 9 for an eight-entry table uses
// entry 7 instead of reading past the end.
int tableIndex(int code, int size) {
    return std::clamp(code, 0, size - 1);
}

}  // namespace

float gridFrequency(int point) {
    return vt::boxes::grid_frequency(point);
}

int channelOfPoint(int point) {
    // Searching from the top finds the last channel that starts at or before the point: point 40
    // passes 57, 51 and 46 and stops at 38, which is channel index 2.
    for (int c = kChannels - 1; c >= 0; --c)
        if (point >= kChannelStart[static_cast<std::size_t>(c)]) return c;
    return 0;
}

// Uses the current ear and its active program, and writes nothing except s.response. inputLevel is
// in dB and applies equally to all grid points.
void compute_frequency_response(DriverState& s, float inputLevel) {
    using NC = CommonFields<Kestal6_Params>;
    const EarState& e = s.cur();
    const Kestal6_Params& n = e.native;
    const Kestal6_Config& cfg = e.config;
    const int a = programIndex(n.ActiveProgram);
    const int mux = n.input_mux[a];
    const int preampCode = (mux == 2 || mux == 3) ? n.preamp_gain1[a] : n.preamp_gain0[a];
    const float preamp = kPreampDb[static_cast<std::size_t>(tableIndex(preampCode, 8))];
    const float spacing = kSpacing[static_cast<std::size_t>(tableIndex(cfg.Dir_Spacing, 8))];
    const float tau = internalDelay(mux, spacing);

    std::array<float, kPoints> g{};
    for (int p = 0; p < kPoints; ++p) {
        float m = e.mic[static_cast<std::size_t>(p)];
        // The output of a microphone pair rises with frequency. With mux 4 and a spacing of 0.01
        // both times are about 29 microseconds, which gives about -8.7 dB at 1000 Hz.
        if (mux >= 4 && mux <= 6) m += db(6.283f * gridFrequency(p) * (spacing / 342.0f + tau));
        g[static_cast<std::size_t>(p)] = lin(m - 74.0f + inputLevel) * 1e6f * lin(preamp);
    }

    std::array<float, kBands> bandGain{};
    for (int c = 0; c < kChannels; ++c) {
        float sum = 0;
        const int first = kChannelStart[static_cast<std::size_t>(c)];
        const int count = kChannelPoints[static_cast<std::size_t>(c)];
        // Points outside the channel still count with the tiny floor weight, but the divisor
        // further down is the number of points inside it.
        for (int p = 0; p < kPoints; ++p)
            sum +=
                g[static_cast<std::size_t>(p)] * (p >= first && p < first + count ? 1.0f : kFloor);
        const float q = db(sum / static_cast<float>(count) / 159.62773f);
        const float ratio = (n.*RatioFields<Kestal6_Params>::ratio[c])[a];
        // How far the channel level lies above the compression threshold. Threshold code 8 stands
        // for 34 + 16 = 50.
        const float t = q + 30.0f - static_cast<float>(34 + 2 * (n.*NC::tk[c])[a]);
        // Above the threshold the gain falls: 20 dB over with ratio 2 gives -10 dB. Ratio 1 leaves
        // the level alone.
        const float y = t > 0 ? -t * (1.0f - 1.0f / ratio) : 0.0f;
        const int expCode = (n.*NC::expTK[c])[a];
        // Code 0 is a separate case with threshold 20; from code 1 the thresholds rise in steps of
        // 2, starting at 30.
        const float expThreshold = expCode == 0 ? 20.0f : static_cast<float>(28 + 2 * expCode);
        const float ex = q + 30.0f - expThreshold;
        // Below the expansion threshold the shortfall is multiplied by the table value, so 4 dB
        // under with code 1 takes off 6 dB.
        const float x =
            ex < 0 ? ex * kExpansionRatio[static_cast<std::size_t>(tableIndex(n.Exp_Ratio[a], 4))]
                   : 0.0f;
        const float channelGain = -2.0f * static_cast<float>((n.*NativeFields::gain[c])[a]);
        // Channel index c feeds bands 2c and 2c + 1; index 2 sets BEQ5 and BEQ6. Band code 20
        // means 0 dB and each step below it takes off 2 dB.
        for (int k = 2 * c; k <= 2 * c + 1; ++k)
            bandGain[static_cast<std::size_t>(k)] =
                static_cast<float>(2 * (n.*NC::beq[k])[a] - 40) + y + x + channelGain;
    }

    const float v = volumeOffset(cfg, n.VcPosition);
    const auto& w = bandWeights().w;
    for (int p = 0; p < kPoints; ++p) {
        float h = 0;
        // Overlapping bands add up as linear amplitudes, so their dB gains are converted before
        // the sum and back after it.
        for (int k = 0; k < kBands; ++k)
            h += lin(bandGain[static_cast<std::size_t>(k)]) *
                 w[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)];
        // matrix_gain is subtracted, so a higher code makes the output quieter.
        float o = g[static_cast<std::size_t>(p)] *
                  lin(58.0f - static_cast<float>(n.matrix_gain[a]) + v + db(h));
        const int mpo = (n.*NC::mpo[channelOfPoint(p)])[a];
        // Output limit relative to the saturation level: code 0 lies 1 dB above it, code 1 on it,
        // and each further code 2 dB lower.
        const float limit =
            lin(mpo == 0 ? 1.0f : -2.0f * static_cast<float>(mpo - 1)) * e.saturation;
        if (limit < o) o = limit;
        s.response[static_cast<std::size_t>(p)] =
            db(o / 32000.0f) + e.rec[static_cast<std::size_t>(p)] - 21.0f;
    }
}

namespace {

// Band code whose step best covers the deviation of the response from the target.
int bandFor(float deviation, int maxStep = 20) {
    // Bands can only attenuate, so a response at or below the target gives code 20. A deviation of
    // 7 dB is equally far from 6 and 8; the strict comparison keeps the smaller step, giving code
    // 17.
    int best = 0;
    float bestError = std::fabs(-deviation);
    for (int step = 1; step <= maxStep; ++step) {
        const float error = std::fabs(2.0f * static_cast<float>(step) - deviation);
        if (error < bestError) {
            bestError = error;
            best = step;
        }
    }
    return std::clamp(20 - best, 0, 20);
}

// Volume position that takes off about resGain dB, the reverse of volumeOffset for the digital
// modes and analog ranges 2 to 4. Range 3 with 10 dB gives 320 / 20 = 16 positions, and 16 times
// -0.625 is -10 dB. Multiplying before dividing keeps the whole-number result from losing more
// than the last fraction.
int reservePosition(const Kestal6_Config& c, int resGain) {
    if (c.VC_Mode == 1 || c.VC_Mode == 2) return resGain / (c.VC_DigitalStepSize + 1);
    switch (c.VC_AnalogRange) {
        case 0:
        case 1:
            return resGain;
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

// Whole dB of a level built from the caller's target and curves, which may hold any float:
// levels far out of range (and NaN) are pinned so the conversion stays defined.
int wholeDb(float level) {
    return static_cast<int>(std::fmin(std::fmax(level, -1e6f), 1e6f));
}

int averageAt(const Response& r, std::initializer_list<int> points) {
    float sum = 0;
    for (int p : points) sum += r[static_cast<std::size_t>(p)];
    return wholeDb(sum / static_cast<float>(points.size()));
}

}  // namespace

// Writes program 0 while the model evaluates the active program, so ActiveProgram must select
// program 0 for the measurements to follow the changes. On return s.response holds an intermediate
// curve, so the finished fit has to be computed again before it is shown.
void fit_program0(DriverState& s) {
    using NC = CommonFields<Kestal6_Params>;
    EarState& e = s.cur();
    Kestal6_Params& n = e.native;
    Kestal6_Config& cfg = e.config;
    const Kestal6_Target& t = e.target;
    constexpr int p = 0;

    const I2 keptVcEnable = cfg.VC_Enable;
    const I2 keptVcPosition = n.VcPosition;
    // Volume control is switched on for the fit, so that the reserve counts as attenuation. The
    // fitted gain then makes up for it, leaving the user that much room to turn up. If the control
    // was not enabled, position 0 has no effect.
    cfg.VC_Enable = 1;
    const int reserve = reservePosition(cfg, t.ResGain);
    n.VcPosition = static_cast<I2>(keptVcEnable == 1 ? reserve : 0);

    std::array<I2, kChannels> keptExpTK{};
    // Neutral start: flat bands, ratio 1, the lowest expansion threshold and a limit at
    // saturation, so the measured curve shows the instrument and not its old settings.
    for (int k = 0; k < kBands; ++k) (n.*NC::beq[k])[p] = 20;
    for (int c = 0; c < kChannels; ++c) {
        keptExpTK[static_cast<std::size_t>(c)] = (n.*NC::expTK[c])[p];
        (n.*NativeFields::gain[c])[p] = 0;
        (n.*NC::tk[c])[p] = 8;
        (n.*NC::expTK[c])[p] = 0;
        (n.*RatioFields<Kestal6_Params>::ratio[c])[p] = 1.0f;
        (n.*NC::mpo[c])[p] = 1;
    }
    n.matrix_gain[p] = 5;

    compute_frequency_response(s, 90);
    // A copy, because the next computation overwrites s.response.
    const Response r90 = s.response;
    static const std::initializer_list<int> mpoPoints[kChannels] = {
        {5, 11, 17}, {27, 31, 35}, {40, 42, 45}, {47, 49}, {52, 54, 56}, {59, 61, 63}};
    std::array<I2, kChannels> mpo{};
    // The limits are worked out here but stored only at the end, so they cannot flatten the curves
    // measured in between. An average of 120 against a target of 110 gives code 5.
    for (int c = 0; c < kChannels; ++c)
        mpo[static_cast<std::size_t>(c)] =
            static_cast<I2>(std::clamp((averageAt(r90, mpoPoints[c]) - t.MPO) / 2, 1, 11));

    compute_frequency_response(s, 50);
    static constexpr int targetPoints[11] = {0, 4, 16, 23, 28, 35, 40, 47, 52, 59, 64};
    int d = 37;
    for (int i = 2; i <= 7; ++i) {
        const float dev =
            std::fabs(s.response[static_cast<std::size_t>(targetPoints[i])] - (t.sng50[i] + 50.0f));
        d = std::min(d, wholeDb(dev));
    }
    // Takes up the smallest deviation with matrix gain but leaves 4 dB for the bands to shape. A
    // smallest deviation of 12 gives 5 + 12 - 4 = 13.
    int mg = n.matrix_gain[p] + d - 4;
    if (mg < 1) mg = 0;
    if (mg > 47) mg = 47;
    n.matrix_gain[p] = static_cast<I2>(mg);

    auto mean = [](float x, float y) { return (x + y) / 2.0f; };
    // Reduces eleven target points to six channels. Entries 0 and 3 are not used for the ratios.
    const std::array<float, kChannels> g50{mean(t.sng50[1], t.sng50[2]),
                                           mean(t.sng50[4], t.sng50[5]),
                                           t.sng50[6],
                                           t.sng50[7],
                                           t.sng50[8],
                                           mean(t.sng50[9], t.sng50[10])};
    const std::array<float, kChannels> g80{mean(t.sng80[1], t.sng80[2]),
                                           mean(t.sng80[4], t.sng80[5]),
                                           t.sng80[6],
                                           t.sng80[7],
                                           t.sng80[8],
                                           mean(t.sng80[9], t.sng80[10])};
    for (int c = 0; c < kChannels; ++c) {
        const std::size_t ci = static_cast<std::size_t>(c);
        // Input rises by 30 dB between the two targets, and the ratio is that rise over the wanted
        // output rise. Gains of 30 and 15 give 30 / (95 - 80) = 2.
        float ratio = 30.0f / (g80[ci] + 80.0f - (g50[ci] + 50.0f));
        if (s.viewMode == ViewMode::Classic) ratio = classicRatio(classicRatioCode(ratio));
        // fmax/fmin rather than clamp: a target without numbers (NaN) gives no compression.
        (n.*RatioFields<Kestal6_Params>::ratio[c])[p] = std::fmin(std::fmax(ratio, 1.0f), 8.0f);
    }

    // Recomputes the whole curve with the bands set so far. Because bands overlap, the order of
    // the calls below affects the result.
    auto deviation = [&](int point, float target) {
        compute_frequency_response(s, 50);
        return s.response[static_cast<std::size_t>(point)] - (target + 50.0f);
    };
    auto setBand = [&](int band, int code) { (n.*NC::beq[band - 1])[p] = static_cast<I2>(code); };
    const float* a = t.sng50;
    setBand(2, bandFor(deviation(16, a[2])));
    // Band 1 is not measured but follows band 2 one code, or 2 dB, lower, so band 2 has to be set
    // first.
    setBand(1, std::max(0, n.BEQ2_gain[p] - 1));
    setBand(3, bandFor(deviation(28, a[4])));
    setBand(4, bandFor(deviation(35, a[5])));
    setBand(5, bandFor(deviation(40, a[6])));
    setBand(6, bandFor(deviation(44, mean(a[6], a[7]))));
    setBand(7, bandFor(deviation(47, a[7])));
    // With at most 19 steps, this band's code cannot fall below 1.
    setBand(8, bandFor(deviation(50, mean(a[7], a[8])), 19));
    {
        const float d52 = deviation(52, a[8]);
        // Reads the curve left by the call above, so no computation may come between them. The
        // target at point 54 is a quarter of the way from a[8] to a[9].
        const float d54 = s.response[54] - (a[8] + (a[9] - a[8]) / 4.0f + 50.0f);
        setBand(9, bandFor(mean(d52, d54)));
    }
    setBand(10, bandFor(deviation(56, a[8] + (a[9] - a[8]) / 2.0f)));
    setBand(11, bandFor(deviation(59, a[9])));
    setBand(12, bandFor(deviation(63, a[10])));

    const int ceiling = e.autofitCeiling;
    if (ceiling != 0 && n.matrix_gain[p] < ceiling) {
        // Raising matrix_gain to the ceiling lowers the output, and the bands make up for it at 2
        // dB per code. From 13 to 20 the raise is 3, so the bands add 6 dB against 7 dB lost, less
        // where a band is already at 20.
        const int raise = (ceiling - n.matrix_gain[p]) / 2;
        for (int k = 0; k < kBands; ++k)
            (n.*NC::beq[k])[p] = static_cast<I2>(std::clamp((n.*NC::beq[k])[p] + raise, 0, 20));
        n.matrix_gain[p] = static_cast<I2>(ceiling);
    }

    // The volume settings and expansion thresholds were changed only for measuring and go back to
    // the user's values.
    cfg.VC_Enable = keptVcEnable;
    n.VcPosition = keptVcPosition;
    for (int c = 0; c < kChannels; ++c) {
        (n.*NC::expTK[c])[p] = keptExpTK[static_cast<std::size_t>(c)];
        (n.*NC::mpo[c])[p] = mpo[static_cast<std::size_t>(c)];
    }
}

}  // namespace kestal6
