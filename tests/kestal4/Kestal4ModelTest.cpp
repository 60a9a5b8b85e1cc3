// The response model and the autofit of program 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Kestal4Checks.h"
#include "Kestal4Driver.h"
#include "Kestal4Fields.h"
#include "Kestal4Model.h"
#include "drivers/common/BoxLayer.h"

using namespace kestal4;

namespace {

// The fixture builds a new driver over its own box layer for each test. ear() hands out the
// driver's live state, so a value written through it reaches the model without passing a setter.
class Kestal4Model : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so no test runs on a driver that did
    // not start.
    void SetUp() override {
        ASSERT_EQ(driver.Set_interface_type(2), 0);
        ASSERT_EQ(driver.InitializeDriver(), 0);
    }
    EarState& ear() { return driver.state().cur(); }
    // Copies the plain array of the answer record into a Response, so that whole curves can be
    // kept and compared after the settings change.
    Response curve(int level) {
        Kestal4_Response r{};
        driver.Get_FR_array(static_cast<I2>(level), r);
        Response out{};
        std::memcpy(out.data(), r.element, sizeof r.element);
        return out;
    }
    // Every point of `a` lies `shift` dB above `b`.
    static void expectShift(const Response& a, const Response& b, float shift,
                            float tolerance = 0.01f) {
        // The assertion leaves only this helper at the first bad point; the calling test goes on
        // with its next step.
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i] - b[i], shift, tolerance) << "point " << i;
    }

    // Declared before the driver because members are built in order and the driver's constructor
    // takes the layer.
    vt::boxes::BoxLayer layer{vt::boxes::kestal4_profile};
    Kestal4Driver driver{layer};
};

TEST_F(Kestal4Model, LinearSettingsFollowTheInputLevel) {
    driver.SetToTest();
    expectShift(curve(50), curve(40), 10.0f);
    for (float v : curve(50)) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(Kestal4Model, OutputLimitVolumeControlAndTrimmers) {
    driver.SetToTest();
    ear().saturation_level = 100.0f;  // every point limited at 90 dB
    const Response limited = curve(90);
    // One code step of MPO_level is worth 4 dB here. The whole curve moves by it only because each
    // point already sits on the limit.
    ear().params.MPO_level[0] = 1;
    expectShift(curve(90), limited, -4.0f);

    driver.SetToTest();
    ear().saturation_level = 883883.0f;
    const Response base = curve(50);
    ear().config.VC_Enable = 1;
    ear().config.VC_AnalogRange = 0;
    // Position 8 takes 12.5 dB off. The position stays at 8 when VC_Enable goes back to 0 below,
    // so the return to the base curve shows that it counts only while the control is enabled.
    ear().config.VC_Pos = 8;
    expectShift(curve(50), base, -12.5f);
    ear().config.VC_Enable = 0;
    expectShift(curve(50), base, 0.0f);

    // Trimmer 1, reversed, at 2 sets low cut code 4 whatever Low_Cut holds.
    driver.SetToTest();
    // The reference curve comes from Low_Cut itself. The field is then cleared, so the same curve
    // can come back only through the trimmer: reversed, position 2 gives 6 - 2 = 4.
    ear().params.Low_Cut[0] = 4;
    const Response cut4 = curve(50);
    ear().params.Low_Cut[0] = 0;
    ear().config.MAP_LC = 1;
    ear().config.T1_DIR = 1;
    ear().config.T1_POS = 2;
    expectShift(curve(50), cut4, 0.0f);
    // A position read past the trimmer's range is held to code 6, not read off the table.
    ear().config.T1_DIR = 0;
    // 200 has to give the same curve as position 6, the last one, which is measured right after
    // it.
    ear().config.T1_POS = 200;
    const Response far = curve(50);
    ear().config.T1_POS = 6;
    expectShift(far, curve(50), 0.0f);
}

TEST_F(Kestal4Model, InputSixUsesTheFirstPreamplifier) {
    driver.SetToTest();
    // The two gains differ, so a curve made with the wrong preamplifier could not match mux0.
    ear().params.preamp_gain0[0] = 2;
    ear().params.preamp_gain1[0] = 7;
    const Response mux0 = curve(50);
    ear().params.input_mux[0] = 3;
    // The result is dropped on purpose: the call makes the model work with gain 7, so a value kept
    // over from it would show in the next curve.
    curve(50);  // a computation with the second preamplifier first
    ear().params.input_mux[0] = 6;
    expectShift(curve(50), mux0, 0.0f);
}

TEST(Kestal4NearestCodes, ThresholdsAndRatios) {
    struct T {
        int tk, code;
    };
    // 42 and 43 lie on either side of one switch of code, 52 and 53 on either side of another. 30
    // and 80 lie outside the table and are held to its ends.
    for (const T c : {T{30, 0}, T{80, 6}, T{52, 2}, T{53, 3}, T{40, 0}, T{42, 0}, T{43, 1}})
        EXPECT_EQ(nearest_threshold_code(c.tk), c.code) << c.tk;
    struct R {
        float cr;
        int code;
    };
    // Ratios outside the table go to the end codes 0 and 6. NaN compares false with everything, so
    // it needs a defined result too, and that is 6.
    for (const R c : {R{1.5f, 3}, R{2.3f, 4}, R{3.0f, 5}, R{0.8f, 0}, R{9.0f, 6},
                      R{std::numeric_limits<float>::quiet_NaN(), 6}, R{-INFINITY, 0}})
        EXPECT_EQ(nearest_ratio_code(c.cr), c.code) << c.cr;
}

TEST_F(Kestal4Model, AutofitLeavesValidCodesAndOnlyProgramZero) {
    Kestal4_Target good{};
    for (int j = 0; j < 11; ++j) {
        good.sng50[j] = 20.0f + static_cast<float>(j);
        good.sng80[j] = 10.0f + static_cast<float>(j);
    }
    good.TK = 52;
    good.MPO = 110;
    good.ResGain = 8;
    Kestal4_Target wild = good;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Indexes 0, 3, 6 and 9 become NaN, 1, 4, 7 and 10 plus infinity, and 2, 5 and 8 minus
    // infinity.
    for (int j = 0; j < 11; ++j)
        wild.sng50[j] = j % 3 == 0 ? nan : (j % 3 == 1 ? INFINITY : -INFINITY);
    wild.sng80[4] = nan;
    wild.CR[1] = nan;
    wild.TK = 32767;
    wild.MPO = -32768;
    wild.ResGain = 32767;
    Kestal4_Target cr = good;
    cr.useCR = 1;
    cr.CR[0] = 1.5f, cr.CR[1] = 2.3f, cr.CR[2] = 3.0f, cr.CR[3] = 0.8f;

    // The order matters: cr has to come last, because the ratio and threshold checks after the
    // loop read what the last fit left in the driver.
    for (const Kestal4_Target* t : {&good, &wild, &cr}) {
        ASSERT_EQ(driver.InitializeDriver(), 0);
        Kestal4_Config c{};
        c.VC_Enable = 0;
        c.VC_Pos = 3;
        c.MAP_MPO = 0;
        driver.Set_config(1, c);
        Kestal4_Params before{};
        driver.Get_params(1, before);
        EXPECT_EQ(driver.AutoFit(*t), 0);
        Kestal4_Params after{};
        driver.Get_params(1, after);
        // The check gets a copy, so whatever it does to its argument, the comparisons below still
        // see the record the driver returned.
        Kestal4_Params checked = after;
        EXPECT_EQ(check_params(driver.state(), checked, before, true), 0) << "every code in range";
        // The table of member pointers lets one loop compare programs 1 to 4 in each listed field;
        // program 0 is the one the fit may change.
        for (const ProgramFieldInfo& f : kProgramFields)
            for (int p = 1; p < 5; ++p)
                ASSERT_EQ((after.*f.field)[p], (before.*f.field)[p]) << f.name;
        EXPECT_EQ(after.input_mux[0], before.input_mux[0]);
        EXPECT_EQ(after.preamp_gain0[0], before.preamp_gain0[0]);
        Kestal4_Config back{};
        driver.Get_config(1, back);
        EXPECT_EQ(back.VC_Enable, 0);
        EXPECT_EQ(back.VC_Pos, 3);
    }
    I2 program = -1;
    driver.Get_active_program(program);
    EXPECT_EQ(program, 0);
    Kestal4_Params p{};
    driver.Get_params(1, p);
    // Ratios 1.5, 2.3, 3.0 and 0.8 become codes 3, 4, 5 and 0, as in the nearest-code test, and
    // the threshold 52 inherited from good becomes code 2.
    EXPECT_EQ(p.C1_ratio[0], 3);
    EXPECT_EQ(p.C2_ratio[0], 4);
    EXPECT_EQ(p.C3_ratio[0], 5);
    EXPECT_EQ(p.C4_ratio[0], 0);
    EXPECT_EQ(p.threshold[0], 2);
}

TEST_F(Kestal4Model, ATargetAboveTheResponseLeavesEveryBandOpen) {
    Kestal4_Target loud{};
    for (int j = 0; j < 11; ++j) loud.sng50[j] = loud.sng80[j] = 120.0f;
    ASSERT_EQ(driver.AutoFit(loud), 0);
    Kestal4_Params p{};
    driver.Get_params(1, p);
    // The loop starts at 1 because the first band is expected at 14 and is checked by itself.
    for (int k = 1; k < 12; ++k) EXPECT_EQ((p.*kBandFields[k])[0], 15) << k;
    EXPECT_EQ(p.BEQ1_gain[0], 14);
    EXPECT_EQ(p.C1_ratio[0], 0) << "the same gain at 50 and 80 dB is linear";
}

TEST_F(Kestal4Model, TrimmerOutputLimitAndCeiling) {
    Kestal4_Config c{};
    c.MAP_MPO = 1;
    driver.Set_config(1, c);
    Kestal4_Target quiet{};  // wanted output far below anything the aid gives
    for (int j = 0; j < 11; ++j) quiet.sng50[j] = quiet.sng80[j] = -60.0f;
    // With the ceiling at 0 the first fit gives the reference values that the second fit, with a
    // raised ceiling, is measured against.
    driver.Set_Autofit_Matrix_gain_ceiling(0);
    ASSERT_EQ(driver.AutoFit(quiet), 0);
    Kestal4_Params p{};
    driver.Get_params(1, p);
    EXPECT_EQ(p.MPO_level[0], 3);
    Kestal4_Config back{};
    driver.Get_config(1, back);
    EXPECT_EQ(back.MAP_MPO, 1);
    const I2 fitted = p.matrix_gain[0];
    // Keeps fitted + 6, used as the next ceiling, at 45 or below.
    ASSERT_LT(fitted, 40);

    ASSERT_EQ(driver.Set_Autofit_Matrix_gain_ceiling(static_cast<I2>(fitted + 6)), 0);
    ASSERT_EQ(driver.AutoFit(quiet), 0);
    Kestal4_Params raised{};
    driver.Get_params(1, raised);
    EXPECT_EQ(raised.matrix_gain[0], fitted + 6);
    // Six steps more of matrix gain go with three codes more in each band, held at 15: a band at
    // 10 goes to 13, one at 14 stops at 15.
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ((raised.*kBandFields[k])[0], std::min(15, (p.*kBandFields[k])[0] + 3)) << k;
}

}  // namespace
