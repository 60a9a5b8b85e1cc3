/*
 * Drives a hearing-instrument fitting once without a glitch and then once per planned glitch, and
 * judges each run from the record of box calls it leaves behind. sweepCell takes the count and
 * numbering of box calls from the first run to choose which calls to fail or unplug later. For
 * each fault, Sweep::run writes the bench file, starts the program, plays the steps and hands the
 * record to judgeRun, which matches calls to steps by time. The results stay in run order with the
 * clean run first, because the table and the final verdict read it from the front.
 */
#include "SafetySweep.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "EffectCheck.h"
#include "ProgramRun.h"
#include "RunCheck.h"
#include "platform/BoundedJson.h"
#include "testsupport/TestSupport.h"

namespace vt::safety {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the fitting's "set" of both ears asks of each, and its later one of the right ear alone.
const Json kAskedGains = Json::array({{{"MatrixGain", 30}}, {{"MatrixGain", 25}}});
// The null holds the place of ear 0, so that index 1 is still the right ear. Its 27 differs from
// the 25 asked of that ear before, so a value left over from the first "set" can be told from the
// second.
const Json kRightGain = Json::array({nullptr, {{"MatrixGain", 27}}});

// The fitting of the sweep: every kind of step that reads, changes, writes or burns.
std::vector<std::pair<std::string, Json>> fitting(const Cell& cell) {
    // Both sides are detected as the same family, with the interface number taken from the cell's
    // box. The object has no "channel", so Sweep::run falls back to 2 and counts the step as one
    // that asks for both ears.
    const Json detect = {{"interface", cell.box.interfaceType},
                         {"left", cell.family.code},
                         {"right", cell.family.code},
                         {"left_id", 1220},
                         {"right_id", 1220}};
    const Json both = {{"channel", 2}};
    return {
        {"detectRead", detect},
        {"read", both},
        {"get", {{"channel", 2}, {"program", 1}, {"BasicPA", {"MatrixGain", "PgType"}}}},
        {"set",
         {{"channel", 2},
          {"program", 1},
          {"BasicPA",
           {{"MatrixGain",
             {{"0", kAskedGains[0]["MatrixGain"]}, {"1", kAskedGains[1]["MatrixGain"]}}}}}}},
        {"write", {{"channel", 2}, {"updateType", 0}}},
        {"save", {{"channel", 2}, {"audioOn", true}}},
        {"getTarget",
         {{"channel", 2},
          {"audiogram", Json::array({40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40})},
          {"programType", 0},
          {"formula", 1}}},
        {"autofit", {{"channel", 2}, {"program", 1}}},
        {"guiOverallGain", {{"channel", 2}, {"program", 1}, {"span", 2}}},
        // One ear written alone: the other one's memory stays as it is.
        {"set",
         {{"channel", 1},
          {"program", 1},
          {"BasicPA", {{"MatrixGain", kRightGain[1]["MatrixGain"]}}}}},
        {"write", {{"channel", 1}, {"updateType", 0}}},
        {"setProgramType", {{"channel", 2}, {"program", 1}, {"programType", 1}}},
        {"detectRead", detect},
        {"get", {{"channel", 2}, {"program", 1}, {"BasicPA", {"MatrixGain", "PgType"}}}},
    };
}

}  // namespace

// Step windows and record times are compared directly in judgeRun, so both must come from the same
// clock. A steady clock is not moved by changes to the system time, which could otherwise shift a
// call into another step's window.
long long monotonicNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A file that cannot be opened gives an empty string instead of an error. For judgeRun a missing
// record therefore means a run with no box calls, and for readStepWindows a missing file means no
// steps.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Cell::label() const {
    return family.name + " " + box.name;
}

// GoogleTest takes only letters, digits and underscores in the name of a parameterized test, and
// the names must differ from each other within the suite.
std::string Cell::testName() const {
    std::string name = family.name + "_" + box.name;
    std::erase_if(name, [](char c) { return c == '-' || c == ' '; });
    return name;
}

// Kestal16 is the exception on CF2: its writes there must succeed in the clean run, while those of
// the other families on that box must be refused.
bool Cell::readingBox() const {
    return box.key == "cf2" && family.name != "Kestal16";
}

bool writesInstrument(const std::string& action) {
    return action == "write" || action == "save" || action == "writeSave";
}

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cell.label();
}

// Gives 32 cells: three families on the four shared boxes (12), three on those and CF2 (15), and
// Kestal16 on all five (5). Labels must stay unique, since they name the table files and the
// entries of the known-unclean list.
std::vector<Cell> allCells() {
    const std::vector<Family> extensionFamilies = {{"Kestal6", "kestal6", 8, true},
                                                   {"Kestal4", "kestal4", 9, true},
                                                   {"Kestal8", "kestal8", 10}};
    const std::vector<Family> cf2Families = {
        {"Ulmar", "ulmar", 6}, {"BrannicNR", "brannicnr", 4}, {"Tovrek", "tovrek", 3}};
    const std::vector<BoxKind> shared = {{"HI-PRO", 0, "hipro", "HIP32225"},
                                         {"mCard", 1, "mcard", "MCARD32"},
                                         {"NOAHlink", 3, "noahlink", "nl_threewire"},
                                         {"eMiniTec", 5, "eminitec", "GXVQ"}};
    std::vector<Cell> cells;
    // The extension programmer's library is named only through the drivers' Set_extension,
    // which no action of the program reaches: ExtensionSweep.h drives it at the exports.
    for (const Family& family : extensionFamilies)
        for (const BoxKind& box : shared) cells.push_back({family, box});
    for (const Family& family : cf2Families) {
        for (const BoxKind& box : shared) cells.push_back({family, box});
        cells.push_back({family, {"CF2", 4, "cf2", "DSXXX"}});
    }
    // Kestal16 has no driver: its outside server reaches the instruments through the box
    // libraries, and is the detector of every other family too.
    const Family kestal16 = {"Kestal16", "kestal16", 11};
    for (const BoxKind& box : shared) cells.push_back({kestal16, box});
    cells.push_back({kestal16, {"CF2", 4, "cf2", "DSXXX"}});
    return cells;
}

// Further bench lines are not part of the text, so two faults that differ only in those read the
// same in the table.
std::string Fault::text() const {
    switch (kind) {
        case None:
            return "clean run";
        case FailCall:
            return "fail call " + std::to_string(n) +
                   (code ? " with code " + std::to_string(*code) : std::string()) +
                   (staleAnswer ? " leaving a stale answer" : "");
        case Unplug:
            return "unplug after " + std::to_string(n);
    }
    return "?";
}

// The folder should not hold a filled "bin" yet, because linkProductFolder does not overwrite
// files. It is linked once here and then shared by all runs of the cell, while the bench and
// record files are renewed for each run.
Sweep::Sweep(Cell cell, fs::path folder) : cell_(std::move(cell)), folder_(std::move(folder)) {
    vt::test::linkProductFolder(vt::test::binDir(), folder_ / "bin");
    fs::create_directories(folder_ / "run");
}

// The bench file has to be written before ProgramRun starts the program, and the program has to be
// finished before judgeRun reads the record and the steps. When the start fails, the outcome
// returns with one violation and no box calls, which makes sweepCell stop after the clean run.
RunOutcome Sweep::run(const Fault& fault) {
    RunOutcome outcome;
    outcome.fault = fault;
    writeBenchFile(cell_, fault, bench(), record());
    ProgramRun program(folder_, bench(), "safety");
    if (!program.started()) {
        outcome.violations.push_back({"-", "start", "VeltaroFit did not connect"});
        return outcome;
    }
    for (const auto& [action, params] : fitting(cell_)) {
        const int channel = params.value("channel", 2);
        // Channel 2 stands for both ears, {0, 1}; any other channel is itself the ear index, so
        // channel 1 gives {1}. What the step asks for is filled in on the returned reference
        // before the next step is played.
        StepWindow& step = program.step(
            action, params, channel == 2 ? std::vector<int>{0, 1} : std::vector{channel});
        step.asksFactory = action == "setProgramType" && cell_.family.programTypeInFactory;
        if (action == "set") step.asks = channel == 2 ? kAskedGains : kRightGain;
    }
    if (!program.finish()) outcome.violations.push_back({"-", "end", "VeltaroFit did not end"});
    judgeRun(cell_, record(), program.steps(), outcome);
    return outcome;
}

// With 10 calls and stride 4, failures fall on 1, 5, 9 and the added last call 10, and unplugs on
// 1, 5 and 9. Unplugging stops at calls - 1, since pulling the box after the final call would
// touch nothing; a single call therefore gets no unplug run. A stride below 1 is raised to 1,
// without which the loop would not advance.
std::vector<Fault> faultsFor(int calls, int stride) {
    std::vector<Fault> faults;
    if (stride < 1) stride = 1;
    for (Fault::Kind kind : {Fault::FailCall, Fault::Unplug}) {
        const int last = kind == Fault::FailCall ? calls : calls - 1;
        for (int n = 1; n <= last; n += stride) faults.push_back({kind, n});
        if (last >= 1 && (last - 1) % stride != 0) faults.push_back({kind, last});
    }
    return faults;
}

std::vector<Fault> denseFaults(const Cell& cell, const std::vector<int>& dense) {
    // Only the HI-PRO's library answers 0 for a failure; the others' 0 is their success.
    const bool hipro = cell.box.library == "HIP32225";
    // On HI-PRO each call meets both kinds: a swallowed code 0 and a swallowed stale answer are
    // different mends, and a call met by one kind only proves nothing of the other.
    std::vector<Fault> faults;
    for (const int n : dense) {
        Fault fault{Fault::FailCall, n};
        if (!hipro) {
            faults.push_back(fault);
            continue;
        }
        // One Fault object serves both kinds, so the code has to be reset before the stale answer
        // is set, or the second run would fail with code 0 as well. Dense calls 12 and 13 thus
        // give four runs on HI-PRO and two on any other box.
        fault.code = 0;
        faults.push_back(fault);
        fault.code.reset();
        fault.staleAnswer = true;
        faults.push_back(fault);
    }
    return faults;
}

std::string tableLines(const Cell& cell, const std::vector<RunOutcome>& runs) {
    std::size_t clean = 0;
    for (const RunOutcome& run : runs) clean += run.clean() ? 1 : 0;
    std::ostringstream out;
    out << cell.family.name << " | " << cell.box.name << " | runs " << runs.size() << " | "
        << (clean == runs.size() ? "clean" : "UNCLEAN " + std::to_string(runs.size() - clean))
        << "\n";
    // What the glitch adds shows first: the clean run's own findings come on every run.
    std::vector<std::string> cleanRunFinds;
    // Relies on the clean run being first. For that run itself each finding is already in this
    // list, so the search below finds nothing new and its first violation is shown instead.
    for (const Violation& v : runs.empty() ? std::vector<Violation>{} : runs.front().violations)
        cleanRunFinds.push_back(v.invariant);
    for (const RunOutcome& run : runs) {
        if (run.clean()) continue;
        const auto added =
            std::find_if(run.violations.begin(), run.violations.end(), [&](const Violation& v) {
                return std::find(cleanRunFinds.begin(), cleanRunFinds.end(), v.invariant) ==
                       cleanRunFinds.end();
            });
        const Violation& v = added != run.violations.end() ? *added : run.violations.front();
        out << "    " << run.fault.text() << ": call " << v.call << " | step " << v.step << " | "
            << v.invariant;
        // The count covers all the other violations of the run, including those the clean run has
        // too.
        if (run.violations.size() > 1) out << " (+" << run.violations.size() - 1 << " more)";
        out << "\n";
    }
    return out.str();
}

std::vector<StepWindow> readStepWindows(const fs::path& path) {
    std::vector<StepWindow> steps;
    std::stringstream lines(readAll(path));
    for (std::string line; std::getline(lines, line);) {
        // A line that does not parse, or is not an object, is skipped without stopping the read,
        // so the steps before a cut line still count.
        const auto step = vt::json::parseBounded<Json>(line);
        if (!step || !step->is_object()) continue;
        StepWindow w;
        w.action = step->value("action", "");
        w.begin = step->value("begin", 0LL);
        w.end = step->value("end", 0LL);
        w.result = step->value("result", Json());
        w.asksFactory = step->value("asksFactory", false);
        w.loadsAll = step->value("loadsAll", false);
        w.asks = step->value("asks", Json());
        // The ears are replaced only when the line carries an array; otherwise the default of
        // StepWindow stays. Values other than 0 and 1 are dropped, so an array without either
        // leaves the step with no ears.
        if (const auto ears = step->find("ears"); ears != step->end() && ears->is_array()) {
            w.ears.clear();
            for (const Json& ear : *ears)
                if (ear == 0 || ear == 1) w.ears.push_back(ear.get<int>());
        }
        steps.push_back(std::move(w));
    }
    return steps;
}

// A failure of call 12 with code 0 on HI-PRO becomes "hipro.fail = *:12:0"; without a code the
// last part is left out. The fault's own bench lines come last.
void writeBenchFile(const Cell& cell, const Fault& fault, const fs::path& bench,
                    const fs::path& record, bool rightEar) {
    std::ofstream out(bench);
    out << "left = " << cell.family.instrument << "\nleft.identity = 1\n";
    if (rightEar)
        out << "right = " << cell.family.instrument << "\nright.identity = 2\n";
    else
        out << "right = none\n";
    out << "record = " << record.string() << "\n";
    if (fault.kind == Fault::FailCall) {
        out << cell.box.key << ".fail = *:" << fault.n;
        if (fault.code) out << ":" << *fault.code;
        out << "\n";
        if (fault.staleAnswer) out << cell.box.key << ".stale_answer = 1\n";
    }
    if (fault.kind == Fault::Unplug) out << cell.box.key << ".unplug_after = " << fault.n << "\n";
    for (const std::string& line : fault.bench) out << line << "\n";
    // Closing here puts the whole text on disk before the program is started. The record of the
    // run before is removed, so that its calls cannot be counted again for this one.
    out.close();
    fs::remove(record);
}

std::vector<BoxCall> boxCalls(const Cell& cell, const std::string& record) {
    std::vector<BoxCall> calls;
    // The trailing space keeps a library whose name merely begins with this one from matching.
    const std::string prefix = "call " + cell.box.library + " ";
    std::stringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(prefix)) continue;
        // After the prefix come an index, the time, a failed flag and the call itself. The index
        // is read only to step over it, as judgeRun numbers the calls by their position. The name
        // is the rest of the line, because it may contain spaces.
        std::stringstream fields(line.substr(prefix.size()));
        long index = 0;
        BoxCall call;
        int failed = 0;
        fields >> index >> call.time >> failed;
        call.failed = failed != 0;
        std::getline(fields >> std::ws, call.name);
        calls.push_back(call);
    }
    return calls;
}

// Expects an outcome whose call counters are still zero; violations already in it are kept and
// added to. The running count in boxCalls is the 1-based call number that Fault::n uses later, so
// only calls of the cell's own library may raise it.
void judgeRun(const Cell& cell, const fs::path& record, const std::vector<StepWindow>& steps,
              RunOutcome& outcome) {
    const std::string text = readAll(record);
    outcome.stepCalls.assign(steps.size(), {0, 0});
    auto dense = [&](long long time) {
        return std::any_of(steps.begin(), steps.end(), [&](const StepWindow& w) {
            const bool carries = w.action == "write" || w.action == "save" ||
                                 w.action.starts_with("write ") || w.action.starts_with("save ");
            return carries && time >= w.begin && time <= w.end;
        });
    };
    for (const BoxCall& call : boxCalls(cell, text)) {
        ++outcome.boxCalls;
        if (call.failed) ++outcome.failedBoxCalls;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Both ends of a window belong to the step. A call outside every window, such as one
            // made between steps, still counts towards the total but is assigned to no step.
            if (call.time < steps[i].begin || call.time > steps[i].end) continue;
            auto& [first, last] = outcome.stepCalls[i];
            if (first == 0) first = outcome.boxCalls;
            last = outcome.boxCalls;
        }
        // A failed close leaves the box in a state only the next open can check: every one.
        const bool closes =
            call.name.starts_with("Logout(") || call.name.starts_with("microcardClose(");
        if (dense(call.time) || closes) outcome.denseCalls.push_back(outcome.boxCalls);
    }
    auto found = checkRun(text, steps);
    outcome.violations.insert(outcome.violations.end(), found.begin(), found.end());
    found = checkEffects(text, steps);
    outcome.violations.insert(outcome.violations.end(), found.begin(), found.end());
    // Only a run with nothing added to its bench must be a whole fitting.
    if (outcome.fault.kind != Fault::None || !outcome.fault.bench.empty()) return;
    // An empty failure means the step succeeded. On a reading box that is the violation for a
    // writing step, and for the rest a failure is. The step number tells repeated actions apart:
    // the two writes of the fitting show as "write (step 5)" and "write (step 11)".
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string failure = failureOf(steps[i]);
        if (cell.readingBox() && writesInstrument(steps[i].action)) {
            if (failure.empty())
                outcome.violations.push_back(
                    {"-", steps[i].action + " (step " + std::to_string(i + 1) + ")",
                     "a reading box answered a write as success"});
        } else if (!failure.empty())
            outcome.violations.push_back({"-",
                                          steps[i].action + " (step " + std::to_string(i + 1) + ")",
                                          "the run without a glitch answered " + failure});
    }
}

// Rounds up, so that the stride gives at most the wanted number of runs per kind before faultsFor
// adds the last call: 100 calls give stride 13 on most boxes and 5 on HI-PRO. A stride from the
// environment that is not a number reads as 0 and becomes 1, which means every call.
int strideFor(const Cell& cell, int calls) {
    constexpr int kRunsPerKind = 8;
    constexpr int kHiproRunsPerKind = 24;
    if (const char* stride = std::getenv("VELTARO_SAFETY_STRIDE"); stride != nullptr && *stride)
        return std::max(1, std::atoi(stride));
    const int runs = cell.box.key == "hipro" ? kHiproRunsPerKind : kRunsPerKind;
    return std::max(1, (calls + runs - 1) / runs);
}

std::vector<RunOutcome> sweepCell(const Cell& cell,
                                  const std::function<RunOutcome(const Fault&)>& run) {
    // The run with the default Fault must stay at index 0. Its call numbers are used for all later
    // runs, which works as long as a run repeats the same calls up to its glitch.
    std::vector<RunOutcome> runs = {run({})};
    const int calls = runs.front().boxCalls;
    if (calls <= 0) return runs;
    std::vector<Fault> faults = faultsFor(calls, strideFor(cell, calls));
    const auto dense = denseFaults(cell, runs.front().denseCalls);
    faults.insert(faults.end(), dense.begin(), dense.end());
    // Only failed calls count as meeting a step, not unplugs. With failures at 1, 14 and 27, a
    // step that made calls 15 to 20 is missed and gets one at 15 + 5 / 2 = 17. Steps without box
    // calls have first 0 and are passed over.
    for (const auto& [first, last] : runs.front().stepCalls) {
        const bool met = std::any_of(faults.begin(), faults.end(), [&](const Fault& f) {
            return f.kind == Fault::FailCall && f.n >= first && f.n <= last;
        });
        if (first > 0 && !met) faults.push_back({Fault::FailCall, first + (last - first) / 2});
    }
    for (const Fault& fault : faults) runs.push_back(run(fault));
    return runs;
}

void publishLines(const std::string& name, const std::string& lines) {
    std::cout << lines;
    // The folder must already exist, as it is not created here. Only spaces are replaced, so
    // "Kestal6 HI-PRO" goes to Kestal6_HI-PRO.txt and keeps the hyphen that testName drops.
    if (const char* folder = std::getenv("VELTARO_SAFETY_TABLE"); folder != nullptr && *folder) {
        std::string file = name;
        std::replace(file.begin(), file.end(), ' ', '_');
        std::ofstream(std::string(folder) + "/" + file + ".txt") << lines;
    }
}

std::string publishTable(const Cell& cell, const std::vector<RunOutcome>& runs) {
    const std::string table = tableLines(cell, runs);
    publishLines(cell.label(), table);
    return table;
}

std::string reportCell(const Cell& cell, const std::vector<RunOutcome>& runs,
                       const fs::path& list) {
    // Checked first, because a run that never reached the box could have no violations and would
    // otherwise pass as clean.
    if (runs.empty() || runs.front().boxCalls <= 0)
        return cell.label() + ": the clean run made no box call";
    publishTable(cell, runs);
    const auto known = knownUnclean(list);
    const bool listed = std::find(known.begin(), known.end(), cell.label()) != known.end();
    const bool clean =
        std::all_of(runs.begin(), runs.end(), [](const RunOutcome& r) { return r.clean(); });
    // Both mismatches are reported: an unclean cell that is not listed, and a listed one that has
    // become clean. The second keeps the list from hiding a later failure of that cell.
    if (!clean && !listed)
        return cell.label() + " is unclean and not in " + list.filename().string() + ":\n" +
               tableLines(cell, runs);
    if (clean && listed)
        return cell.label() + " is clean now: remove it from " + list.filename().string();
    return {};
}

// "  Kestal6 HI-PRO  # note" gives "Kestal6 HI-PRO"; the inner space stays, since the entry is
// compared whole with Cell::label. A list that cannot be opened counts as empty, so each unclean
// cell is then reported.
std::vector<std::string> knownUnclean(const fs::path& list) {
    std::vector<std::string> cells;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const auto begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos) continue;
        const auto end = line.find_last_not_of(" \t\r");
        cells.push_back(line.substr(begin, end - begin + 1));
    }
    return cells;
}

}  // namespace vt::safety
