// The flows sweep: on every family and box of the safety sweep, the flows a clinic runs answer
// success on every ear asked and leave in the instruments what was asked. Flows listed in
// known-failing-flows.txt may fail; a listed flow that holds fails the test, so that a mend
// shows as a line to remove from the list.
#include <gtest/gtest.h>

#include "FlowsSweep.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::safety;

class FlowsSweep : public ::testing::TestWithParam<Cell> {};

TEST_P(FlowsSweep, EveryFlowReachesBothInstruments) {
    const Cell& cell = GetParam();
    vt::test::TempDir dir;
    Sweep sweep(cell, dir.path());
    EXPECT_EQ(reportFlows(cell, runFlows(sweep), VT_FLOWS_KNOWN), "");
}

INSTANTIATE_TEST_SUITE_P(Cells, FlowsSweep, ::testing::ValuesIn(allCells()),
                         [](const auto& info) { return info.param.testName(); });

}  // namespace
