// The extension programmer's sweep: each family whose driver speaks through it, driven at the
// driver library's exports clean and then with one glitch of the extension library per run, each
// run held to the invariants of RunCheck.h. Cells listed in known-unclean.txt may fail; a listed
// cell that comes out clean fails the test.
#include <gtest/gtest.h>

#include "ExtensionSweep.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::safety;

class ExtensionSweep : public ::testing::TestWithParam<Cell> {};

TEST_P(ExtensionSweep, GlitchesStaySafe) {
    const Cell& cell = GetParam();
    vt::test::TempDir dir;
    const auto runs =
        sweepCell(cell, [&](const Fault& fault) { return runAtExports(cell, dir.path(), fault); });
    EXPECT_EQ(reportCell(cell, runs, VT_SAFETY_KNOWN), "");
    // A stand-in that ignored its switches would leave every run as clean as the first.
    for (const RunOutcome& run : runs) {
        if (run.fault.kind == Fault::None) continue;
        EXPECT_GT(run.failedBoxCalls, 0) << run.fault.text() << ": no call of the library failed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, ExtensionSweep, ::testing::ValuesIn(extensionCells()),
                         [](const auto& info) { return info.param.testName(); });

}  // namespace
