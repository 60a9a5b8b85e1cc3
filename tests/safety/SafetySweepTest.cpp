// The safety sweep: every family on every box its driver speaks through, a whole fitting clean
// and then with one box glitch per run, each run held to the invariants of RunCheck.h. Cells
// listed in known-unclean.txt may fail; a listed cell that comes out clean fails the test, so
// that a mend shows as a line to remove from the list.
#include <gtest/gtest.h>

#include "CellSweep.h"
#include "SafetySweep.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::safety;

class SafetySweep : public ::testing::TestWithParam<Cell> {};

TEST_P(SafetySweep, EveryGlitchLeavesBothInstrumentsSafeAndIsAnsweredAsFailure) {
    const Cell& cell = GetParam();
    vt::test::TempDir dir;
    Sweep sweep(cell, dir.path());
    expectAsListed(cell, sweepCell(cell, [&](const Fault& fault) { return sweep.run(fault); }),
                   VT_SAFETY_KNOWN);
}

INSTANTIATE_TEST_SUITE_P(Cells, SafetySweep, ::testing::ValuesIn(allCells()), cellTestName);

}  // namespace
