// The response model and the two fits of the Kestal8 driver core.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Kestal8Model.h"
#include "Kestal8TestSupport.h"

using namespace kestal8;

namespace {

using kestal8::test::DriverTest;

// Runs the model on the selected ear of a driver on the simulation box. Tests change that ear's
// state directly through ear(), past the range checks of the Set calls.
class Kestal8Model : public DriverTest {
protected:
    void SetUp() override {
        // The base SetUp creates k8, which simulate() then uses, so it has to run first.
        DriverTest::SetUp();
        simulate();
    }
    EarState& ear() { return k8->cur(); }
    Response response(int level = 50) {
        Response fr{};
        compute_frequency_response(ear(), level, fr);
        return fr;
    }
    // Program 1's codes all within the record's maxima.
    void expectCodesInRange() {
        // The table pairs each field with its maximum, so a field added there is checked here too.
        // Index 0 is program one, the one the fits write.
        for (const ParamsLimit& l : kParamsLimits) {
            const I2 v = (ear().params.*l.field)[0];
            EXPECT_GE(v, 0);
            EXPECT_LE(v, l.max);
        }
    }
};

TEST_F(Kestal8Model, OutputLimitCodesCapTheOutputAtTheirLevel) {
    ear().saturation = 1000.0f;  // low enough that every point is limited
    for (auto f : kMpo) (ear().params.*f)[0] = 0;
    const Response at0 = response(90);
    for (auto f : kMpo) (ear().params.*f)[0] = 15;
    const Response at15 = response(90);
    for (int k = 0; k < kPoints; ++k) {
        const auto K = static_cast<std::size_t>(k);
        const float rec = ear().rec[K];
        // Code 0 limits 1 dB above the saturation and code 15 limits 28 dB below it. With 1000 /
        // 32000 being -30.1 dB, the output ends at rec - 50.1 for code 0 and rec - 79.1 for code
        // 15.
        EXPECT_NEAR(at0[K],
                    20 * std::log10(1000.0f * std::pow(10.0f, 1.0f / 20) / 32000) + rec - 21, 1e-3)
            << k;
        EXPECT_NEAR(at15[K],
                    20 * std::log10(1000.0f * std::pow(10.0f, -28.0f / 20) / 32000) + rec - 21,
                    1e-3)
            << k;
    }
}

TEST_F(Kestal8Model, RatioCodesSetTheGrowthAboveTheKnee) {
    ear().saturation = 1e12f;  // nothing limited
    struct Case {
        I2 code;
        float growth;  // dB of output for 10 dB of input at point 16 (channel 2, band 2)
    };
    // Growth is the input step divided by the ratio: code 0 is 1:1, code 10 turns 10 dB into 5
    // (2:1) and code 15 into 2.5 (4:1). Both levels, 90 and 100, must lie above the knee, since
    // below it the ratio has no effect.
    for (const Case c : {Case{0, 10.0f}, Case{10, 5.0f}, Case{15, 2.5f}}) {
        ear().params.C2_Ratio[0] = c.code;
        EXPECT_NEAR(response(100)[16] - response(90)[16], c.growth, 0.05f) << c.code;
    }
}

TEST_F(Kestal8Model, AnalogVolumeControlStepsDownTheWholeCurve) {
    const Response open = response(50);
    ear().config.VC_Enable = 1;
    ear().config.VC_Mode = 0;
    ear().config.VC_Analog_Range = 2;
    ear().config.VC_pos = 10;
    const Response turned = response(50);
    // Position 10 takes 9.375 dB off every point, 0.9375 dB per position on average. The reference
    // curve was taken before the control was enabled.
    for (std::size_t k = 0; k < kPoints; ++k) EXPECT_NEAR(turned[k] - open[k], -9.375f, 1e-3) << k;
}

TEST_F(Kestal8Model, DirectionalInputShapesOnlyOnPlatformTen) {
    ear().params.input_mux[0] = 4;
    // Taken on platform 23, where the input mode has no effect, so this curve is the uncorrected
    // reference for the checks on platform 10. Exact comparison is meant: without a correction the
    // two results must be identical.
    const Response own = response(50);
    ear().params.input_mux[0] = 0;
    EXPECT_EQ(response(50), own) << "platform 23: the microphone mode does not change the curve";
    ear().platform = 10;
    ear().params.input_mux[0] = 4;
    EXPECT_NE(response(50), own);
    ear().params.input_mux[0] = 7;
    EXPECT_EQ(response(50), own) << "modes 7-9 are not corrected";
}

TEST_F(Kestal8Model, SilentMicrophoneGivesNoNaN) {
    // An amplitude of 10^(-2000/20) is too small for a float and becomes 0, whose logarithm is
    // minus infinity. The check lets an infinite point pass but not a NaN.
    ear().mic.fill(-2000.0f);
    for (float v : response(50)) EXPECT_FALSE(std::isnan(v));
}

TEST(Kestal8FitTables, RatioAndKneeCodes) {
    struct Case {
        double ratio;
        int midpoint, table;
    };
    // The two functions round differently. The midpoint one goes to the nearer code, so 1.04 gives
    // 1 and 3.6 gives 15; the table one stays at the lower code, giving 0 and 14. NaN and negative
    // ratios end at code 0 in both.
    for (const Case c : {Case{1.0, 0, 0}, Case{1.04, 1, 0}, Case{1.2, 3, 3}, Case{3.6, 15, 14},
                         Case{4.0, 15, 15}, Case{std::nan(""), 0, 0}, Case{-3.0, 0, 0}}) {
        EXPECT_EQ(ratio_code_by_midpoints(c.ratio), c.midpoint) << c.ratio;
        EXPECT_EQ(ratio_to_code(c.ratio), c.table) << c.ratio;
    }
    // These values fit knees 5 dB apart starting at 40, rounded to the nearest: 42 stays at 40, 43
    // goes up to 45, and 90 stops at the top code 7.
    EXPECT_EQ(knee_code_from_level(42), 0);
    EXPECT_EQ(knee_code_from_level(43), 1);
    EXPECT_EQ(knee_code_from_level(55), 3);
    EXPECT_EQ(knee_code_from_level(90), 7);
}

TEST_F(Kestal8Model, AutoFitRestoresTheVolumeControlAndFitsProgramOneOnly) {
    ear().config.VC_Enable = 1;
    ear().config.VC_Mode = 0;
    ear().config.VC_Analog_Range = 3;
    ear().config.VC_pos = 4;
    ear().activeProgram = 3;
    // Kept to show that the programs at index 1 to 4 come through the fit unchanged, although
    // index 3 was active when it started.
    const Kestal8_Params before = ear().params;
    Kestal8_Target t{};
    for (int j = 0; j < 11; ++j) {
        // 50 dB in plus 25 gives 75 out and 80 dB in plus 15 gives 95 out, which is where the 20
        // dB of output growth in the ratio check comes from.
        t.sng50[j] = 25.0f;
        t.sng80[j] = 15.0f;
    }
    t.ResGain = 10;
    ASSERT_EQ(k8->AutoFit(0, 0, t), 0);
    EXPECT_EQ(ear().config.VC_pos, 4);
    EXPECT_EQ(ear().config.VC_Enable, 1);
    EXPECT_EQ(ear().activeProgram, 0);
    for (const ParamsLimit& l : kParamsLimits)
        for (int p = 1; p < kPrograms; ++p)
            EXPECT_EQ((ear().params.*l.field)[p], (before.*l.field)[p]);
    EXPECT_EQ(ear().params.C1_Ratio[0], 7) << "30 dB of input over 20 dB of output: ratio 1.5";
    expectCodesInRange();
}

TEST_F(Kestal8Model, TargetsFarBelowTheResponseDriveTheBandsDown) {
    Kestal8_Target t{};
    for (int j = 0; j < 11; ++j) t.sng50[j] = t.sng80[j] = -90.0f;
    ASSERT_EQ(k8->AutoFit(0, 0, t), 0);
    // b counts from 0, so index 7 is band 8, the one band this fit leaves at 1 instead of 0.
    for (int b = 0; b < kBands; ++b)
        EXPECT_EQ((ear().params.*kBand[b])[0], b == 7 ? 1 : 0) << "band " << b + 1;
}

TEST_F(Kestal8Model, AutoFit2KneesFollowTheSpeechLevel) {
    Kestal8_Target2 t{};
    for (int j = 0; j < 11; ++j) t.sng50[j] = t.sng80[j] = 20.0f;
    // A negative level puts the same knee in every channel: 55 gives code 3, as in
    // knee_code_from_level. The positive 60 below gives codes that fall by one every two channels.
    t.SpeechTK = -55;
    ASSERT_EQ(k8->AutoFit2(0, t), 0);
    for (auto f : kKnee) EXPECT_EQ((ear().params.*f)[0], 3);
    t.SpeechTK = 60;
    ASSERT_EQ(k8->AutoFit2(0, t), 0);
    const I2 falling[] = {4, 4, 3, 3, 2, 2, 1, 1};
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ((ear().params.*kKnee[c])[0], falling[c]);
    t.Use_CR = 1;
    t.CR[0] = 1.2f;
    ASSERT_EQ(k8->AutoFit2(1, t), 0);
    EXPECT_EQ(ear().params.C1_Ratio[0], 3);
    EXPECT_EQ(ear().params.C1_MPO[0], ear().params.C3_MPO[0])
        << "earmold: channels 1 and 2 follow 3";
}

TEST(Kestal8FitTables, AutoFit2FlattensTheLowEndForEarmoldOne) {
    Kestal8_Target2 t{};
    const float s[11] = {30, 25, 20, 22, 24, 24, 24, 24, 24, 30, 30};
    std::copy(std::begin(s), std::end(s), t.sng50);
    adjust_target2(t, 1);
    // The two 30s at the top end drop to 22 and 18, which is 2 and 6 below the 24 before them. At
    // the low end 30 and 25 come down to the 20 at index 2, while the 22 at index 3 stays.
    EXPECT_EQ(t.sng50[9], 22.0f);
    EXPECT_EQ(t.sng50[10], 18.0f);
    EXPECT_EQ(t.sng50[3], 22.0f);
    EXPECT_EQ(t.sng50[2], 20.0f);
    EXPECT_EQ(t.sng50[1], 20.0f);
    EXPECT_EQ(t.sng50[0], 20.0f);
}

TEST_F(Kestal8Model, AnyTargetGivesCodesWithinTheMaxima) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The ear is not reset between values, so each fit also starts from the codes that the
    // previous extreme target left behind.
    for (const float v : {nan, inf, -inf, 1e30f, -1e30f}) {
        SCOPED_TRACE(v);
        Kestal8_Target t{};
        Kestal8_Target2 t2{};
        for (int j = 0; j < 11; ++j) t.sng50[j] = t.sng80[j] = t2.sng50[j] = t2.sng80[j] = v;
        for (float& cr : t2.CR) cr = v;
        t.MPO = t.ResGain = t2.ResGain = 32767;
        // The lowest 16-bit value has no positive counterpart in 16 bits, which matters because a
        // negative level is used by its size.
        t2.SpeechTK = -32768;
        t2.Use_CR = 1;
        EXPECT_EQ(k8->AutoFit(0, 0, t), 0);
        expectCodesInRange();
        EXPECT_EQ(k8->AutoFit2(1, t2), 0);
        expectCodesInRange();
        EXPECT_EQ(k8->AutoFit2(0, t2), 0);
        expectCodesInRange();
    }
}

}  // namespace
