#pragma once
// The safety sweep of the Halvik instruments: the fitting goes through HalvikDLL.so's exports
// (halvik_sweep_run, a process per run) instead of VeltaroFit, over the boxes the Halvik
// library's programmers reach on the bench; each run is held to the same invariants.
#include <filesystem>
#include <vector>

#include "SafetySweep.h"

namespace vt::safety {

// The Halvik families (their bench instruments) on HI-PRO and mCard, the boxes of HalvikDLL's
// interface types 0 and 1.
std::vector<Cell> halvikCells();

// One run of a Halvik cell in `folder` (its bench, record and steps files).
RunOutcome runHalvik(const Cell& cell, const std::filesystem::path& folder, const Fault& fault);

}  // namespace vt::safety
