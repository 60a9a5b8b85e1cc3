// The extension programmer's sweep: each family whose driver speaks through it, driven at the
// driver library's exports clean and then with one glitch of the extension library per run, each
// run held to the invariants of RunCheck.h. Cells listed in known-unclean.txt may fail; a listed
// cell that comes out clean fails the test.
#include <gtest/gtest.h>

#include "ExtensionSweep.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::safety;

class ExtensionProgrammerSweep : public ::testing::TestWithParam<Cell> {};

TEST_P(ExtensionProgrammerSweep, EveryGlitchLeavesBothInstrumentsSafeAndIsAnsweredAsFailure) {
    const Cell& cell = GetParam();
    vt::test::TempDir dir;
    ExtensionSweep sweep(cell, dir.path());
    const auto runs = sweepCell(cell, [&](const Fault& fault) { return sweep.run(fault); });
    ASSERT_GT(runs.front().boxCalls, 0) << cell.label() << ": the clean run made no box call";
    // A stand-in that ignored its switches would leave every run as clean as the first.
    for (const RunOutcome& run : runs) {
        if (run.fault.kind == Fault::None) continue;
        EXPECT_GT(run.failedBoxCalls, 0) << run.fault.text() << ": no call of the library failed";
    }
    publishTable(cell, runs);
    const std::string mismatch = knownListMismatch(cell, runs, VT_SAFETY_KNOWN);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

INSTANTIATE_TEST_SUITE_P(Cells, ExtensionProgrammerSweep, ::testing::ValuesIn(extensionCells()),
                         [](const auto& info) { return info.param.testName(); });

}  // namespace
