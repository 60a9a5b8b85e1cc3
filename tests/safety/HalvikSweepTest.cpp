// The safety sweep of the Halvik instruments through HalvikDLL.so: each Halvik family on each
// box its library's programmers reach, the fitting clean and then with one box glitch per run,
// each run held to the invariants of RunCheck.h and listed like the other cells.
#include <gtest/gtest.h>

#include "HalvikSweep.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::safety;

class HalvikSweep : public ::testing::TestWithParam<Cell> {};

TEST_P(HalvikSweep, GlitchesStaySafe) {
    const Cell& cell = GetParam();
    vt::test::TempDir dir;
    const auto runs =
        sweepCell(cell, [&](const Fault& fault) { return runHalvik(cell, dir.path(), fault); });
    EXPECT_EQ(reportCell(cell, runs, VT_SAFETY_KNOWN), "");
}

INSTANTIATE_TEST_SUITE_P(Cells, HalvikSweep, ::testing::ValuesIn(halvikCells()),
                         [](const auto& info) { return info.param.testName(); });

}  // namespace
