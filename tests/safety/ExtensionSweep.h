#pragma once
// The extension programmer's sweep: no action of the program names an extension library (only
// the drivers' own Set_extension does), so the families that speak through it are driven at
// their libraries' exports, in the order the family layer calls them, over the bench's
// extension stand-in. Each run is a child process of its own, since a driver library keeps its
// state for the life of the process; the runs are judged as the whole-program sweep's are.
#include <filesystem>
#include <vector>

#include "SafetySweep.h"

namespace vt::safety {

// Kestal6, Kestal4 and Kestal8 over the extension programmer (interface type 100).
std::vector<Cell> extensionCells();

// One run of `cell` with `fault`, its bench and record files in `folder`.
RunOutcome runAtExports(const Cell& cell, const std::filesystem::path& folder, const Fault& fault);

}  // namespace vt::safety
