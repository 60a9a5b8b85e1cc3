/*
 * Computes an ear's frequency response from its stored settings, and fits those settings to a
 * target by running that computation repeatedly. The raw words of the active program are first
 * turned into decibels and seconds, then every grid point passes through input gain, four-channel
 * compression, twelve bands, an output limit and the receiver curve. autofit changes the ear in
 * place and reads the results from the curve it is given, so its caller has to keep copies to go
 * back to. The same code supplies the default curves and the reset values an ear starts from.
 */
#include "TovrekModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "drivers/common/FieldRange.h"
#include "drivers/common/ResponseModel.h"

namespace tovrek {

namespace {

// The shared receiver curve sits 10 dB lower than this platform's.
constexpr float kReceiverOffsetDb = 10.0f;
constexpr float kDefaultMic = -53.0f;

// Metres between the microphone ports, picked by Dir_Spacing; dividing by 342, the speed of sound
// in metres per second, gives a delay.
constexpr std::array<double, 8> kSpacing{0.005, 0.006, 0.007, 0.008, 0.009, 0.010, 0.012, 0.014};
// Decibels of output limit per MPO_level step: level 1 is the 0 dB reference that autofit measures
// with, and level 6 gives -10.
constexpr std::array<double, 12> kOutputOffset{3, 0, -2, -4, -6, -8, -10, -12, -14, -16, -18, -20};

// Band shapes over the low points, as (first point, values).
constexpr std::array<double, 12> kShape1{-2, -3, -4, -5, -6, -7, -8, -10, -12, -14, -17, -20};
constexpr std::array<double, 26> kShape2{-13,  -11,   -9, -7, -6, -5, -3.75, -3, -2.25,
                                         -1.5, -0.75, 0,  0,  0,  0,  0,     0,  0,
                                         0,    0,     0,  -2, -4, -6, -10,   -20};
constexpr std::array<double, 13> kShape3{-20, -17, -14, -6, -3, -1.5, 0, 0, 0, 0, -1.5, -6, -20};
constexpr std::array<double, 4> kShape4{-20, -14, -6, 0};

constexpr const auto& kTargetPoint = vt::boxes::kTargetPoints;

// A table index from a word with no lower bound: out-of-range words read as the nearest step.
std::size_t step(I2 value, std::size_t size) {
    // With eight entries, -3 reads as index 0 and 9 as index 7, so a stray word cannot index
    // outside the table.
    return static_cast<std::size_t>(std::clamp<int>(value, 0, static_cast<int>(size) - 1));
}

// One program's settings in physical units, worked out once per response so that the loops over
// the points need no further decoding.
struct Model {
    double d, T, P, G0, V, O;
    std::array<double, 4> K, CR;
    std::array<double, 12> Q;
    int mux;
};

Model prepare_response_model(const EarState& ear) {
    const int p = programIndex(ear.active_program);
    const Tovrek_Params& a = ear.params;
    const Tovrek_Config& c = ear.config;
    Model m{};
    m.mux = a.input_mux[p];
    m.d = kSpacing[step(c.Dir_Spacing, kSpacing.size())];
    // The input choice sets the internal delay as a share of the port delay: the whole, the whole
    // over the square root of 3, or a third. With 0.010 m between the ports the whole is about 29
    // microseconds.
    switch (m.mux) {
        case 4:
        case 10:
            m.T = m.d / 342;
            break;
        case 5:
        case 11:
            m.T = m.d / 342 / std::sqrt(3.0);
            break;
        case 6:
        case 12:
            m.T = m.d / 342 / 3;
            break;
        default:
            m.T = 0;
            break;
    }
    m.P = 3.0 * a.preamp_gain[p] + 18;
    const std::array<I2, 4> thr{a.CA_threshold[p], a.CB_threshold[p], a.CC_threshold[p],
                                a.CD_threshold[p]};
    const std::array<I2, 4> ratio{a.CA_ratio[p], a.CB_ratio[p], a.CC_ratio[p], a.CD_ratio[p]};
    for (std::size_t k = 0; k < 4; ++k) {
        // Thresholds go in 5 dB steps from 40, so word 1 means 45 dB.
        m.K[k] = 5.0 * thr[k] + 40;
        // Word 0 gives 30 / 30 = 1, no compression; word 10 gives 2 and word 15 gives 4. Word 20
        // would divide by zero, and the resulting curve is then subject to the caller's finite
        // check.
        m.CR[k] = 30.0 / ((20 - ratio[k]) * 1.5);
    }
    // The word counts attenuation, so a larger matrix_gain makes the response quieter.
    m.G0 = -a.matrix_gain[p];
    double vcStep = -1.613;
    switch (c.VC_Range) {
        case 1:
            vcStep = -1.29;
            break;
        case 2:
            vcStep = -0.968;
            break;
        case 3:
            vcStep = -0.645;
            break;
        case 4:
            vcStep = -0.3223;
            break;
        default:
            break;
    }
    // The volume control counts only while VC_MAP is 1; position 10 at the default step lowers the
    // gain by 16.13 dB.
    m.V = c.VC_MAP == 1 ? c.VC_pos * vcStep : 0.0;
    const std::array<I2, 12> beq{a.BEQ1_gain[p], a.BEQ2_gain[p],  a.BEQ3_gain[p],  a.BEQ4_gain[p],
                                 a.BEQ5_gain[p], a.BEQ6_gain[p],  a.BEQ7_gain[p],  a.BEQ8_gain[p],
                                 a.BEQ9_gain[p], a.BEQ10_gain[p], a.BEQ11_gain[p], a.BEQ12_gain[p]};
    // Band words are 2 dB steps ending at 0 dB: word 20 is 0 dB and word 0 is -40 dB.
    for (std::size_t b = 0; b < 12; ++b) m.Q[b] = 2.0 * beq[b] - 40;
    m.O = kOutputOffset[step(a.MPO_level[p], kOutputOffset.size())];
    return m;
}

double db(double x) {
    // Zero gives minus infinity and a negative value gives NaN; neither is caught here, so callers
    // test the finished curve.
    return 20.0 * std::log10(x);
}
double amp(double dB) {
    return std::pow(10.0, dB / 20.0);
}

// Combined band gain at point i from the band gains B[0..11].
double combined_gain(int i, const std::array<double, 12>& B) {
    // Low bands overlap, so their amplitudes are added before going back to decibels. At point 10
    // with both gains 0, the shapes give -17 and -0.75 dB, or 0.141 + 0.917 = 1.058, about 0.5 dB.
    // The conditions also keep every shape index inside its table.
    if (i <= 32) {
        double sum = 0;
        if (i <= 11) sum += amp(B[0] + kShape1[static_cast<std::size_t>(i)]);
        if (i <= 25) sum += amp(B[1] + kShape2[static_cast<std::size_t>(i)]);
        if (i >= 20) sum += amp(B[2] + kShape3[static_cast<std::size_t>(i - 20)]);
        if (i >= 29) sum += amp(B[3] + kShape4[static_cast<std::size_t>(i - 29)]);
        return db(sum);
    }
    auto mid = [&](int a, int b) {
        return (B[static_cast<std::size_t>(a)] + B[static_cast<std::size_t>(b)]) / 2;
    };
    // Higher points belong to a single band, with the mean of two neighbours at the crossover
    // points 38, 42, 45 and 48.
    if (i <= 37) return B[3];
    if (i == 38) return mid(3, 4);
    if (i <= 41) return B[4];
    if (i == 42) return mid(4, 5);
    if (i <= 44) return B[5];
    if (i == 45) return mid(5, 6);
    if (i <= 47) return B[6];
    if (i == 48) return mid(6, 7);
    if (i <= 51) return B[7];
    if (i <= 55) return B[8];
    if (i <= 58) return B[9];
    if (i <= 61) return B[10];
    return B[11];
}

// Band window of channel k at point i.
double window(std::size_t k, int i) {
    static constexpr std::array<int, 4> first{0, 24, 39, 52};
    static constexpr std::array<int, 4> last{23, 38, 51, 64};
    // Points outside the channel still count by a millionth, 120 dB down, so a channel with little
    // signal of its own does not start from an exact zero.
    return i >= first[k] && i <= last[k] ? 1.0 : 0.000001;
}

}  // namespace

double grid_frequency(int i) {
    return vt::boxes::grid_frequency(i);
}

void compute_frequency_response(const EarState& ear, I2 level, Curve& fr) {
    const Model m = prepare_response_model(ear);
    std::array<double, kResponsePoints> v{};
    std::array<double, 4> S{};
    // The number of points in each channel's window, which turns the sums into averages: points 0
    // to 23 are 24, and 24 to 38 are 15.
    static constexpr std::array<double, 4> divisor{24, 15, 13, 13};
    for (int i = 0; i < kResponsePoints; ++i) {
        double mic = ear.mic[static_cast<std::size_t>(i)];
        // 6.283 is two pi: the directional inputs gain a response that rises with frequency and
        // with the combined port and internal delay.
        if (m.mux >= 4 && m.mux <= 6) mic += db(6.283 * grid_frequency(i) * (m.d / 342 + m.T));
        const double vi = amp(mic - 74 + level) * 1000000.0 * amp(m.P);
        v[static_cast<std::size_t>(i)] = vi;
        for (std::size_t k = 0; k < 4; ++k) S[k] += vi * window(k, i) / divisor[k];
    }
    std::array<double, 4> C{};
    for (std::size_t k = 0; k < 4; ++k) {
        // The channel's level above its threshold, in decibels; it needs the full sum over the
        // points, which is why the bands wait for a second loop.
        const double E = db(S[k] / 504.75174) + (32 - m.K[k]);
        // Above the threshold the gain drops by the share the ratio takes away: 10 dB over at
        // ratio 2 gives -5 dB. At or below it nothing changes.
        C[k] = E > 0 ? -E * (1 - 1 / m.CR[k]) : 0;
    }
    std::array<double, 12> B{};
    // Channel 0 steers bands 0 and 1, channel 1 bands 2 and 3, channel 2 bands 4 to 7 and channel
    // 3 bands 8 to 11.
    B[0] = m.Q[0] - 12 + C[0];
    B[1] = m.Q[1] + C[0];
    B[2] = m.Q[2] + C[1];
    B[3] = m.Q[3] + C[1];
    for (std::size_t b = 4; b < 8; ++b) B[b] = m.Q[b] + C[2];
    for (std::size_t b = 8; b < 12; ++b) B[b] = m.Q[b] + C[3];

    const double limit = 1767766.0 * amp(m.O);
    std::array<double, kResponsePoints> out{};
    for (int i = 0; i < kResponsePoints; ++i) {
        const auto u = static_cast<std::size_t>(i);
        // Limiting is applied to the amplitude at the single point, before the receiver curve is
        // added, so the final curve may still vary where the limit holds.
        const double a = std::min(v[u] * amp(58 + m.G0 + m.V + combined_gain(i, B)), limit);
        out[u] = db(a / 32000.0) + ear.rec[u] - 21;
    }
    // Smooths in place from low to high, so out[i - 1] is already smoothed when it is used;
    // changing the direction would change the curve. The weights add up to 3, which leaves a flat
    // curve flat, and the two end points stay as computed.
    for (std::size_t i = 1; i < kResponsePoints - 1; ++i) {
        out[i] = (1.0561 * out[i - 1] + out[i] + 0.9439 * out[i + 1]) / 3;
    }
    std::transform(out.begin(), out.end(), fr.begin(),
                   [](double x) { return static_cast<float>(x); });
}

I2 tenths(float value) {
    // Cut toward zero, not rounded: 12.37 becomes 123 and -0.59 becomes -5. The clamp and the NaN
    // test matter because converting a value outside the integer's range is undefined.
    const double t = std::trunc(static_cast<double>(value) * 10.0);
    if (std::isnan(t)) return 0;
    return static_cast<I2>(
        std::clamp<double>(t, std::numeric_limits<I2>::min(), std::numeric_limits<I2>::max()));
}

bool autofit(EarState& ear, Curve& fr) {
    Tovrek_Params& a = ear.params;
    Tovrek_Config& c = ear.config;
    const Tovrek_Target& t = ear.target;
    auto T50 = [&](int n) { return static_cast<double>(t.sng50[n]); };
    auto T80 = [&](int n) { return static_cast<double>(t.sng80[n]); };
    auto FR = [&](int point) { return static_cast<double>(fr[static_cast<std::size_t>(point)]); };
    // Once a run gives a value that is not finite this stays false, so one bad response anywhere
    // fails the whole fit.
    bool finite = true;
    auto run = [&](I2 level) {
        compute_frequency_response(ear, level, fr);
        finite = finite && vt::boxes::all_finite(fr);
    };

    // Fitting works on program 0 alone, and it remains the active program afterwards.
    ear.active_program = 0;
    const I2 savedMap = c.VC_MAP;
    const I2 savedPos = c.VC_pos;
    c.VC_MAP = 1;
    // Volume is turned down by the reserve gain during the fit, at 1.5 dB per position: a reserve
    // of 10 gives position 6. An ear without a mapped volume control is fitted at position 0.
    c.VC_pos = savedMap != 0 ? static_cast<I2>(std::trunc(t.ResGain / 1.5)) : 0;

    a.Noise_Reduction[0] = 0;
    a.MPO_level[0] = 1;
    // Word 0 is a ratio of 1, so the 50 dB runs below see no compression.
    for (std::size_t k = 0; k < 4; ++k) {
        (a.*kRatioFields[k])[0] = 0;
        (a.*kThresholdFields[k])[0] = 1;
    }
    for (auto band : kBandFields) (a.*band)[0] = 20;
    a.matrix_gain[0] = 0;

    // Overall attenuation: the smallest excess over the target at 50 dB, plus a margin.
    run(50);
    // The starting value caps the attenuation at 37 + 4 = 41. A smallest excess of 12.7 is cut to
    // 12 and gives a matrix_gain of 16.
    double gmin = 37;
    for (int n = 1; n <= 8; ++n) {
        const double g = FR(kTargetPoint[static_cast<std::size_t>(n)]) - (T50(n) + 50);
        if (g < gmin) gmin = std::trunc(g);
    }
    a.matrix_gain[0] = static_cast<I2>(std::clamp<double>(std::trunc(gmin + 4), 0, 47));

    // Band gains from one 50 dB response.
    run(50);
    // How far each band lies above its target output, which is the target gain plus the 50 dB
    // input. Where no target index fits the band's point, neighbouring targets are interpolated.
    const std::array<double, 12> excess{
        FR(4) - (T50(1) + 50),
        FR(16) - (T50(2) + 50),
        FR(28) - (T50(4) + 50),
        FR(35) - (T50(5) + 50),
        FR(40) - (T50(6) + 50),
        FR(44) - ((T50(6) + T50(7)) / 2 + 50),
        FR(47) - (T50(7) + 50),
        FR(50) - ((T50(7) + T50(8)) / 2 + 50),
        ((FR(52) - (T50(8) + 50)) + (FR(54) - (T50(8) + (T50(9) - T50(8)) / 4 + 50))) / 2,
        FR(57) - (T50(8) + (T50(9) - T50(8)) / 2 + 50),
        FR(60) - (T50(9) + 50),
        FR(63) - (T50(10) + 50),
    };
    // Bands can only be lowered from 0 dB, in 2 dB steps. An excess of 7.3 is best met by idx 4,
    // so word 16, or -8 dB; a negative excess keeps word 20.
    for (std::size_t b = 0; b < 12; ++b) {
        double best = 100;
        int bestIndex = 0;
        for (int idx = 0; idx <= 20; ++idx) {
            // The cut to whole decibels makes near misses equal, and the strict comparison below
            // then keeps the smaller reduction.
            const double d = std::fabs(std::trunc(2.0 * idx - excess[b]));
            if (d < best) {
                best = d;
                bestIndex = idx;
            }
        }
        (a.*kBandFields[b])[0] = static_cast<I2>(std::clamp(20 - bestIndex, 0, 20));
    }

    // Compression ratios, channel by channel, each search seeing the ratios already chosen.
    using ErrorPoints =
        std::array<std::pair<int, int>, 2>;  // (point, target index); point -1 unused
    const std::array<ErrorPoints, 4> errorPoints{
        {{{{16, 2}, {-1, 0}}}, {{{28, 4}, {35, 5}}}, {{{40, 6}, {47, 7}}}, {{{52, 8}, {59, 9}}}}};
    for (std::size_t k = 0; k < 4; ++k) {
        // The trial writes through this pointer into the ear itself, since the model reads the
        // ratio from there; after the search the best value has to be put back over the last one
        // tried.
        I2* ratio = &(a.*kRatioFields[k])[0];
        auto error = [&](I2 r) {
            *ratio = r;
            run(80);
            double e = 0;
            for (auto [point, n] : errorPoints[k]) {
                if (point < 0) continue;
                const double diff = FR(point) - (T80(n) + 80);
                e += diff * diff;
            }
            return e;
        };
        I2 bestRatio = 0;
        // Ratio word 0 is the yardstick, and a higher word must be strictly better to replace it,
        // so ties go to less compression.
        double bestError = error(0);
        for (I2 r = 1; r <= 15; ++r) {
            const double e = error(r);
            if (e < bestError) {
                bestError = e;
                bestRatio = r;
            }
        }
        *ratio = bestRatio;
    }

    // Restored before the last run, so the output limit is judged at the ear's own volume setting
    // and not at the reserve position.
    c.VC_MAP = savedMap;
    c.VC_pos = savedPos;

    run(90);
    if (!finite) return false;  // no level to take the output limit from
    // Far beyond any step the result is the same; the bound keeps the conversion defined.
    const int level =
        static_cast<int>(std::trunc(std::clamp((FR(28) + FR(36) + FR(44)) / 3, -1e5, 1e5)));
    // Every 2 dB above the target limit is one step past level 1. A level of 110 against an MPO of
    // 100 gives 10 / 2 + 1 = 6, which the offset table turns into -10 dB.
    a.MPO_level[0] = static_cast<I2>(std::clamp((level - t.MPO) / 2 + 1, 0, 11));
    return true;
}

void set_default_mic_response(EarState& ear) {
    ear.mic.fill(kDefaultMic);
}
void set_default_rec_response(EarState& ear) {
    ear.rec = vt::boxes::default_rec_response(kReceiverOffsetDb);
}

DriverState::DriverState() {
    // Both ears can compute a response before either was ever initialised.
    for (auto& e : ears) {
        set_default_rec_response(e);
        set_default_mic_response(e);
    }
}

// Makes an ear's settings new but leaves active_program, aid_state and the guard alone. Curves the
// caller supplied are replaced by the defaults, so they must be set again afterwards.
void reset_driver_data(EarState& ear) {
    for (const ParamField& f : kParamFields) {
        for (int p = 0; p < 4; ++p) (ear.params.*f.field)[p] = f.reset;
    }
    ear.config = Tovrek_Config{};
    // Stands in until factory words are known; it has to come before the restore below, which
    // would otherwise be overwritten.
    ear.config.reserved1 = 7;
    // The instrument's own factory words survive the reset; the next load writes them back.
    if (ear.factory_known) ear.factory.into(ear.config);
    ear.Platform_ID = kPlatformId;
    set_default_rec_response(ear);
    set_default_mic_response(ear);
}

}  // namespace tovrek
