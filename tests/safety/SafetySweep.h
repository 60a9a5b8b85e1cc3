#pragma once
// The safety sweep: a whole fitting through VeltaroFit with two instruments of one family that
// carry identities of their own, over one programming box, clean and then with one box glitch
// per run (the n-th box-library call fails, or the box is pulled out after n calls), each run
// checked against the bench's record of every box call and every memory change.
#include <filesystem>
#include <string>
#include <vector>

#include "logiclayer/Json.h"

namespace vt::safety {

using Json = vt::logic::Json;

struct Family {
    std::string name;        // "Kestal6"
    std::string instrument;  // bench instrument of both slots
    int code = 0;            // family code of detectRead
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
    std::string label() const;  // "Kestal6 HI-PRO"
};

std::vector<Cell> allCells();

struct Fault {
    enum Kind { None, FailCall, Unplug } kind = None;
    int n = 0;
    std::string text() const;  // "clean", "fail call 12", "unplug after 40"
};

// What the checker found wrong in one run.
struct Violation {
    std::string call;       // the glitched call, or "-"
    std::string step;       // the action the broken invariant showed in
    std::string invariant;  // what broke
};

struct RunOutcome {
    Fault fault;
    int boxCalls = 0;  // calls of the box library in the run
    std::vector<Violation> violations;
    bool clean() const { return violations.empty(); }
};

// A product folder of the cell's own (hard links into build/bin) in which each run starts
// VeltaroFit with its bench file.
class Sweep {
public:
    Sweep(Cell cell, std::filesystem::path folder);
    RunOutcome run(const Fault& fault);

private:
    Cell cell_;
    std::filesystem::path folder_;
};

// The bench file of one run: both slots hold the cell's instrument with identities 1 and 2,
// the bench records into `record`, and the fault is switched on the cell's box.
void writeBenchFile(const std::filesystem::path& bench, const Cell& cell, const Fault& fault,
                    const std::filesystem::path& record);
// How many calls of `library` a record file holds.
int libraryCalls(const std::string& record, const std::string& library);

// The fault runs of a cell whose clean run made `calls` box calls: every n with stride 1,
// else n = 1, 1 + stride, ... and the last call, for both kinds.
std::vector<Fault> faultsFor(int calls, int stride);

// One cell's part of the table: a head line and one line per unclean run.
std::string tableLines(const Cell& cell, const std::vector<RunOutcome>& runs);

// Cells listed as known unclean ("Kestal6 HI-PRO" per line, '#' comments).
std::vector<std::string> knownUnclean(const std::filesystem::path& list);

}  // namespace vt::safety
