/*
 * Exercises the fitting and frequency-response side of the Kestal6 driver with no instrument
 * attached. The fixture selects interface type 2, for which ChipBox answers an exchange with its
 * no-programmer code, so the results come from the driver's own state. Tests set parameters, a
 * receiver curve or a target, run AutoFit or Get_FR_array, then read the outcome through the
 * classic view or the native parameters. The view read last matters to a fit, so some tests read a
 * view only to select it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "Kestal6Checks.h"
#include "Kestal6Driver.h"
#include "Kestal6Fields.h"
#include "Kestal6Model.h"
#include "Kestal6TestSupport.h"

using namespace kestal6;

namespace {

class Kestal6Fitting : public ::testing::Test {
protected:
    // ASSERT is used so that a failed step ends the set-up here, and the test body never runs on a
    // driver without parameters.
    void SetUp() override {
        ASSERT_EQ(driver.Set_interface_type(2), 0);
        ASSERT_EQ(driver.InitializeDriver(), 0);
        ASSERT_EQ(driver.ReadParams(), 0);  // builds the views from the defaults
    }
    std::array<float, 65> response(I2 level) {
        // Starts from zeros and only records a failure, so a refused call still returns a defined
        // array to the test.
        std::array<float, 65> r{};
        EXPECT_EQ(driver.Get_FR_array(level, r.data()), 0);
        return r;
    }
    static Kestal6_Target flat(float gain50, float gain80, I2 mpo = 110) {
        // Value-initialised, so fields not set here, such as ResGain, are zero.
        Kestal6_Target t{};
        for (int i = 0; i < 11; ++i) {
            t.sng50[i] = gain50;
            t.sng80[i] = gain80;
        }
        t.MPO = mpo;
        return t;
    }
    // Reading the classic view also selects it for the next fit, which is why the sweep below
    // calls this and drops the result.
    Kestal6_ParamsClassic classic() {
        Kestal6_ParamsClassic v{};
        driver.Get_paramsClassic(1, v);
        return v;
    }

    // Must stay declared before the driver: members are built in this order, and the driver is
    // constructed on a reference to the box.
    test::ChipBox box;
    Kestal6Driver driver{box};
};

TEST_F(Kestal6Fitting, GridIsTwelfthOctavesFrom198Hz) {
    // Point p lies at 198.425 * 2^(p/12) Hz, so point 12 is one octave up and point 64 is about
    // 8000 Hz. Points 23 and 24 straddle the first channel edge.
    EXPECT_NEAR(gridFrequency(0), 198.425f, 1e-3);
    EXPECT_NEAR(gridFrequency(12), 396.85f, 1e-2);
    EXPECT_NEAR(gridFrequency(64), 198.425f * std::pow(2.0f, 64.0f / 12.0f), 0.5);
    EXPECT_EQ(channelOfPoint(23), 0);
    EXPECT_EQ(channelOfPoint(24), 1);
    EXPECT_EQ(channelOfPoint(50), 3);
    EXPECT_EQ(channelOfPoint(64), 5);
}

TEST_F(Kestal6Fitting, ResponseRisesWithGainAndStopsAtTheOutputLimit) {
    const auto quiet = response(50);
    for (float v : quiet) ASSERT_TRUE(std::isfinite(v));
    const auto loud = response(90);
    EXPECT_GT(loud[30], quiet[30]);

    Kestal6_ParamsClassic v = classic();
    // A lower code means more gain: the 10 dB rise expected below, at one dB a step, puts the
    // default code at 15.
    v.matrix_gain[0] = 5;  // much more gain
    ASSERT_EQ(driver.Set_paramsClassic(1, v), 0);
    const auto louder = response(50);
    EXPECT_NEAR(louder[30] - quiet[30], 10.0f, 0.01f) << "each matrix step is one dB";

    v.C3_MPO[0] = 11;  // 20 dB below the saturation level
    driver.Set_paramsClassic(1, v);
    const auto limited = response(90);
    // The factor 10^-1 is the 20 dB drop; the whole expression comes to about 8.8 dB, to which the
    // receiver curve is added relative to 21.
    const auto limit = 20.0f * std::log10(std::pow(10.0f, -1.0f) * 883883.0f / 32000.0f);
    for (int p = 38; p <= 45; ++p)
        EXPECT_LE(limited[static_cast<std::size_t>(p)],
                  limit + driver.state().cur().rec[static_cast<std::size_t>(p)] - 21.0f + 1e-3f);
}

TEST_F(Kestal6Fitting, ResponseArrayIsDriverWide) {
    // Only side 1 gets this curve, so the two sides must answer differently at the same level. The
    // driver keeps one response array, which holds the side computed last.
    std::array<float, 65> rec{};
    rec.fill(50.0f);
    driver.Set_RL_channel(1);
    driver.Set_rec_response(rec.data());
    driver.Set_RL_channel(0);
    const auto left = response(60);
    driver.Set_RL_channel(1);
    const auto right = response(60);
    EXPECT_NE(left[40], right[40]);
    EXPECT_EQ(driver.state().response[40], right[40]);
    EXPECT_EQ(driver.SetRec_Saturation(-1.0f), 3);
}

TEST_F(Kestal6Fitting, FlatTargetGivesNoCompression) {
    // Equal gains at both levels mean output rises as fast as input: ratio 1, which is classic
    // code 0.
    ASSERT_EQ(driver.AutoFit(flat(20, 20)), 0);
    const auto v = classic();
    for (auto ratio : ClassicFields::ratio) EXPECT_EQ((v.*ratio)[0], 0);
    Kestal6_Params& n = driver.state().cur().native;
    EXPECT_FLOAT_EQ(n.C1_Ratio[0], 1.0f);
    for (auto tk : CommonFields<Kestal6_ParamsClassic>::tk) EXPECT_EQ((v.*tk)[0], 8);
}

TEST_F(Kestal6Fitting, CompressionTargetSetsTheRatioFromTheGainDifference) {
    // Output rises by 30 - 15 = 15 dB for 30 dB of input, and 30 / 15 = 2 is classic code 10.
    ASSERT_EQ(driver.AutoFit(flat(30, 15)), 0);  // 15 dB less gain over 30 dB: ratio 2
    const auto v = classic();
    for (auto ratio : ClassicFields::ratio) EXPECT_EQ((v.*ratio)[0], 10);
}

TEST_F(Kestal6Fitting, TargetThatFlattensCompletelyGetsTheLargestClassicRatio) {
    // The ratio would be 30 / 0, without bound. The classic table ends at code 15, which stands
    // for 4.0, and the native ratio holds that same value.
    ASSERT_EQ(driver.AutoFit(flat(40, 10)), 0);  // 30 dB more input, no more output
    const auto v = classic();
    for (auto ratio : ClassicFields::ratio) EXPECT_EQ((v.*ratio)[0], 15);
    EXPECT_FLOAT_EQ(driver.state().cur().native.C1_Ratio[0], 4.0f);
}

TEST_F(Kestal6Fitting, AbsurdTargetsAndCurvesStillGiveSettingsInRange) {
    using F = CommonFields<Kestal6_ParamsClassic>;
    // The gains and limits go to extremes on purpose; the receiver curve below gets the same
    // treatment, so both inputs of the fit are bad at once.
    Kestal6_Target huge = flat(1e30f, -1e30f, 32767);
    huge.ResGain = 32767;
    Kestal6_Target nan = flat(NAN, NAN, -32768);
    for (const auto& [name, target, rec] :
         {std::tuple{"huge", huge, 1e30f}, std::tuple{"nan", nan, NAN}}) {
        for (const bool highLowMode : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << name << (highLowMode ? " in the high/low view" : ""));
            std::array<float, 65> curve{};
            curve.fill(rec);
            ASSERT_EQ(driver.Set_rec_response(curve.data()), 0);
            // Selects the high/low view before the fit. The classic() call further down selects
            // the classic view again, so the next pass with false starts from it.
            if (highLowMode) {
                Kestal6_ParamsHighLowGain hl{};
                driver.Get_paramsHighLowGain(1, hl);
            }
            ASSERT_EQ(driver.AutoFit(target), 0);
            ASSERT_EQ(driver.LoadParams(), 0);
            const auto v = classic();
            EXPECT_GE(v.matrix_gain[0], 0);
            EXPECT_LE(v.matrix_gain[0], 47);
            for (int c = 0; c < 6; ++c) {
                EXPECT_GE((v.*F::mpo[c])[0], 1);
                EXPECT_LE((v.*F::mpo[c])[0], 11);
            }
            for (auto r : RatioFields<Kestal6_Params>::ratio) {
                // A NaN that got through would fail here too, since comparisons with NaN are
                // false.
                EXPECT_GE((driver.state().cur().native.*r)[0], 1.0f);
                EXPECT_LE((driver.state().cur().native.*r)[0], 8.0f);
            }
        }
    }
}

TEST_F(Kestal6Fitting, MatrixGainCeilingMovesGainIntoTheBands) {
    const Kestal6_Target target = flat(35, 35);
    ASSERT_EQ(driver.AutoFit(target), 0);
    const auto free = classic();
    // Leaves room for the 10 added below: 37 + 10 = 47 is the highest code, and 48 is refused with
    // code 3.
    ASSERT_LE(free.matrix_gain[0], 37);
    const I2 ceiling = static_cast<I2>(free.matrix_gain[0] + 10);
    ASSERT_EQ(driver.Set_Autofit_Matrix_gain_ceiling(ceiling), 0);
    ASSERT_EQ(driver.AutoFit(target), 0);
    const auto capped = classic();
    EXPECT_EQ(capped.matrix_gain[0], ceiling);
    using F = CommonFields<Kestal6_ParamsClassic>;
    // Ten matrix codes higher is 10 dB less gain, made up by five band steps of 2 dB. A band that
    // would pass 20 stops there, so 17 becomes 20 and not 22.
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ((capped.*F::beq[k])[0], std::min(20, (free.*F::beq[k])[0] + 5)) << k;
    EXPECT_EQ(driver.Set_Autofit_Matrix_gain_ceiling(48), 3);
}

TEST_F(Kestal6Fitting, AutofitKeepsVolumeAndExpansionAndSetsOutputLimits) {
    Kestal6_ParamsClassic v = classic();
    // These values are put in before the fit, so the checks show whether AutoFit carried them over
    // or replaced them.
    v.C2_ExpTK[0] = 3;
    v.C2_TK[0] = 10;
    v.VcPosition = 4;
    ASSERT_EQ(driver.Set_paramsClassic(1, v), 0);
    ASSERT_EQ(driver.AutoFit(flat(25, 20, 100)), 0);
    const auto fitted = classic();
    EXPECT_EQ(fitted.C2_ExpTK[0], 3);
    EXPECT_EQ(fitted.VcPosition, 4);
    EXPECT_EQ(driver.state().cur().config.VC_Enable, 0);
    for (auto mpo : CommonFields<Kestal6_ParamsClassic>::mpo) {
        EXPECT_GE((fitted.*mpo)[0], 1);
        EXPECT_LE((fitted.*mpo)[0], 11);
    }
}

// A sweep of audiogram-like targets: every fit stays within the parameter ranges.
TEST_F(Kestal6Fitting, SweepOfTargetsGivesSaneSettings) {
    using F = CommonFields<Kestal6_ParamsClassic>;
    for (int loss = 0; loss <= 80; loss += 10) {
        for (int slope = -2; slope <= 4; ++slope) {
            Kestal6_Target t{};
            for (int i = 0; i < 11; ++i) {
                // Gain cannot go below zero. With loss 80, slope 4 and i = 10 it is 36 + 40 = 76
                // dB, and the 80 dB gain is 30.4 dB lower, so the target even asks output to fall
                // as input rises.
                const float g = std::max(
                    0.0f, 0.45f * static_cast<float>(loss) + static_cast<float>(slope * i));
                t.sng50[i] = g;
                t.sng80[i] = g * 0.6f;
            }
            t.MPO = static_cast<I2>(95 + loss / 2);
            for (const bool classicMode : {true, false}) {
                SCOPED_TRACE(testing::Message() << "loss " << loss << " slope " << slope
                                                << " classic " << classicMode);
                if (!classicMode) {
                    Kestal6_ParamsHighLowGain hl{};
                    driver.Get_paramsHighLowGain(1, hl);
                } else {
                    classic();
                }
                ASSERT_EQ(driver.AutoFit(t), 0);
                Kestal6_ParamsClassic v{};
                driver.Get_paramsClassic(1, v);
                // Only the effect of the read on the driver is wanted; the temporary lives until
                // the call has returned.
                driver.Get_paramsHighLowGain(1, *std::make_unique<Kestal6_ParamsHighLowGain>());
                // The check gets its own copy, so the comparisons below see the values as the
                // driver gave them.
                Kestal6_ParamsClassic copy = v;
                EXPECT_EQ(check_classic_params(copy, {80, nullptr}), 0);
                EXPECT_GE(v.BEQ8_gain[0], 1);
                EXPECT_GE(v.matrix_gain[0], 0);
                EXPECT_LE(v.matrix_gain[0], 47);
                for (int k = 0; k < 12; ++k) {
                    EXPECT_GE((v.*F::beq[k])[0], 0);
                    EXPECT_LE((v.*F::beq[k])[0], 20);
                }
                const Kestal6_Params& n = driver.state().cur().native;
                for (auto r : RatioFields<Kestal6_Params>::ratio) {
                    EXPECT_GE((n.*r)[0], 1.0f);
                    EXPECT_LE((n.*r)[0], 8.0f);
                }
                for (float x : response(65)) ASSERT_TRUE(std::isfinite(x));
            }
        }
    }
}

}  // namespace
