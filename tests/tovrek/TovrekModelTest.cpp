// The response model and the fit, against properties the model's definition fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TovrekModel.h"

using namespace tovrek;

namespace {

// Checks the response model and the fit through properties of their results instead of stored
// curves. The model tests change one or a few words of a freshly reset ear, compute the curve at
// one or two input levels and compare points of the curves. The fit tests put a target into the
// ear, run autofit and look at the settings it leaves in index 0 of each parameter. Since both the
// model and the fit work on the ear they are given, each test starts from its own reset ear, and a
// curve needed as a baseline is taken before the next word changes.
EarState resetEar() {
    EarState e;
    reset_driver_data(e);
    return e;
}

Curve response(const EarState& e, I2 level) {
    Curve fr{};
    compute_frequency_response(e, level, fr);
    return fr;
}

TEST(TovrekModel, FlatBandsWithoutCompressionGiveAFlatStair) {
    EarState e = resetEar();
    e.mic.fill(-53);
    e.rec.fill(100);
    // The band fields are reached through member pointers, so each band gets the same gain and
    // only the smoothing can bend the curve.
    for (auto band : kBandFields) (e.params.*band)[0] = 20;
    const Curve fr = response(e, 40);
    // The smoothing carries the mixed low bands a few points up; from point 40 on it is flat.
    for (int i = 40; i <= 63; ++i) EXPECT_NEAR(fr[static_cast<std::size_t>(i)], fr[40], 1e-3) << i;
}

TEST(TovrekModel, RatioCodesSetTheSlopeAboveTheThresholdOnly) {
    EarState e = resetEar();
    for (auto thr : kThresholdFields) (e.params.*thr)[0] = 0;
    // Output growth at point 57 between two input levels under one ratio code. The lambda writes
    // into e, so the code it was last given stays set after it returns.
    auto slope = [&](I2 code, I2 low, I2 high) {
        for (auto ratio : kRatioFields) (e.params.*ratio)[0] = code;
        e.params.MPO_level[0] = 0;
        return response(e, high)[57] - response(e, low)[57];
    };
    EXPECT_NEAR(slope(0, 60, 70), 10.0, 1e-3) << "code 0 is ratio 1";
    // Ten more at the input gives 10 / 4 = 2.5 more at the output.
    EXPECT_NEAR(slope(15, 60, 70), 2.5, 1e-3) << "code 15 is ratio 4";
    // Far below every threshold the ratio changes nothing.
    for (auto thr : kThresholdFields) (e.params.*thr)[0] = 6;
    // The slope checks left code 15 in the ratios, so they go back to 0 before the linear baseline
    // is taken.
    for (auto ratio : kRatioFields) (e.params.*ratio)[0] = 0;
    const Curve linear = response(e, 0);
    for (auto ratio : kRatioFields) (e.params.*ratio)[0] = 15;
    EXPECT_NEAR(response(e, 0)[30], linear[30], 1e-4);
}

TEST(TovrekModel, VolumeControlCountsOnlyWhenMapped) {
    EarState e = resetEar();
    const Curve off = response(e, 50);
    // Only the position changes here while the mapping stays as reset, so the curve must not move.
    e.config.VC_pos = 10;
    EXPECT_NEAR(response(e, 50)[30], off[30], 1e-4);
    e.config.VC_MAP = 1;
    e.config.VC_Range = 1;
    EXPECT_LT(response(e, 50)[30], off[30] - 5);
}

TEST(TovrekModel, WordsWithoutALowerBoundReadAsTheFirstStep) {
    EarState e = resetEar();
    // The spacing acts only in a directional mode, so without this the comparisons below would not
    // exercise it.
    e.params.input_mux[0] = 4;
    e.config.Dir_Spacing = 5;
    const Curve base = response(e, 60);
    e.config.Dir_Spacing = -3;
    e.params.MPO_level[0] = -1;
    const Curve negative = response(e, 60);
    e.config.Dir_Spacing = 0;
    e.params.MPO_level[0] = 0;
    const Curve first = response(e, 60);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Two equal infinities would pass the comparison below, so finiteness is checked
        // separately.
        EXPECT_TRUE(std::isfinite(negative[i]));
        EXPECT_FLOAT_EQ(negative[i], first[i]);
    }
    EXPECT_NE(base[0], first[0]) << "the spacing does change a directional response";
}

TEST(TovrekModel, OnlyTheThreeDirectionalModesRollOffTheLowEnd) {
    EarState e = resetEar();
    e.config.Dir_Spacing = 7;
    const Curve omni = response(e, 60);
    // The spacing of 7 stays set, so the mode alone decides whether it has an effect.
    e.params.input_mux[0] = 10;  // a delay, but no directional term
    EXPECT_FLOAT_EQ(response(e, 60)[0], omni[0]);
    e.params.input_mux[0] = 4;
    EXPECT_LT(response(e, 60)[0], omni[0] - 10);
}

TEST(TovrekModel, TenthsTruncateTowardZeroAndSaturate) {
    // -12.37 is -123.7 tenths; rounding down would give -124, cutting toward zero gives -123.
    EXPECT_EQ(tenths(-12.37f), -123);
    EXPECT_EQ(tenths(12.39f), 123);
    EXPECT_EQ(tenths(1e9f), 32767);
    EXPECT_EQ(tenths(-1e9f), -32768);
    // Converting NaN to an integer is undefined in C++, so the function must settle on a value
    // itself.
    EXPECT_EQ(tenths(std::nanf("")), 0);
}

TEST(TovrekModel, BothEarsHoldTheDefaultCurvesFromTheStart) {
    DriverState s;
    for (const EarState& e : s.ears) {
        EXPECT_FLOAT_EQ(e.mic[10], -53.0f);
        EXPECT_FLOAT_EQ(e.rec[0], 106.2f);
        EXPECT_FLOAT_EQ(e.rec[64], 66.7f);
    }
}

// Builds a sloping target: target(25, 15, ...) asks for 25 to 35 at the lower level and 15 to 20
// at the upper one.
Tovrek_Target target(float gain50, float gain80, I2 mpo, I2 reserve = 0) {
    Tovrek_Target t{};
    for (int n = 0; n < 11; ++n) {
        t.sng50[n] = gain50 + static_cast<float>(n);
        t.sng80[n] = gain80 + static_cast<float>(n) / 2;
    }
    t.MPO = mpo;
    t.ResGain = reserve;
    return t;
}

TEST(TovrekAutofit, LeavesConfigAndProgramsOneToFourAlone) {
    EarState e = resetEar();
    e.params.BEQ3_gain[4] = 2;
    e.config.VC_MAP = 1;
    e.config.VC_pos = 9;
    e.active_program = 3;
    const Tovrek_Params before = e.params;
    const Tovrek_Config config = e.config;
    e.target = target(25, 15, 110, 6);
    Curve fr{};
    autofit(e, fr);
    EXPECT_EQ(e.active_program, 0);
    EXPECT_EQ(std::memcmp(&e.config, &config, sizeof config), 0);
    for (const ParamField& f : kParamFields) {
        // Starts at 1 because the fit writes its result into program 0.
        for (int p = 1; p < kPrograms; ++p)
            EXPECT_EQ((e.params.*f.field)[p], (before.*f.field)[p]) << f.name << p;
    }
    EXPECT_EQ(e.params.input_mux[0], before.input_mux[0]);
    EXPECT_EQ(e.params.time_const[0], before.time_const[0]);
}

TEST(TovrekAutofit, OutputLimitFollowsTheTargetMpo) {
    EarState e = resetEar();
    e.target = target(25, 15, 0);
    Curve fr{};
    autofit(e, fr);
    // The output level the limit is measured against: the mean of three curve points, cut to a
    // whole number. Each case then places the MPO at a chosen distance from it; with a level of
    // 100, offset 10 means an MPO of 90.
    const int level = static_cast<int>(std::trunc((fr[28] + fr[36] + fr[44]) / 3));
    struct Case {
        int offset;  // a - MPO
        I2 mpoLevel;
    };
    for (const Case& k : {Case{-1, 1}, Case{-2, 0}, Case{-5, 0}, Case{10, 6}}) {
        EarState again = resetEar();
        again.target = target(25, 15, static_cast<I2>(level - k.offset));
        autofit(again, fr);
        EXPECT_EQ(again.params.MPO_level[0], k.mpoLevel) << k.offset;
    }
}

TEST(TovrekAutofit, AnUnreachableTargetLeavesNoAttenuation) {
    EarState e = resetEar();
    e.target = target(90, 80, 130);
    Curve fr{};
    autofit(e, fr);
    EXPECT_EQ(e.params.matrix_gain[0], 0);
}

// Over a sweep of audiograms the fit stays in range and lands nearer the target at 50 dB than
// the start values do.
TEST(TovrekAutofit, SweepOfTargetsGivesSaneFits) {
    // Nine gains times three tilts make 27 targets. They include negative gains: gain 0 with tilt
    // -1.5 ends at -15.
    for (float gain = 0; gain <= 40; gain += 5) {
        for (float tilt : {-1.5f, 0.0f, 2.0f}) {
            EarState e = resetEar();
            Tovrek_Target t{};
            for (int n = 0; n < 11; ++n) {
                t.sng50[n] = gain + tilt * static_cast<float>(n);
                t.sng80[n] = t.sng50[n] * 0.6f;
            }
            t.MPO = 115;
            e.target = t;
            auto error = [&](const EarState& ear) {
                const Curve fr = response(ear, 50);
                double sum = 0;
                for (int n : {2, 4, 6, 8}) {
                    static constexpr int kPoint[11] = {0, 4, 16, 23, 28, 35, 40, 47, 52, 59, 64};
                    // Target entries 2, 4, 6 and 8 belong to curve points 16, 28, 40 and 52. The
                    // curve is an output level and the target a gain, so the input level of 50 is
                    // added.
                    sum += std::fabs(fr[static_cast<std::size_t>(kPoint[n])] - (t.sng50[n] + 50));
                }
                return sum;
            };
            // Taken before autofit, which overwrites the start values in e.
            const double before = error(e);
            Curve fr{};
            autofit(e, fr);
            for (const ParamField& f : kParamFields) {
                EXPECT_GE((e.params.*f.field)[0], 0) << f.name;
                EXPECT_LE((e.params.*f.field)[0], f.max) << f.name;
            }
            EXPECT_LE(error(e), before + 1e-6) << gain << " " << tilt;
        }
    }
}

}  // namespace
