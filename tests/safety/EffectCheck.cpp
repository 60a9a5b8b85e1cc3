#include "EffectCheck.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>

namespace vt::safety {

namespace {

using Words = std::vector<long long>;

struct Change {
    int ear = 0;
    long long time = 0;
    std::string key;                                       // "params/w"
    std::vector<std::pair<std::size_t, long long>> words;  // word, new value
};

// What the effect rules need of a record: the first failed call, the memory changes in order,
// the start images and which regions hold factory words.
struct Effects {
    std::string glitch = "-";
    std::vector<Change> changes;
    std::map<std::string, Words> start[2];
    std::set<std::string> factory;
};

Effects parse(const std::string& text) {
    Effects r;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "call" && r.glitch == "-") {
            std::string library, callText;
            long index = 0;
            long long time = 0;
            int failed = 0;
            in >> library >> index >> time >> failed;
            std::getline(in >> std::ws, callText);
            if (failed != 0) r.glitch = "#" + std::to_string(index) + " " + callText;
        } else if (kind == "write") {
            Change c;
            std::string region, memory, items;
            int factory = 0;
            in >> c.ear >> c.time >> region >> memory >> factory >> items;
            if (c.ear != 0 && c.ear != 1) continue;
            c.key = region + '/' + memory;
            std::stringstream each(items);
            for (std::string item; std::getline(each, item, ',');) {
                const auto eq = item.find('='), gt = item.find('>');
                if (eq == std::string::npos || gt == std::string::npos) continue;
                c.words.push_back(
                    {std::stoul(item.substr(0, eq)), std::stoll(item.substr(gt + 1))});
            }
            r.changes.push_back(std::move(c));
        } else if (kind == "image") {
            int ear = 0, factory = 0;
            std::string when, region, memory, words;
            in >> ear >> when >> region >> memory >> factory >> words;
            if ((ear != 0 && ear != 1) || when != "start") continue;
            const std::string key = region + '/' + memory;
            if (factory != 0) r.factory.insert(region);
            Words values;
            std::stringstream each(words);
            for (std::string item; std::getline(each, item, ',');)
                if (!item.empty()) values.push_back(std::stoll(item));
            r.start[ear][key] = std::move(values);
        }
    }
    return r;
}

// The action a step window serves: its first word ("write" of "write LoadParams").
std::string actionOf(const StepWindow& step) {
    return step.action.substr(0, step.action.find(' '));
}

// Actions that write an instrument's memory; every other one leaves it as it was.
bool writesMemory(const std::string& action) {
    return writesInstrument(action) || action == "setProgramType";
}

// Actions after which the facade still holds the values asked before them.
bool keepsAskedValues(const std::string& action) {
    return action == "get" || action == "getTarget" || writesInstrument(action);
}

bool asked(const StepWindow& step, int ear) {
    return std::find(step.ears.begin(), step.ears.end(), ear) != step.ears.end();
}

std::string earName(int ear) {
    return ear == 0 ? "left" : "right";
}

std::string stepName(int step, const std::vector<StepWindow>& steps) {
    if (step < 0) return "between steps";
    return steps[static_cast<std::size_t>(step)].action + " (step " + std::to_string(step + 1) +
           ")";
}

int stepOf(long long time, const std::vector<StepWindow>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (time >= steps[i].begin && time <= steps[i].end) return static_cast<int>(i);
    return -1;
}

}  // namespace

Json valuesOf(const Json& element) {
    if (!element.is_object()) return Json();
    Json values = element.value("ConfigPA", Json::object());
    if (!values.is_object()) values = Json::object();
    if (const Json basic = element.value("BasicPA", Json()); basic.is_array() && !basic.empty())
        if (basic.front().is_object()) values.update(basic.front());
    return values;
}

std::vector<Violation> checkEffects(const std::string& text, const std::vector<StepWindow>& steps) {
    const Effects r = parse(text);
    std::vector<Violation> found;
    std::set<std::string> reported;
    auto report = [&](int step, const std::string& invariant) {
        if (reported.insert(invariant).second)
            found.push_back({r.glitch, stepName(step, steps), invariant});
    };

    // Which ears each step changed, and memory as it stands after each step.
    std::vector<std::array<bool, 2>> changed(steps.size(), {false, false});
    std::map<std::string, Words> now[2] = {r.start[0], r.start[1]};
    std::vector<std::array<std::map<std::string, Words>, 2>> after(steps.size());
    std::size_t next = 0;
    auto keepUpTo = [&](std::size_t end) {
        for (; next < end; ++next) after[next] = {now[0], now[1]};
    };
    for (const Change& c : r.changes) {
        const int step = stepOf(c.time, steps);
        if (step >= 0) keepUpTo(static_cast<std::size_t>(step));
        Words& words = now[c.ear][c.key];
        for (const auto& [word, value] : c.words) {
            if (word >= words.size()) words.resize(word + 1, 0);
            words[word] = value;
        }
        if (step < 0) {
            report(step, "memory of the " + earName(c.ear) + " ear changed between steps");
            continue;
        }
        const StepWindow& window = steps[static_cast<std::size_t>(step)];
        changed[static_cast<std::size_t>(step)][static_cast<std::size_t>(c.ear)] = true;
        if (!asked(window, c.ear))
            report(step, "memory of the " + earName(c.ear) + " ear, which the step did not ask " +
                             "for, changed in " + c.key);
        else if (!writesMemory(actionOf(window)))
            report(step,
                   "a step that writes nothing changed " + c.key + " (" + earName(c.ear) + ")");
    }
    keepUpTo(steps.size());

    // Per ear, the values the facade holds as asked, and those the instrument holds as written.
    std::array<Json, 2> facade, instrument;
    // Per ear, whether the last write, save or writeSave answered success: a save after a failed
    // write may burn the facade's image beside an older working copy (the Halvik library does).
    std::array<bool, 2> wroteLast = {true, true};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const StepWindow& step = steps[i];
        const std::string action = actionOf(step);
        const int n = static_cast<int>(i);
        for (int ear = 0; ear < 2; ++ear) {
            if (!asked(step, ear)) continue;
            const auto e = static_cast<std::size_t>(ear);
            const Json element = earReply(step.result, ear);
            const bool ok = succeeded(element);
            const Json asks = step.asks.is_array() && step.asks.size() == 2 ? step.asks[e] : Json();
            const bool readsBack =
                action == "get" && i > 0 && steps[i - 1].action == "detectRead" &&
                asked(steps[i - 1], ear) && succeeded(earReply(steps[i - 1].result, ear));
            if (readsBack && ok && instrument[e].is_object()) {
                const Json values = valuesOf(element);
                for (const auto& [name, value] : instrument[e].items()) {
                    const Json read = values.value(name, Json());
                    if (read != value)
                        report(n, "the " + earName(ear) + " ear, answered as written with " + name +
                                      " " + value.dump() + ", reads back " + read.dump() +
                                      " after a new detection");
                }
            }
            if (asks.is_object())
                facade[e] = ok ? asks : Json();
            else if (!keepsAskedValues(action))
                facade[e] = Json();
            // A save burns what the instrument holds (the Halvik library burns the facade's image,
            // whatever the working copy holds): only a write puts the asked values there.
            if (ok && (action == "write" || action == "writeSave"))
                instrument[e] = facade[e];
            else if (!ok && changed[i][e])
                instrument[e] = Json();  // a failed step may have left any word torn
            // Windows of a single call ("save LockParams") each burn a part of the ear.
            const bool burnsWritten =
                step.action == "writeSave" || (step.action == "save" && wroteLast[e]);
            if (writesInstrument(action)) wroteLast[e] = ok;
            if (burnsWritten && ok) {
                for (const auto& [key, words] : after[i][e]) {
                    if (!key.ends_with("/w") || r.factory.count(key.substr(0, key.size() - 2)))
                        continue;
                    const auto burned = after[i][e].find(key.substr(0, key.size() - 1) + "p");
                    if (burned != after[i][e].end() && burned->second != words)
                        report(n, "the " + earName(ear) + " ear, answered as saved, keeps " +
                                      key.substr(0, key.size() - 2) + " unburned");
                }
            }
        }
    }
    return found;
}

}  // namespace vt::safety
