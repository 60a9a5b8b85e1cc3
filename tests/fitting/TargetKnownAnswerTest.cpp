// Targets worked out by hand for an uneven audiogram with gaps: every frequency of both formulas,
// every program-type row with NAL-R and three with NAL-RP, and every cell of the 2 kHz correction
// tables at its band edges. A changed table cell or constant moves at least one of these values by
// a whole dB.
#include <gtest/gtest.h>

#include <array>

#include "logiclayer/unTarget.h"

namespace {

using Row = std::array<double, 11>;
constexpr double M = MissingThreshold;

// 125 and 8000 Hz missing at the ends, 750 and 4000 Hz inside; 2000 Hz at 93 dB HL.
constexpr TAudiogram Uneven{M, 30, 35, M, 50, 55, 93, 70, M, 80, M};
// 125 Hz along the line through 250 and 500 Hz, 750 Hz between 500 and 1000 Hz and 4000 Hz
// between 3000 and 6000 Hz on the ln(1 + f) axis, 8000 Hz flat at 6000 Hz.
constexpr Row Filled{25.0143, 30, 35, 43.7727, 50, 55, 93, 70, 74.1502, 80, 80};

struct TargetCase {
    bool nalrp;
    int row;
    Row sng50, sng80;
};

// PTA 59.33; 2 kHz correction band 90 < T <= 96 in both sets; MPO (50 + 115) / 2 + 15 = 97.5 -> 98.
const TargetCase targetCases[] = {
    {false,
     0,
     {-3.35, 5.20, 14.75, 18.47, 21.40, 25.95, 36.73, 27.60, 27.89, 29.70, 24.70},
     {-3.35, 5.14, 11.60, 13.98, 15.74, 18.47, 24.98, 18.91, 18.73, 19.41, 16.13}},
    {false,
     1,
     {-12.35, -6.80, 4.75, 10.47, 14.40, 20.95, 32.73, 23.60, 23.89, 30.70, 29.70},
     {-23.35, -19.80, -4.25, 1.65, 6.16, 11.25, 19.46, 12.45, 12.33, 16.99, 16.96}},
    {false,
     2,
     {2.65, 11.20, 18.75, 21.47, 24.40, 28.95, 39.73, 31.60, 31.89, 33.70, 28.70},
     {4.65, 11.26, 18.31, 18.98, 20.71, 23.40, 29.87, 23.37, 23.13, 22.74, 18.40}},
    {false,
     3,
     {-9.35, 6.20, 22.75, 24.47, 26.40, 27.95, 35.73, 23.60, 20.89, 21.70, 15.70},
     {-15.35, 5.82, 24.02, 23.98, 24.02, 22.75, 26.35, 16.45, 12.53, 13.74, 10.05}},
    {false,
     4,
     {-32.35, -9.80, 13.75, 19.47, 24.40, 24.95, 32.73, 21.60, 20.89, 29.70, 31.70},
     {-62.35, -25.80, 8.93, 14.65, 19.71, 17.83, 20.46, 12.22, 11.53, 18.41, 20.09}},
    {false,
     5,
     {-32.35, -9.80, 13.75, 19.47, 24.40, 24.95, 32.73, 21.60, 20.89, 29.70, 31.70},
     {-62.35, -25.80, 8.93, 14.65, 19.71, 17.83, 20.46, 12.22, 11.53, 18.41, 20.09}},
    {false,
     6,
     {-16.35, -7.80, 3.75, 10.47, 16.40, 22.95, 34.73, 26.60, 27.89, 29.70, 24.70},
     {-30.35, -20.80, -8.25, 0.65, 7.47, 13.54, 22.72, 18.29, 18.73, 19.41, 16.13}},
    {false,
     7,
     {-12.35, -3.80, 5.75, 9.47, 12.40, 16.95, 27.73, 18.60, 18.89, 20.70, 15.70},
     {-21.35, -12.80, -3.49, -1.02, 0.85, 4.68, 11.31, 6.37, 6.33, 10.16, 9.05}},
    {true,
     0,
     {-7.48, 5.07, 11.62, 20.34, 26.27, 26.82, 35.60, 22.47, 20.75, 17.57, 8.57},
     {-7.48, 5.05, 9.48, 15.22, 18.93, 19.03, 24.26, 15.75, 14.45, 12.33, 7.02}},
    {true,
     3,
     {-13.48, 6.07, 19.62, 26.34, 31.27, 28.82, 34.60, 18.47, 13.75, 9.57, -0.43},
     {-19.48, 5.73, 21.90, 25.22, 27.21, 23.31, 25.63, 13.29, 8.25, 6.66, -1.43}},
    {true,
     7,
     {-16.48, -3.93, 2.62, 11.34, 17.27, 17.82, 26.60, 13.47, 11.75, 8.57, -0.43},
     {-25.48, -12.93, -6.38, 0.22, 4.04, 5.24, 10.60, 3.21, 2.05, 3.08, -2.43}},
};

TEST(TargetKnownAnswers, GapsOfAnUnevenAudiogramAreFilledOnTheLogFrequencyAxis) {
    TAudiogram h = Uneven;
    InterpolateAudiogram(h);
    for (std::size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], Filled[i], 0.0001) << i;
}

TEST(TargetKnownAnswers, EveryFrequencyOfBothFormulasAndEveryProgramTypeRow) {
    TAudiogram h = Uneven;
    InterpolateAudiogram(h);
    for (const TargetCase& c : targetCases) {
        TAutofitTarget target{};
        if (c.nalrp) {
            CalcTargetNALRP(h, target, c.row);
        } else {
            CalcTargetNALR(h, target, c.row);
        }
        const char* formula = c.nalrp ? "NAL-RP" : "NAL-R";
        for (std::size_t i = 0; i < 11; ++i) {
            EXPECT_NEAR(target.sng50[i], c.sng50[i], 0.006)
                << formula << " row " << c.row << " 50 dB, frequency " << i;
            EXPECT_NEAR(target.sng80[i], c.sng80[i], 0.006)
                << formula << " row " << c.row << " 80 dB, frequency " << i;
        }
        EXPECT_EQ(target.MPO, 98) << formula;
    }
}

struct Band {
    double upper;  // the band's upper bound, included; the band starts above the previous one
    Row values;
};

const Band set0[] = {
    {90, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2}},
    {96, {0, 4, 3, 1, 0, -1, -2, -2, -2, -2, -6}},
    {102, {0, 6, 4, 2, 0, -2, -3, -3, -3, -3, -7}},
    {108, {0, 8, 5, 2, 0, -3, -5, -5, -5, -5, -9}},
    {114, {0, 11, 7, 3, 0, -3, -6, -8, -8, -8, -12}},
    {119, {0, 13, 8, 4, 0, -4, -8, -8, -8, -8, -12}},
    {140, {0, 15, 9, 4, 0, -5, -9, -9, -9, -9, -13}},
};
const Band set1[] = {
    {60, {-13, -13, -12, -8, -3, -1, 2, 3, 1, 0, -1}},
    {70, {-12, -5, -3, -2, -1, 0, 3, 3, 0, -2, -3}},
    {80, {-11, -3, -2, -1, 0, 2, 2, 0, -2, -3, -5}},
    {90, {-10, -2, -1, 0, 1, 1, -1, -5, -7, -9, -13}},
    {96, {-9, 0, 1, 1, 2, 1, -2, -7, -9, -12, -16}},
    {102, {-8, 2, 3, 3, 4, 1, -3, -9, -12, -15, -19}},
    {108, {-7, 4, 6, 6, 6, -1, -4, -11, -14, -18, -22}},
    {114, {-6, 5, 8, 9, 7, -2, -6, -14, -17, -21, -25}},
    {119, {-5, 6, 14, 12, 7, -3, -8, -16, -20, -24, -29}},
    {140, {-4, 7, 23, 15, 8, -4, -9, -19, -23, -27, -31}},
};

template <std::size_t N>
void expectBands(int set, const Band (&bands)[N]) {
    double lower = -20;
    for (const Band& band : bands) {
        for (double t : {lower + 0.5, band.upper}) {
            for (int i = 0; i < 11; ++i) {
                EXPECT_EQ(TargetCorrection(i, set, t), band.values[static_cast<std::size_t>(i)])
                    << "set " << set << ", threshold " << t << ", frequency " << i;
            }
        }
        lower = band.upper;
    }
}

TEST(TargetKnownAnswers, EveryCorrectionCellAtBothEdgesOfItsBand) {
    expectBands(0, set0);
    expectBands(1, set1);
}

}  // namespace
