/*
 * Checks the gain formulas, the correction bands and the gap filling on flat or nearly flat
 * audiograms, whose results can be followed by hand. The formula tests hand a complete audiogram
 * to one formula and read the 50 and 80 dB gains back from the target it fills. The interpolation
 * test instead changes a copy of its input in place and compares it with lines computed on the
 * same log-frequency axis. Targets start zeroed or with a preset ResGain, so a field that a
 * formula leaves alone can be told from one it writes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "logiclayer/unTarget.h"

namespace {

constexpr double M = MissingThreshold;

TAudiogram Flat(double level) {
    TAudiogram h;
    h.fill(level);
    return h;
}

TEST(TargetFormulas, FlatFortyDbGivesTheWorkedGainsOfBothFormulas) {
    TAutofitTarget nalr{};
    ASSERT_TRUE(CalcTargetNALR(Flat(40), nalr, 0));
    EXPECT_NEAR(nalr.sng50[4], 15.4, 0.005);
    EXPECT_NEAR(nalr.sng80[4], 11.81, 0.005);
    EXPECT_NEAR(nalr.sng50[0], -1.6, 0.005);
    EXPECT_NEAR(nalr.sng80[0], -1.6, 0.005);
    // MPO follows the 1000 Hz threshold: (40 + 115) / 2 + 15 = 92.5.
    EXPECT_EQ(nalr.MPO, 92);  // 92.5 rounds to the even neighbour

    TAutofitTarget nalrp{};
    // A non-zero start value shows that NAL-RP writes ResGain; the next test shows that NAL-R does
    // not.
    nalrp.ResGain = 7;
    ASSERT_TRUE(CalcTargetNALRP(Flat(40), nalrp, 0));
    EXPECT_NEAR(nalrp.sng50[4], 11.4, 0.005);
    EXPECT_NEAR(nalrp.sng80[4], 9.19, 0.005);
    EXPECT_EQ(nalrp.MPO, 92);
    EXPECT_EQ(nalrp.ResGain, 0);
}

TEST(TargetFormulas, NalrLeavesResGainAndMpoRoundsHalvesToEven) {
    TAutofitTarget target{};
    target.ResGain = 1;
    TAudiogram h = Flat(40);
    // Together with the 92.5 above this fixes the rounding: one half goes down to 92, the other up
    // to 98, so neither plain rounding up nor truncation passes both.
    h[4] = 50;  // (50 + 115) / 2 + 15 = 97.5
    CalcTargetNALR(h, target, 0);
    EXPECT_EQ(target.ResGain, 1);
    EXPECT_EQ(target.MPO, 98);
}

TEST(TargetFormulas, EightyDbGainIsFiftyDbGainMinusOffsetWhereGainIsAtMostFive) {
    TAutofitTarget row0{};
    CalcTargetNALRP(Flat(20), row0, 0);
    for (int i = 0; i < 11; ++i) {
        if (row0.sng50[i] <= 5) {
            EXPECT_FLOAT_EQ(row0.sng80[i], row0.sng50[i]) << i;
        }
    }
    // Row 7 at 8 kHz: 80 dB offset 2 and a gain under 5 dB.
    TAutofitTarget row7{};
    CalcTargetNALRP(Flat(20), row7, 7);
    // The plain subtraction holds only for gains up to 5 dB. Above that the 80 dB gain falls
    // further, as 15.4 against 11.81 for the flat 40 dB loss, so the test stops if its input
    // leaves that region.
    ASSERT_LE(row7.sng50[10], 5);
    EXPECT_FLOAT_EQ(row7.sng80[10], row7.sng50[10] - 2);
}

TEST(TargetFormulas, ProgramTypeRowsSubtractTheirOffsets) {
    TAutofitTarget row0{}, row1{};
    CalcTargetNALR(Flat(60), row0, 0);
    CalcTargetNALR(Flat(60), row1, 1);
    // Both targets come from the same audiogram, so everything but the row offset cancels out.
    EXPECT_NEAR(row0.sng50[1] - row1.sng50[1], 12, 1e-4);  // 250 Hz, 50 dB offset of row 1
}

TEST(TargetFormulas, DeviceProgramTypesMapToOffsetRows) {
    EXPECT_EQ(vt::logic::ProgramTypeRow(7), 7);
    EXPECT_EQ(vt::logic::ProgramTypeRow(8), 1);
    EXPECT_EQ(vt::logic::ProgramTypeRow(9), 0);
    EXPECT_EQ(vt::logic::ProgramTypeRow(10), 0);
    EXPECT_EQ(vt::logic::ProgramTypeRow(11), 0);
    EXPECT_EQ(vt::logic::ProgramTypeRow(-1), 0);
}

struct BandCase {
    double threshold;
    int set;
    double at250Hz;  // column 1 tells the bands apart in both sets
};

TEST(TargetCorrectionBands, EachBandIncludesItsUpperBound) {
    const BandCase cases[] = {
        {90, 0, 0},   {90.5, 0, 4}, {96, 0, 4},   {102, 0, 6},   {108, 0, 8}, {114, 0, 11},
        {115, 0, 13}, {119, 0, 13}, {120, 0, 15}, {60, 1, -13},  {61, 1, -5}, {70, 1, -5},
        {80, 1, -3},  {90, 1, -2},  {96, 1, 0},   {102, 1, 2},   {108, 1, 4}, {114, 1, 5},
        {115, 1, 6},  {119, 1, 6},  {120, 1, 7},  {-10, 1, -13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TargetCorrection(1, c.set, c.threshold), c.at250Hz)
            << c.threshold << " set " << c.set;
    }
    EXPECT_EQ(TargetCorrection(10, 0, 90), -2);
    // A threshold beyond the last band still takes that band's values.
    EXPECT_EQ(TargetCorrection(10, 1, 200), -31);
}

// The index may lie outside a and b, which extrapolates without a floor: slot 0 through 30 at 500
// Hz and 40 at 750 Hz gives about -4.1. The indices a and b must differ, or the division is by
// zero.
double LineAt(int index, int a, double ha, int b, double hb) {
    static const double f[] = {125, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000};
    auto x = [&](int i) { return std::log(1 + f[i]); };
    return ha + (hb - ha) * (x(index) - x(a)) / (x(b) - x(a));
}

TEST(AudiogramInterpolation, GapsAreFilledOnTheLogFrequencyAxis) {
    struct Case {
        const char* what;
        TAudiogram in;
        TAudiogram expected;
    };
    const Case cases[] = {
        {"leading gap extrapolated along 500 and 750 Hz",
         {M, M, 30, 40, 45, 50, 55, 60, 65, 70, 75},
         {LineAt(0, 2, 30, 3, 40), LineAt(1, 2, 30, 3, 40), 30, 40, 45, 50, 55, 60, 65, 70, 75}},
        {"trailing gap flat at 4 kHz",
         {10, 10, 20, 20, 30, 30, 40, 50, 60, M, M},
         {10, 10, 20, 20, 30, 30, 40, 50, 60, 60, 60}},
        {"inner gap interpolated",
         {10, 10, 20, M, M, 30, 40, 50, 60, 70, 80},
         {10, 10, 20, LineAt(3, 2, 20, 5, 30), LineAt(4, 2, 20, 5, 30), 30, 40, 50, 60, 70, 80}},
        {"one known threshold makes it flat", {M, M, M, M, 45, M, M, M, M, M, M}, Flat(45)},
        {"no known threshold counts as no loss", Flat(M), Flat(0)},
    };
    for (const auto& c : cases) {
        TAudiogram h = c.in;
        InterpolateAudiogram(h);
        for (int i = 0; i < 11; ++i)
            EXPECT_NEAR(h[i], c.expected[i], 1e-9) << c.what << " at " << i;
    }
}

}  // namespace
