/*
 * Turns an eleven-point audiogram into gain targets for two input levels and an output limit. The
 * two public formulas share one calculation and differ in their correction tables and in an extra
 * term on the mean loss. That calculation reads the thresholds as they stand, so gaps have to be
 * filled by InterpolateAudiogram beforehand. The program-type row picks the offsets that are
 * subtracted, and the results can then be copied into the second target layout.
 */
#include "logiclayer/unTarget.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr std::array<double, 11> Frequencies{125,  250,  500,  750,  1000, 1500,
                                             2000, 3000, 4000, 6000, 8000};
// Positions in Frequencies and so in every Row: index 2 is 500 Hz, 4 is 1000 Hz and 6 is 2000 Hz.
constexpr int At500 = 2, At1000 = 4, At2000 = 6;

using Row = std::array<double, 11>;

// Frequency correction k of each formula.
constexpr Row NalrK{-20, -17, -8, -5, -3, 1, 1, -1, -2, -2, -3};
constexpr Row NalrpK{-15, -13, -9, -3, 0, 0, 0, -1, -2, -4, -9};

// Program-type offsets subtracted from the gains, by row.
constexpr std::array<Row, 8> Offsets50{{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {9, 12, 10, 8, 7, 5, 4, 4, 4, -1, -5},
    {-6, -6, -4, -3, -3, -3, -3, -4, -4, -4, -4},
    {6, -1, -8, -6, -5, -2, 1, 4, 7, 8, 9},
    {29, 15, 1, -1, -3, 1, 4, 6, 7, 0, -7},
    {29, 15, 1, -1, -3, 1, 4, 6, 7, 0, -7},
    {13, 13, 11, 8, 5, 3, 2, 1, 0, 0, 0},
    {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
}};
// Applied to a gain already derived from the reduced sng50, so an entry of Offsets50 shifts sng80
// as well.
constexpr std::array<Row, 8> Offsets80{{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {11, 13, 9, 7, 5, 4, 3, 4, 4, 3, 2},
    {-2, -2, -4, -3, -3, -3, -3, -2, -2, -1, 0},
    {6, 0, -7, -6, -5, -3, -2, 0, 2, 1, 1},
    {30, 16, 2, 0, -2, 0, 2, 3, 3, 1, 0},
    {30, 16, 2, 0, -2, 0, 2, 3, 3, 1, 0},
    {14, 13, 12, 8, 5, 3, 1, 0, 0, 0, 0},
    {9, 9, 9, 9, 9, 8, 8, 7, 7, 4, 2},
}};

// 2 kHz corrections: upper band bounds (inclusive) and one row per band, the last for above.
constexpr std::array<double, 6> Set0Bounds{90, 96, 102, 108, 114, 119};
constexpr std::array<Row, 7> Set0{{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2},
    {0, 4, 3, 1, 0, -1, -2, -2, -2, -2, -6},
    {0, 6, 4, 2, 0, -2, -3, -3, -3, -3, -7},
    {0, 8, 5, 2, 0, -3, -5, -5, -5, -5, -9},
    {0, 11, 7, 3, 0, -3, -6, -8, -8, -8, -12},
    {0, 13, 8, 4, 0, -4, -8, -8, -8, -8, -12},
    {0, 15, 9, 4, 0, -5, -9, -9, -9, -9, -13},
}};
// These bands start far lower than those of Set0, so moderate losses at 2 kHz already change the
// row here.
constexpr std::array<double, 9> Set1Bounds{60, 70, 80, 90, 96, 102, 108, 114, 119};
constexpr std::array<Row, 10> Set1{{
    {-13, -13, -12, -8, -3, -1, 2, 3, 1, 0, -1},
    {-12, -5, -3, -2, -1, 0, 3, 3, 0, -2, -3},
    {-11, -3, -2, -1, 0, 2, 2, 0, -2, -3, -5},
    {-10, -2, -1, 0, 1, 1, -1, -5, -7, -9, -13},
    {-9, 0, 1, 1, 2, 1, -2, -7, -9, -12, -16},
    {-8, 2, 3, 3, 4, 1, -3, -9, -12, -15, -19},
    {-7, 4, 6, 6, 6, -1, -4, -11, -14, -18, -22},
    {-6, 5, 8, 9, 7, -2, -6, -14, -17, -21, -25},
    {-5, 6, 14, 12, 7, -3, -8, -16, -20, -24, -29},
    {-4, 7, 23, 15, 8, -4, -9, -19, -23, -27, -31},
}};

// A value equal to a bound stays in the lower band: with Set0Bounds, 96 gives row 1 and 96.5 gives
// row 2. The index i is not checked here; TargetCorrection does that.
template <std::size_t N, std::size_t M>
double Banded(const std::array<double, N>& bounds, const std::array<Row, M>& rows, int i,
              double t) {
    // The search ends with band == N for values above the last bound, which needs one row more
    // than there are bounds.
    static_assert(M == N + 1);
    std::size_t band = 0;
    while (band < N && t > bounds[band]) ++band;
    return rows[band][static_cast<std::size_t>(i)];
}

double AxisOf(int index) {
    return std::log(1.0 + Frequencies[static_cast<std::size_t>(index)]);
}

// Example for the plain formula, row 0, 40 dB at every frequency: x is 6, so at 1000 Hz sng50 is
// 12.4 + 6 - 3 = 15.4. Then c is 10.4 / 2.9, about 3.59, and sng80 is about 11.81.
bool CalcTarget(const TAudiogram& h, TAutofitTarget& target, int row, bool plus) {
    const double pta = (h[At500] + h[At1000] + h[At2000]) / 3;
    // The added term lowers the gain while the mean loss is under 60: a mean of 40 gives 6 - 4 =
    // 2.
    const double x = plus ? 0.15 * pta + 0.2 * (pta - 60) : 0.15 * pta;
    const Row& k = plus ? NalrpK : NalrK;
    const std::size_t r = static_cast<std::size_t>(vt::logic::ProgramTypeRow(row));
    for (int i = 0; i < 11; ++i) {
        const auto at = static_cast<std::size_t>(i);
        float sng50 = static_cast<float>(TargetCorrection(i, plus ? 1 : 0, h[At2000]) +
                                         (0.31 * h[at] + x + k[at]));
        sng50 = static_cast<float>(sng50 - Offsets50[r][at]);
        // The divisor runs from 3.3 down to 2.3 over the eleven points, so it cannot reach zero.
        double c = (sng50 - 5) / (3.3 - 0.1 * i);
        if (!(c >= 0)) c = 0;  // negative or not a number
        float sng80 = static_cast<float>(sng50 - c);
        sng80 = static_cast<float>(sng80 - Offsets80[r][at]);
        target.sng50[at] = sng50;
        target.sng80[at] = sng80;
    }
    // With 40 dB at 1000 Hz this is 92.5, a tie that goes to the even 92.
    target.MPO = static_cast<std::int16_t>(vt::logic::RoundHalfEven((h[At1000] + 115) / 2 + 15));
    if (plus) target.ResGain = 0;
    return true;
}

}  // namespace

// Fills gaps in place along straight lines over log(1 + frequency). Missing points before the
// first known one extend the line through the first two known points; those after the last known
// one repeat its value.
void InterpolateAudiogram(TAudiogram& h) {
    std::optional<int> last, beforeLast;
    int gap = -1;  // first missing point since the last two known ones
    int known = 0;
    for (int i = 0; i < 11; ++i) {
        if (h[static_cast<std::size_t>(i)] == MissingThreshold) {
            // Only the first missing point is kept, so a gap at the low end outlives the first
            // known point until a second one gives a line.
            if (gap < 0) gap = i;
            continue;
        }
        ++known;
        beforeLast = last;
        last = i;
        if (beforeLast && gap >= 0) {
            const double x0 = AxisOf(*beforeLast), x1 = AxisOf(*last);
            const double y0 = h[static_cast<std::size_t>(*beforeLast)],
                         y1 = h[static_cast<std::size_t>(*last)];
            for (int j = gap; j < *last; ++j) {
                // Happens when the gap began before the first known point; that measured value
                // must stay.
                if (j == *beforeLast) continue;
                h[static_cast<std::size_t>(j)] = y0 + (y1 - y0) * (AxisOf(j) - x0) / (x1 - x0);
            }
            gap = -1;
        }
    }
    if (known == 0) {
        // Nothing to go by: no loss assumed, the same as an ear without an audiogram.
        h.fill(0);
    } else if (known == 1) {
        const double only = h[static_cast<std::size_t>(*last)];
        for (double& value : h) {
            if (value == MissingThreshold) value = only;
        }
    } else if (gap >= 0) {
        for (int j = gap; j <= 10; ++j)
            h[static_cast<std::size_t>(j)] = h[static_cast<std::size_t>(*last)];
    }
}

// Set 0 selects the first table, and any other value the second. An index outside 0 to 10 adds
// nothing.
double TargetCorrection(int i, int set, double t) {
    if (i < 0 || i > 10) return 0;
    return set == 0 ? Banded(Set0Bounds, Set0, i, t) : Banded(Set1Bounds, Set1, i, t);
}

bool CalcTargetNALR(const TAudiogram& audiogram, TAutofitTarget& target, int row) {
    return CalcTarget(audiogram, target, row, false);
}

bool CalcTargetNALRP(const TAudiogram& audiogram, TAutofitTarget& target, int row) {
    return CalcTarget(audiogram, target, row, true);
}

namespace vt::logic {

// The result is always 0 to 7, a valid row of both offset tables. Type 8 shares row 1, and any
// other unknown type falls back to row 0, which subtracts nothing.
int ProgramTypeRow(std::int32_t deviceType) {
    if (deviceType >= 0 && deviceType <= 7) return deviceType;
    return deviceType == 8 ? 1 : 0;
}

// Ties go to the even neighbour, for negative values too: 2.5 gives 2, 3.5 gives 4 and -2.5 gives
// -2.
std::int64_t RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double rest = value - floor;
    auto result = static_cast<std::int64_t>(floor);
    if (rest > 0.5 || (rest == 0.5 && result % 2 != 0)) ++result;
    return result;
}

TAutofitTarget TargetOfFormula(std::int32_t formula, const TAudiogram& audiogram, int row) {
    // Zeroed first because the plain formula does not write ResGain.
    TAutofitTarget target{};
    if (formula == 1)
        CalcTargetNALR(audiogram, target, row);
    else
        CalcTargetNALRP(audiogram, target, row);
    return target;
}

TAutofit2Target Autofit2TargetOf(const TAutofitTarget& target) {
    TAutofit2Target second{};
    std::copy(std::begin(target.sng50), std::end(target.sng50), std::begin(second.sng50));
    std::copy(std::begin(target.sng80), std::end(target.sng80), std::begin(second.sng80));
    second.MPO = target.MPO;
    second.ResGain = target.ResGain;
    return second;
}

}  // namespace vt::logic
