/*
 * Runs a cell once without a fault and then once per chosen fault, and compares the result with
 * the list of cells known to be unclean. The clean run comes first because its box call count
 * decides the stride and the faults to try. It stays at the front of the list, where
 * expectAsListed reads its call count again. The comparison works both ways, so a listed cell that
 * has become clean fails too.
 */
#include "CellSweep.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace vt::safety {

namespace {
// Fault runs of each kind per cell when no stride is given.
constexpr int kRunsPerKind = 8;
constexpr int kHiproRunsPerKind = 24;
}  // namespace

int strideFor(const Cell& cell, int calls) {
    // Text that atoi reads as zero or less becomes a stride of 1.
    if (const char* stride = std::getenv("VELTARO_SAFETY_STRIDE"); stride != nullptr && *stride)
        return std::max(1, std::atoi(stride));
    const int runs = cell.box.key == "hipro" ? kHiproRunsPerKind : kRunsPerKind;
    // Rounds up, so the stride never gives more than the wanted runs: 100 calls give 13 for 8 runs
    // and 5 for 24.
    return std::max(1, (calls + runs - 1) / runs);
}

std::vector<RunOutcome> sweepCell(const Cell& cell,
                                  const std::function<RunOutcome(const Fault&)>& run) {
    // A default Fault is the clean run.
    std::vector<RunOutcome> runs = {run({})};
    const int calls = runs.front().boxCalls;
    if (calls <= 0) return runs;
    for (const Fault& fault : faultsFor(calls, strideFor(cell, calls))) runs.push_back(run(fault));
    return runs;
}

void expectAsListed(const Cell& cell, const std::vector<RunOutcome>& runs,
                    const std::filesystem::path& known) {
    ASSERT_FALSE(runs.empty());
    EXPECT_GT(runs.front().boxCalls, 0) << cell.label() << ": the clean run made no box call";
    const std::string table = tableLines(cell, runs);
    std::cout << table;
    if (const char* folder = std::getenv("VELTARO_SAFETY_TABLE"); folder != nullptr && *folder) {
        std::string name = cell.label();
        std::replace(name.begin(), name.end(), ' ', '_');
        std::ofstream(std::string(folder) + "/" + name + ".txt") << table;
    }

    const auto listedCells = knownUnclean(known);
    const bool listed =
        std::find(listedCells.begin(), listedCells.end(), cell.label()) != listedCells.end();
    const bool clean =
        std::all_of(runs.begin(), runs.end(), [](const RunOutcome& r) { return r.clean(); });
    EXPECT_FALSE(!clean && !listed) << cell.label() << " is unclean and not in known-unclean.txt:\n"
                                    << table;
    EXPECT_FALSE(clean && listed) << cell.label()
                                  << " is clean now: remove it from known-unclean.txt";
}

std::string cellTestName(const ::testing::TestParamInfo<Cell>& info) {
    std::string name = info.param.family.name + "_" + info.param.box.name;
    // GoogleTest accepts only letters, digits and underscores in a parameterized test's name.
    name.erase(
        std::remove_if(name.begin(), name.end(), [](char c) { return c == '-' || c == ' '; }),
        name.end());
    return name;
}

// GoogleTest finds this through the namespace of Cell, so it has to stay in vt::safety.
void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cell.label();
}

}  // namespace vt::safety
