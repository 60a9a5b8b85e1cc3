/*
 * Runs one Halvik fitting per fault in a child process and turns what it leaves on disk into a
 * RunOutcome. The bench file and environment go in first, then the child runs under a time limit,
 * and its record and steps files are judged last.
 */
#include "HalvikSweep.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "RunCheck.h"
#include "platform/Process.h"
#include "testsupport/TestSupport.h"

namespace vt::safety {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A run takes milliseconds on the bench; one that has not ended by then hangs.
constexpr auto kRunWait = 30s;

}  // namespace

std::vector<Cell> halvikCells() {
    const std::vector<Family> families = {{"Halvik3910", "halvik3910", 0},
                                          {"HalvikAngel4", "halvikangel4", 0}};
    const std::vector<BoxKind> boxes = {{"HI-PRO", 0, "hipro", "HalvikCore"},
                                        {"mCard", 1, "mcard", "HalvikCore"}};
    std::vector<Cell> cells;
    // Two families on two boxes give four cells, Halvik3910 on both boxes first.
    for (const Family& family : families)
        for (const BoxKind& box : boxes) cells.push_back({family, box});
    return cells;
}

RunOutcome runHalvik(const Cell& cell, const fs::path& folder, const Fault& fault) {
    RunOutcome outcome;
    outcome.fault = fault;
    const fs::path bench = folder / "bench.txt";
    const fs::path record = folder / "record.txt";
    const fs::path stepsFile = folder / "steps.txt";
    writeBenchFile(cell, fault, bench, record);
    // Runs may share a folder, and a child that exits before opening its steps file would
    // otherwise leave the previous run's steps to be judged.
    fs::remove(stepsFile);
    setenv("VELTARO_SIM", bench.c_str(), 1);
    setenv("VELTARO_TIME_SCALE", "0", 1);

    const auto child = vt::process::spawn(
        VT_HALVIK_SWEEP_RUN, {(vt::test::binDir() / "HalvikDLL.so").string(),
                              std::to_string(cell.box.interfaceType), stepsFile.string()});
    if (!child.ok()) {
        outcome.violations.push_back({"-", "start", "halvik_sweep_run: " + child.error});
        return outcome;
    }
    auto exitCode = vt::process::waitForExit(child.pid, kRunWait);
    if (!exitCode) {
        ::kill(child.pid, SIGKILL);
        // Waits again after the kill, so that the child is gone before its files are read.
        vt::process::waitForExit(child.pid, kRunWait);
        outcome.violations.push_back({"-", "end", "the run did not end"});
    } else if (*exitCode != 0) {
        outcome.violations.push_back(
            {"-", "end", "the run ended with exit code " + std::to_string(*exitCode)});
    }

    // Reached after a hang or a bad exit too: the child flushes each step's line, so finished
    // steps still count.
    const std::vector<StepWindow> steps = readStepWindows(stepsFile);
    judgeRun(cell, record, steps, outcome);
    return outcome;
}

}  // namespace vt::safety
