#pragma once
// The flows sweep: everything the clinician asks still reaches the instrument. For each cell of
// the safety sweep, the flows a clinic runs through VeltaroFit, each a run of its own on the
// same bench with identities: every step answers success on every ear it asks for, and the
// values it asked for read back after a new detection.
#include <string>
#include <vector>

#include "SafetySweep.h"

namespace vt::safety {

struct FlowOutcome {
    std::string flow;     // "redetect"
    std::string failure;  // the first step that did not hold, empty when the flow held
};

// The flows in table order.
std::vector<std::string> flowNames();

// Every flow on the sweep's cell.
std::vector<FlowOutcome> runFlows(const Sweep& sweep);

// The cell's line of the flows table: family | box | one column per flow ("ok", "FAIL",
// "xfail" when listed in `known`), then one line per failed flow.
std::string flowsLines(const Cell& cell, const std::vector<FlowOutcome>& outcomes,
                       const std::vector<std::string>& known);

// Publishes the cell's line; empty when every flow held or failed as listed in `list`
// ("Kestal4 HI-PRO redetect" per line), else what is wrong (a listed flow that now holds too).
std::string reportFlows(const Cell& cell, const std::vector<FlowOutcome>& outcomes,
                        const std::filesystem::path& list);

}  // namespace vt::safety
