// The safety sweep: every family on every box its driver speaks through, a whole fitting clean
// and then with one box glitch per run, each run held to the invariants of RunCheck.h. Cells
// listed in known-unclean.txt may fail; a listed cell that comes out clean fails the test, so
// that a mend shows as a line to remove from the list.
#include <gtest/gtest.h>

#include "SafetySweep.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::safety;

class SafetySweep : public ::testing::TestWithParam<Cell> {};

TEST_P(SafetySweep, GlitchesStaySafe) {
    const Cell& cell = GetParam();
    vt::test::TempDir dir;
    Sweep sweep(cell, dir.path());
    const auto runs = sweepCell(cell, [&](const Fault& fault) { return sweep.run(fault); });
    EXPECT_EQ(reportCell(cell, runs, VT_SAFETY_KNOWN), "");
}

INSTANTIATE_TEST_SUITE_P(Cells, SafetySweep, ::testing::ValuesIn(allCells()),
                         [](const auto& info) { return info.param.testName(); });

}  // namespace
