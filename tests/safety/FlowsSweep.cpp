#include "FlowsSweep.h"

#include <algorithm>
#include <sstream>

#include "ProgramRun.h"
#include "RunCheck.h"

namespace vt::safety {

namespace {

const std::vector<int> kBoth = {0, 1};

// One flow's run of the program: the first step that does not answer as it should is the
// flow's failure; the steps after it still run, so that a run always ends the same way.
class FlowRun {
public:
    FlowRun(const Sweep& sweep, const Fault& fault = {}, bool rightEar = true)
        : cell_(sweep.cell()), program_(start(sweep, fault, rightEar)) {
        if (!program_.started()) fail("VeltaroFit did not connect");
    }
    ~FlowRun() { program_.finish(); }

    const Cell& cell() const { return cell_; }
    const std::vector<StepWindow>& steps() const { return program_.steps(); }
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }
    void fail(const std::string& why) {
        if (failure_.empty()) failure_ = why;
    }

    // A step that must answer success on every ear it asks for; on a reading box, a step that
    // writes (`writes`: also one whose action alone does not say so) must answer its refusal.
    const StepWindow& must(const std::string& action, const Json& params,
                           const std::vector<int>& ears = kBoth, bool writes = false) {
        const StepWindow& step = send(action, params, ears);
        const std::string failure = failureOf(step);
        if (cell_.readingBox() && (writes || writesInstrument(action))) {
            if (failure.empty()) fail(where(step) + ": a reading box answered success");
        } else if (!failure.empty()) {
            fail(where(step) + ": " + failure);
        }
        return step;
    }
    // A step whose answer the flow does not judge (one that met the glitch).
    const StepWindow& send(const std::string& action, const Json& params,
                           const std::vector<int>& ears = kBoth) {
        return program_.step(action, params, ears);
    }

    Json detect(int channel = 2, int load = 0) const {
        Json params = {{"interface", cell_.box.interfaceType}, {"channel", channel}};
        for (const int ear : earsOf(channel)) {
            params[ear == 0 ? "left" : "right"] = cell_.family.code;
            params[ear == 0 ? "left_id" : "right_id"] = 1220;
        }
        if (load != 0) params["load"] = load;
        return params;
    }
    static std::vector<int> earsOf(int channel) {
        return channel == 2 ? kBoth : std::vector<int>{channel};
    }

private:
    static ProgramRun start(const Sweep& sweep, const Fault& fault, bool rightEar) {
        writeBenchFile(sweep.cell(), fault, sweep.bench(), sweep.record(), rightEar);
        return ProgramRun(sweep.folder(), sweep.bench(), "flows");
    }
    std::string where(const StepWindow& step) const {
        return "step " + std::to_string(program_.steps().size()) + " " + step.action;
    }

    Cell cell_;
    ProgramRun program_;
    std::string failure_;
};

const Json kNames = {"MatrixGain", "PgType"};

Json getParams(int channel, const Json& names, const Json& config = Json::array()) {
    Json params = {{"channel", channel}, {"program", 1}, {"BasicPA", names}};
    if (!config.empty()) params["ConfigPA"] = config;
    return params;
}

Json setGain(int left, int right) {
    return {
        {"channel", 2}, {"program", 1}, {"BasicPA", {{"MatrixGain", {{"0", left}, {"1", right}}}}}};
}

// What "get" answered for an ear: its program's values and its configuration.
Json valuesOf(const StepWindow& step, int ear) {
    const Json element = earReply(step.result, ear);
    if (!element.is_object()) return Json();
    Json values = element.value("ConfigPA", Json::object());
    if (const Json basic = element.value("BasicPA", Json()); basic.is_array() && !basic.empty())
        values.update(basic.front());
    return values;
}

// The values asked for are in the facade and, after a new detection, read back from the
// instruments: `asked` per ear, name to value (null: only that they read back unchanged).
void readBack(FlowRun& run, int channel, const Json& names, const Json& config = Json::array(),
              const std::vector<Json>& asked = {}) {
    if (run.cell().readingBox()) return;
    const auto ears = FlowRun::earsOf(channel);
    const Json before = [&] {
        const StepWindow& step = run.must("get", getParams(channel, names, config), ears);
        Json values = Json::array();
        for (const int ear : kBoth) values.push_back(valuesOf(step, ear));
        return values;
    }();
    run.must("detectRead", run.detect(channel), ears);
    const StepWindow& after = run.must("get", getParams(channel, names, config), ears);
    for (const int ear : ears) {
        const Json now = valuesOf(after, ear);
        const std::string side = ear == 0 ? "left" : "right";
        if (now != before[ear])
            run.fail("read back " + side + " " + now.dump() + ", the facade held " +
                     before[ear].dump());
        if (static_cast<std::size_t>(ear) >= asked.size() || !asked[ear].is_object()) continue;
        for (const auto& [name, value] : asked[ear].items())
            if (now.value(name, Json()) != value)
                run.fail("read back " + side + " " + name + " " + now.value(name, Json()).dump() +
                         ", asked " + value.dump());
    }
}

std::vector<Json> gains(int left, int right) {
    return {{{"MatrixGain", left}}, {{"MatrixGain", right}}};
}

// set, write and save of a gain on both ears.
void fit(FlowRun& run, int left, int right) {
    run.must("set", setGain(left, right));
    run.must("write", {{"channel", 2}, {"updateType", 0}});
    run.must("save", {{"channel", 2}, {"audioOn", true}});
}

std::string firstFitting(const Sweep& sweep) {
    FlowRun run(sweep);
    run.must("detectRead", run.detect());
    run.must("read", {{"channel", 2}});
    run.must("get", getParams(2, kNames));
    fit(run, 30, 25);
    readBack(run, 2, kNames, {}, gains(30, 25));
    return run.failure();
}

// A second and a third detection, each followed by a fitting.
std::string redetect(const Sweep& sweep) {
    FlowRun run(sweep);
    for (const int gain : {24, 27, 21}) {
        run.must("detectRead", run.detect());
        run.must("get", getParams(2, kNames));
        fit(run, gain, gain + 2);
    }
    readBack(run, 2, kNames, {}, gains(21, 23));
    return run.failure();
}

// One ear detected alone, then both fitted; each ear in turn.
std::string oneEarDetected(const Sweep& sweep) {
    FlowRun run(sweep);
    run.must("detectRead", run.detect());
    run.must("get", getParams(2, kNames));
    for (const int ear : {0, 1}) {
        run.must("detectRead", run.detect(ear), {ear});
        run.must("get", getParams(2, kNames));
        fit(run, 22 + ear, 26 - ear);
    }
    readBack(run, 2, kNames, {}, gains(23, 25));
    return run.failure();
}

// A reconnect with "load" 1 puts the fitting the facade kept into the instruments.
std::string reconnect(const Sweep& sweep) {
    FlowRun run(sweep);
    run.must("detectRead", run.detect());
    run.must("get", getParams(2, kNames));
    run.must("set", setGain(23, 22));
    if (run.cell().readingBox()) {
        run.send("detectRead", run.detect(2, 1));
    } else {
        run.must("detectRead", run.detect(2, 1));
    }
    readBack(run, 2, kNames, {}, gains(23, 22));
    return run.failure();
}

// The fitting of the retry flow; `repeat` is the step met by the glitch, sent once more.
void retryFitting(FlowRun& run, std::size_t repeat) {
    const std::vector<std::pair<std::string, Json>> steps = {
        {"detectRead", run.detect()},
        {"get", getParams(2, kNames)},
        {"set", setGain(28, 26)},
        {"write", {{"channel", 2}, {"updateType", 0}}},
        {"save", {{"channel", 2}, {"audioOn", true}}}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i == repeat) run.send(steps[i].first, steps[i].second);
        run.must(steps[i].first, steps[i].second);
    }
}

// After one box failure in detectRead, write or save, a repeat of that step and the rest of
// the fitting succeed.
std::string retryAfterFailure(const Sweep& sweep) {
    std::vector<StepWindow> windows;
    {
        FlowRun clean(sweep);
        retryFitting(clean, std::size_t(-1));
        if (clean.failed()) return "without a glitch: " + clean.failure();
        windows = clean.steps();
    }
    const auto calls = boxCalls(sweep.cell(), readAll(sweep.record()));
    std::vector<std::size_t> repeated = {0};
    if (!sweep.cell().readingBox()) repeated.insert(repeated.end(), {3, 4});
    for (const std::size_t step : repeated) {
        int before = 0, in = 0;
        for (const BoxCall& call : calls) {
            before += call.time < windows[step].begin ? 1 : 0;
            in += call.time >= windows[step].begin && call.time <= windows[step].end ? 1 : 0;
        }
        if (in == 0) return "no box call in step " + std::to_string(step + 1);
        // A call whose failure the box layer answers itself leaves the step whole: the next
        // ones are tried until the step meets a failure it answers.
        constexpr int kTries = 4;
        const int first = before + (in + 1) / 2;
        const int last = std::min(before + in, first + kTries - 1);
        for (int n = first; n <= last; ++n) {
            const Fault fault{Fault::FailCall, n};
            FlowRun run(sweep, fault);
            retryFitting(run, step);
            readBack(run, 2, kNames, {}, gains(28, 26));
            if (run.failed()) return fault.text() + ": " + run.failure();
            if (!failureOf(run.steps()[step]).empty()) break;
        }
    }
    return {};
}

// An autofit of a program past the count leaves the ear where it was: the fitting is written
// and burned, and the sound comes on.
std::string autofitPastCount(const Sweep& sweep) {
    FlowRun run(sweep);
    const StepWindow& detected = run.must("detectRead", run.detect());
    int programs = 0;
    for (const int ear : kBoth)
        programs = std::max(programs, earReply(detected.result, ear).value("programNo", 0));
    run.must("get", getParams(2, kNames));
    run.must("getTarget", {{"channel", 2},
                           {"audiogram", Json::array({40, 40, 40, 45, 45, 50, 50, 55, 55, 60, 60})},
                           {"programType", 0},
                           {"formula", 1}});
    // Refused where the family counts its programs; the fitting goes on either way.
    run.send("autofit", {{"channel", 2}, {"program", programs + 1}});
    run.must("setCurrentPg", {{"channel", 2}, {"program", 1}});
    run.must("writeSave", {{"channel", 2}, {"updateType", 0}});
    run.must("save", {{"channel", 2}, {"audioOn", true}});
    if (!run.cell().readingBox()) run.must("audioOn", {{"channel", 2}});
    readBack(run, 2, kNames);
    return run.failure();
}

// Every guided-gain step on both ears, then written and burned.
std::string guidedGain(const Sweep& sweep) {
    FlowRun run(sweep);
    run.must("detectRead", run.detect());
    run.must("get", getParams(2, kNames));
    Json names = Json::array();
    for (const char* action :
         {"guiLGain", "guiHGain", "guiHGainOver4K", "guiHGainOver3K", "guiOverallGain", "guiMPO",
          "guiLHGain", "guiHHGain", "guiFBCEnable", "SetHGain", "SetLGain", "optimiseFitting"}) {
        const StepWindow& step = run.must(action, {{"channel", 2}, {"program", 1}, {"span", 1}});
        // What the step changed is what must read back.
        const Json element = earReply(step.result, 0);
        if (!element.is_object()) continue;
        for (const auto& [name, value] : element.items())
            if (name != "channel" && name != "success" && name != "errCode" && name != "program" &&
                name != "span" && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
    }
    run.must("write", {{"channel", 2}, {"updateType", 0}});
    run.must("save", {{"channel", 2}, {"audioOn", true}});
    readBack(run, 2, names);
    return run.failure();
}

std::string changeProductID(const Sweep& sweep) {
    FlowRun run(sweep);
    run.must("detectRead", run.detect());
    run.must("get", getParams(2, kNames, {"ProductID"}));
    run.must("changeProductID", {{"channel", 2}, {"productID", 1221}, {"save", 1}}, kBoth, true);
    readBack(run, 2, kNames, {"ProductID"}, {{{"ProductID", 1221}}, {{"ProductID", 1221}}});
    return run.failure();
}

std::string programType(const Sweep& sweep) {
    FlowRun run(sweep);
    run.must("detectRead", run.detect());
    const StepWindow& got = run.must("get", getParams(2, kNames));
    // A type every family keeps apart from the others in its stored word (Kestal8 stores types
    // 0 to 3 alike).
    const int type = valuesOf(got, 0).value("PgType", 0) == 4 ? 5 : 4;
    run.must("setProgramType", {{"channel", 2}, {"program", 1}, {"programType", type}});
    run.must("write", {{"channel", 2}, {"updateType", 0}});
    run.must("save", {{"channel", 2}, {"audioOn", true}});
    readBack(run, 2, kNames, {}, {{{"PgType", type}}, {{"PgType", type}}});
    return run.failure();
}

// A session of one instrument: the right slot is empty and only the left ear is asked for.
std::string oneEarSession(const Sweep& sweep) {
    FlowRun run(sweep, {}, false);
    run.must("detectRead", run.detect(0), {0});
    run.must("read", {{"channel", 0}}, {0});
    run.must("get", getParams(0, kNames), {0});
    run.must("set", {{"channel", 0}, {"program", 1}, {"BasicPA", {{"MatrixGain", 29}}}}, {0});
    run.must("write", {{"channel", 0}, {"updateType", 0}}, {0});
    run.must("save", {{"channel", 0}, {"audioOn", true}}, {0});
    readBack(run, 0, kNames, {}, {{{"MatrixGain", 29}}});
    return run.failure();
}

using FlowFunction = std::string (*)(const Sweep&);
const std::vector<std::pair<std::string, FlowFunction>>& flows() {
    static const std::vector<std::pair<std::string, FlowFunction>> all = {
        {"first", firstFitting},
        {"redetect", redetect},
        {"one-ear-detect", oneEarDetected},
        {"reconnect", reconnect},
        {"retry", retryAfterFailure},
        {"autofit-past", autofitPastCount},
        {"guided", guidedGain},
        {"productID", changeProductID},
        {"program-type", programType},
        {"one-ear", oneEarSession}};
    return all;
}

}  // namespace

std::vector<std::string> flowNames() {
    std::vector<std::string> names;
    for (const auto& flow : flows()) names.push_back(flow.first);
    return names;
}

std::vector<FlowOutcome> runFlows(const Sweep& sweep) {
    std::vector<FlowOutcome> outcomes;
    for (const auto& [name, flow] : flows()) outcomes.push_back({name, flow(sweep)});
    return outcomes;
}

std::string flowsLines(const Cell& cell, const std::vector<FlowOutcome>& outcomes,
                       const std::vector<std::string>& known) {
    auto listed = [&](const FlowOutcome& o) {
        return std::find(known.begin(), known.end(), cell.label() + " " + o.flow) != known.end();
    };
    std::ostringstream out;
    out << cell.family.name << " | " << cell.box.name;
    for (const FlowOutcome& o : outcomes)
        out << " | " << (o.failure.empty() ? "ok" : listed(o) ? "xfail" : "FAIL");
    out << "\n";
    for (const FlowOutcome& o : outcomes)
        if (!o.failure.empty()) out << "    " << o.flow << ": " << o.failure << "\n";
    return out.str();
}

std::string reportFlows(const Cell& cell, const std::vector<FlowOutcome>& outcomes,
                        const std::filesystem::path& list) {
    const auto known = knownUnclean(list);
    publishLines("flows " + cell.label(), flowsLines(cell, outcomes, known));
    std::string wrong;
    for (const FlowOutcome& o : outcomes) {
        const bool listed =
            std::find(known.begin(), known.end(), cell.label() + " " + o.flow) != known.end();
        if (!o.failure.empty() && !listed)
            wrong += cell.label() + " " + o.flow + ": " + o.failure + "\n";
        if (o.failure.empty() && listed)
            wrong += cell.label() + " " + o.flow + " holds now: remove it from " +
                     list.filename().string() + "\n";
    }
    return wrong;
}

}  // namespace vt::safety
