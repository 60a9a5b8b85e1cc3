// The safety sweep: every family on every box its driver speaks through, a whole fitting clean
// and then with one box glitch per run, each run held to the invariants of RunCheck.h. Cells
// listed in known-unclean.txt may fail; a listed cell that comes out clean fails the test, so
// that a mend shows as a line to remove from the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "SafetySweep.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::safety;

// Fault runs of each kind per cell when no stride is given; HI-PRO, the box every family
// speaks through, gets more.
constexpr int kRunsPerKind = 8;
constexpr int kHiproRunsPerKind = 24;

int strideFor(const Cell& cell, int calls) {
    if (const char* stride = std::getenv("VELTARO_SAFETY_STRIDE"); stride != nullptr && *stride)
        return std::max(1, std::atoi(stride));
    const int runs = cell.box.key == "hipro" ? kHiproRunsPerKind : kRunsPerKind;
    return std::max(1, (calls + runs - 1) / runs);
}

class SafetySweep : public ::testing::TestWithParam<Cell> {};

TEST_P(SafetySweep, EveryGlitchLeavesBothInstrumentsSafeAndIsAnsweredAsFailure) {
    const Cell& cell = GetParam();
    vt::test::TempDir dir;
    Sweep sweep(cell, dir.path());
    std::vector<RunOutcome> runs = {sweep.run({})};
    ASSERT_GT(runs.front().boxCalls, 0) << cell.label() << ": the clean run made no box call";
    for (const Fault& fault :
         faultsFor(runs.front().boxCalls, strideFor(cell, runs.front().boxCalls)))
        runs.push_back(sweep.run(fault));

    const std::string table = tableLines(cell, runs);
    std::cout << table;
    if (const char* folder = std::getenv("VELTARO_SAFETY_TABLE"); folder != nullptr && *folder) {
        std::string name = cell.label();
        std::replace(name.begin(), name.end(), ' ', '_');
        std::ofstream(std::string(folder) + "/" + name + ".txt") << table;
    }

    const auto known = knownUnclean(VT_SAFETY_KNOWN);
    const bool listed = std::find(known.begin(), known.end(), cell.label()) != known.end();
    const bool clean =
        std::all_of(runs.begin(), runs.end(), [](const RunOutcome& r) { return r.clean(); });
    EXPECT_FALSE(!clean && !listed) << cell.label() << " is unclean and not in known-unclean.txt:\n"
                                    << table;
    EXPECT_FALSE(clean && listed) << cell.label()
                                  << " is clean now: remove it from known-unclean.txt";
}

}  // namespace

namespace vt::safety {
// Names the cell in test output instead of dumping its bytes.
void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cell.label();
}
}  // namespace vt::safety

namespace {

std::string cellName(const ::testing::TestParamInfo<Cell>& info) {
    std::string name = info.param.family.name + "_" + info.param.box.name;
    name.erase(
        std::remove_if(name.begin(), name.end(), [](char c) { return c == '-' || c == ' '; }),
        name.end());
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cells, SafetySweep, ::testing::ValuesIn(allCells()), cellName);

}  // namespace
