/*
 * Checks the conversions between the native parameters and the classic and high/low views, in both
 * directions. Each conversion test starts from the native defaults and changes a few fields, so
 * that the expected codes can be worked out by hand. Some conversions round or fold values
 * together, so a round trip need not restore each field.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Kestal6Fields.h"
#include "Kestal6State.h"
#include "Kestal6Views.h"

using namespace kestal6;

namespace {

Kestal6_Params defaults() {
    Kestal6_Params n{};
    setNativeDefaults(n);
    return n;
}

TEST(Kestal6Views, RatioCodeIsNearestTableEntryBySplittingAtMidpoints) {
    struct Case {
        float ratio;
        int code;
    };
    // The first two entries are 1.0 and 1.05, so their midpoint 1.025 goes up to code 1 and 1.0249
    // stays at 0. Above 4.0 the code is 16, one past the table.
    for (const Case c : {Case{1.3f, 5},
                         {1.28f, 4},
                         {1.0f, 0},
                         {0.5f, 0},
                         {1.05f, 1},
                         {1.025f, 1},
                         {1.0249f, 0},
                         {3.9f, 15},
                         {4.0f, 15},
                         {4.01f, 16},
                         {8.0f, 16},
                         {1e6f, 16},
                         {INFINITY, 16},
                         {-INFINITY, 0}}) {
        EXPECT_EQ(classicRatioCode(c.ratio), c.code) << c.ratio;
    }
    // Codes outside the table are clamped to its ends.
    EXPECT_FLOAT_EQ(classicRatio(-1), 1.0f);
    EXPECT_FLOAT_EQ(classicRatio(16), 4.0f);
    for (int code = 0; code <= 15; ++code) EXPECT_EQ(classicRatioCode(classicRatio(code)), code);
}

TEST(Kestal6Views, ClassicBandsCarryTheChannelGainOfTheirChannel) {
    Kestal6_Params n = defaults();
    n.C1_Gain[1] = 3;
    n.C6_Gain[1] = 2;
    n.C3_Ratio[1] = 2.0f;
    Kestal6_ParamsClassic v{};
    nativeToClassic(n, v);
    EXPECT_EQ(v.BEQ1_gain[1], 15);
    EXPECT_EQ(v.BEQ2_gain[1], 15);
    EXPECT_EQ(v.BEQ3_gain[1], 18);
    EXPECT_EQ(v.BEQ11_gain[1], 16);
    EXPECT_EQ(v.BEQ12_gain[1], 16);
    EXPECT_EQ(v.BEQ1_gain[0], 18);
    EXPECT_EQ(v.C3_Ratio[1], 10);

    Kestal6_Params back{};
    classicToNative(v, back);
    // The channel gain is already inside the bands, 18 - 3 = 15, so it must come back as 0 or it
    // would count twice.
    EXPECT_EQ(back.C1_Gain[1], 0);
    EXPECT_EQ(back.BEQ1_gain[1], 15);
    EXPECT_FLOAT_EQ(back.C3_Ratio[1], 2.0f);
    EXPECT_EQ(back.matrix_gain[1], n.matrix_gain[1]);
}

TEST(Kestal6Views, HighLowMakesUpBandsBelowTenThroughTheChannelGain) {
    Kestal6_Params n = defaults();
    n.BEQ1_gain[0] = 7;
    n.BEQ2_gain[0] = 9;
    Kestal6_ParamsHighLowGain v{};
    nativeToHighLow(n, v, 80);
    // The lowest band of the channel, 7, is lifted to 10 and its neighbour by the same three
    // steps. At 2 dB a step the channel gain takes back 6 dB.
    EXPECT_EQ(v.BEQ1_gain[0], 10);
    EXPECT_EQ(v.BEQ2_gain[0], 12);
    EXPECT_EQ(v.C1_LowGain[0], -6);
    EXPECT_EQ(v.C1_HighGain[0], -6);  // ratio 1: high gain equals low gain
    EXPECT_EQ(v.C2_LowGain[0], 0);
}

TEST(Kestal6Views, HighGainFollowsRatioAndReferenceRoundedToEven) {
    Kestal6_Params n = defaults();
    n.C1_Ratio[0] = 2.0f;  // gain drops by half of the 46 dB above a 34 dB threshold
    n.C2_Gain[0] = 2;
    Kestal6_ParamsHighLowGain v{};
    nativeToHighLow(n, v, 80);
    EXPECT_EQ(v.C1_HighGain[0], -24);  // E(-23)
    EXPECT_EQ(v.C2_LowGain[0], -4);

    Kestal6_Params back{};
    highLowToNative(v, back, 80);
    EXPECT_EQ(back.C2_Gain[0], 2);
    // The ratio is rebuilt from the rounded gain: 46 / (46 - 24) is about 2.09, not the 2.0 that
    // went in.
    EXPECT_NEAR(back.C1_Ratio[0], 46.0f / 22.0f, 1e-5);
    EXPECT_NEAR(v.C1_Ratio[0], 46.0f / 22.0f, 1e-5);  // the stored view learns the ratio too
}

}  // namespace
