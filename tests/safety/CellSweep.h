#pragma once
// What every sweep's cell test does once it can run one glitch: the clean run, then the fault
// runs at the stride; the cell's table lines (printed, and written into VELTARO_SAFETY_TABLE
// for scripts/safety); and the check against the known-unclean list.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "SafetySweep.h"

namespace vt::safety {

// The stride of a cell whose clean run made `calls` box calls: VELTARO_SAFETY_STRIDE when set,
// else about 24 runs of each kind on HI-PRO, the box every family speaks through, and 8 on the
// others.
int strideFor(const Cell& cell, int calls);

// The clean run and the fault runs of the cell; the clean run alone when it made no box call.
std::vector<RunOutcome> sweepCell(const Cell& cell,
                                  const std::function<RunOutcome(const Fault&)>& run);

// Prints and files the cell's table lines, and fails the current test when the clean run made
// no box call, or when the cell is unclean and not listed in `known`, or listed and clean.
void expectAsListed(const Cell& cell, const std::vector<RunOutcome>& runs,
                    const std::filesystem::path& known);

// The name of a cell's test: "Kestal6_HIPRO" (family and box without '-' or ' ').
std::string cellTestName(const ::testing::TestParamInfo<Cell>& info);
// Names the cell in test output instead of dumping its bytes.
void PrintTo(const Cell& cell, std::ostream* out);

}  // namespace vt::safety
