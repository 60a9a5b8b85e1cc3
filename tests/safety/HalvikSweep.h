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

class HalvikSweep {
public:
    HalvikSweep(Cell cell, std::filesystem::path folder);
    RunOutcome run(const Fault& fault);

private:
    Cell cell_;
    std::filesystem::path folder_;
};

}  // namespace vt::safety
