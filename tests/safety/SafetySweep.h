#pragma once
// The safety sweep: a whole fitting through VeltaroFit with two instruments of one family that
// carry identities of their own, over one programming box, clean and then with one box glitch
// per run (the n-th box-library call fails, or the box is pulled out after n calls), each run
// checked against the bench's record of every box call and every memory change.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "logiclayer/Json.h"

namespace vt::safety {

using Json = vt::logic::Json;

struct Family {
    std::string name;        // "Kestal6"
    std::string instrument;  // bench instrument of both slots
    int code = 0;            // family code of detectRead
    // A program-type change rewrites and burns the manufacturer data, where the types live.
    bool programTypeInFactory = false;
};

struct BoxKind {
    std::string name;       // "HI-PRO"
    int interfaceType = 0;  // detectRead's interface
    std::string key;        // the bench settings key ("hipro")
    std::string library;    // the bench's name of its library in the record ("HIP32225")
};

struct Cell {
    Family family;
    BoxKind box;
    std::string label() const;     // "Kestal6 HI-PRO"
    std::string testName() const;  // "Kestal6_HIPRO": no '-' or ' '
    // The box only reads this family's instruments: writes and burns answer their refusal.
    bool readingBox() const;
};

// Whether a step reaches an instrument's memory ("write", "save", "writeSave").
bool writesInstrument(const std::string& action);
// Names the cell in test output instead of dumping its bytes.
void PrintTo(const Cell& cell, std::ostream* out);

std::vector<Cell> allCells();

struct Fault {
    enum Kind { None, FailCall, Unplug } kind = None;
    int n = 0;
    std::optional<int> code;   // FailCall: the code the call fails with, else the stand-in's own
    bool staleAnswer = false;  // FailCall on HI-PRO: a failed answer read leaves the one before
    std::vector<std::string> bench;  // further lines of the run's bench file
    // "clean", "fail call 12", "fail call 12 with code 0", "fail call 12 leaving a stale
    // answer", "unplug after 40"
    std::string text() const;
};

// What the checker found wrong in one run.
struct Violation {
    std::string call;       // the glitched call, or "-"
    std::string step;       // the action the broken invariant showed in
    std::string invariant;  // what broke
};

struct RunOutcome {
    Fault fault;
    int boxCalls = 0;        // calls of the box library in the run
    int failedBoxCalls = 0;  // of them, failed by the glitch or met unplugged
    std::vector<Violation> violations;
    // Per step, the first and last box call it made (1-based), or {0, 0} when it made none.
    std::vector<std::pair<int, int>> stepCalls;
    // The n of the box calls in the windows of the steps that carry the memory invariants
    // (write and save), and of every close that answers a code: the clean run's tell the sweep
    // which calls to fail each once.
    std::vector<int> denseCalls;
    bool clean() const { return violations.empty(); }
};

// A product folder of the cell's own (hard links into build/bin) in which each run starts
// VeltaroFit with its bench file.
class Sweep {
public:
    Sweep(Cell cell, std::filesystem::path folder);
    RunOutcome run(const Fault& fault);

    const Cell& cell() const { return cell_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path bench() const { return folder_ / "bench.txt"; }
    std::filesystem::path record() const { return folder_ / "record.txt"; }

private:
    Cell cell_;
    std::filesystem::path folder_;
};

// The fault runs of a cell whose clean run made `calls` box calls: every n with stride 1,
// else n = 1, 1 + stride, ... and the last call, for both kinds.
std::vector<Fault> faultsFor(int calls, int stride);
// One failed call at each of `dense` (the write and save windows of the clean run); on HI-PRO
// by turns with code 0 and with the stand-in's own code leaving a stale answer.
std::vector<Fault> denseFaults(const Cell& cell, const std::vector<int>& dense);

// One cell's part of the table: a head line and one line per unclean run.
std::string tableLines(const Cell& cell, const std::vector<RunOutcome>& runs);

// Cells listed as known unclean ("Kestal6 HI-PRO" per line, '#' comments).
std::vector<std::string> knownUnclean(const std::filesystem::path& list);

// What every sweep shares, whatever drives its runs.
struct StepWindow;  // RunCheck.h

// Microseconds of the monotonic clock, as the bench's record gives its times.
long long monotonicNow();
std::string readAll(const std::filesystem::path& path);
// The step windows a run's driving process wrote, one JSON object a line as each step ended
// ("action", "begin", "end", "result"; "ears" asked for, both when absent; "asksFactory",
// "loadsAll", "asks"). A line cut by a process that died is left out.
std::vector<StepWindow> readStepWindows(const std::filesystem::path& path);

// The bench file of one run: both slots of the cell's family with identities of their own (the
// right slot empty when `rightEar` is false), the record file, and the glitch on the cell's box.
void writeBenchFile(const Cell& cell, const Fault& fault, const std::filesystem::path& bench,
                    const std::filesystem::path& record, bool rightEar = true);
// The calls of the cell's box library in a record's text, in order.
struct BoxCall {
    long long time = 0;
    bool failed = false;
    std::string name;  // the call as the record wrote it, e.g. "Logout()"
};
std::vector<BoxCall> boxCalls(const Cell& cell, const std::string& record);
// Counts the calls of the cell's box library in the record and adds what the invariants find;
// a run without a glitch must also be a whole fitting, every step answering success on every
// ear it asked for (on a reading box, refusal of the steps that write).
void judgeRun(const Cell& cell, const std::filesystem::path& record,
              const std::vector<StepWindow>& steps, RunOutcome& outcome);
// VELTARO_SAFETY_STRIDE when set; else the CI's, a fixed number of fault runs of each kind per
// cell (more over HI-PRO, the box every family speaks through).
int strideFor(const Cell& cell, int calls);
// The clean run, then one run per fault at the cell's stride, and a failure of the middle call
// of each step that no fault of the stride meets; only the clean run when it made no box call.
std::vector<RunOutcome> sweepCell(const Cell& cell,
                                  const std::function<RunOutcome(const Fault&)>& run);
// Lines of a table, printed and, with VELTARO_SAFETY_TABLE, written to that folder as
// `name`.txt (spaces made '_').
void publishLines(const std::string& name, const std::string& lines);
// The cell's table lines, printed and, with VELTARO_SAFETY_TABLE, written to that folder.
std::string publishTable(const Cell& cell, const std::vector<RunOutcome>& runs);
// Publishes the cell's table; empty when the cell's outcome agrees with the known-unclean
// `list` and its clean run made box calls, else what is wrong.
std::string reportCell(const Cell& cell, const std::vector<RunOutcome>& runs,
                       const std::filesystem::path& list);

}  // namespace vt::safety
