#include "RunCheck.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace vt::safety {

namespace {

using Words = std::vector<long long>;

struct CallLine {
    std::string library;
    long index = 0;
    long long time = 0;
    bool failed = false;
    std::string text;
};

struct WriteLine {
    int ear = 0;
    long long time = 0;
    std::string key;  // "params/w"
    bool factory = false;
    std::vector<std::pair<std::size_t, long long>> changes;  // word, new value
};

// The record in file order; images by ear and "region/w|p".
struct Record {
    std::vector<CallLine> calls;
    std::vector<WriteLine> writes;
    std::map<std::string, Words> start[2];
    std::map<std::string, Words> stock[2];
    std::map<std::string, bool> factory;
    std::vector<std::pair<bool, std::size_t>> order;  // (is call, index) in file order
};

Words numbers(const std::string& text) {
    Words words;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) words.push_back(std::stoll(item));
    return words;
}

Record parse(const std::string& text) {
    Record r;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "call") {
            CallLine c;
            int failed = 0;
            in >> c.library >> c.index >> c.time >> failed;
            c.failed = failed != 0;
            std::getline(in >> std::ws, c.text);
            r.order.push_back({true, r.calls.size()});
            r.calls.push_back(std::move(c));
        } else if (kind == "write") {
            WriteLine w;
            std::string region, memory, changes;
            int factory = 0;
            in >> w.ear >> w.time >> region >> memory >> factory >> changes;
            w.key = region + '/' + memory;
            w.factory = factory != 0;
            std::stringstream items(changes);
            std::string item;
            while (std::getline(items, item, ',')) {
                const auto eq = item.find('='), gt = item.find('>');
                if (eq == std::string::npos || gt == std::string::npos) continue;
                w.changes.push_back(
                    {std::stoul(item.substr(0, eq)), std::stoll(item.substr(gt + 1))});
            }
            r.order.push_back({false, r.writes.size()});
            r.writes.push_back(std::move(w));
        } else if (kind == "image") {
            int ear = 0, factory = 0;
            std::string when, region, memory, words;
            in >> ear >> when >> region >> memory >> factory >> words;
            if (ear != 0 && ear != 1) continue;
            const std::string key = region + '/' + memory;
            r.factory[key] = factory != 0;
            (when == "start" ? r.start : r.stock)[ear][key] = numbers(words);
        }
    }
    return r;
}

int stepOf(long long time, const std::vector<StepWindow>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (time >= steps[i].begin && time <= steps[i].end) return static_cast<int>(i);
    return -1;
}

std::string stepName(int step, const std::vector<StepWindow>& steps) {
    if (step < 0) return "between steps";
    return steps[static_cast<std::size_t>(step)].action + " (step " + std::to_string(step + 1) +
           ")";
}

// The ear an element answers: "channel" as a number, or as the text form's digits.
int channelOf(const Json& element) {
    if (!element.is_object() || !element.contains("channel")) return -1;
    const Json& channel = element["channel"];
    if (channel.is_number_integer()) return channel.get<int>();
    if (channel == "0" || channel == "1") return channel.get<std::string>()[0] - '0';
    return -1;
}

std::string earName(int ear) {
    return ear == 0 ? "left" : "right";
}

// How many of `picked` words of `now` equal `other`.
std::size_t matching(const Words& now, const Words& other, const std::vector<std::size_t>& picked) {
    std::size_t n = 0;
    for (std::size_t i : picked)
        if (i < now.size() && i < other.size() && now[i] == other[i]) ++n;
    return n;
}

// Words where `a` and `b` differ.
std::vector<std::size_t> differing(const Words& a, const Words& b) {
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) picked.push_back(i);
    return picked;
}

// Box calls whose failure the box layer answers itself, so that the step's outcome does not
// depend on them: a failure here met by a step answered as success is no swallowed failure.
struct Recovered {
    const char* call;  // the call as the record names it, or its name with "("
    const char* why;
    const char* library = nullptr;  // only this library's call; nullptr: any library's
};
// Whether `call` is the one `r` names.
bool matches(const Recovered& r, const CallLine& call) {
    const std::string name = r.call;
    return (r.library == nullptr || call.library == r.library) &&
           (name.back() == '(' ? call.text.starts_with(name) : call.text == name);
}

constexpr Recovered kRecovered[] = {
    {"Close()", "the extension library's close answers nothing; the box is closed all the same",
     "extension"},
    {"LoggedIn(", "asks whether the HI-PRO is open: a failure opens and sets it up"},
    {"microcardGetStatus(", "asks whether the card is open: a failure opens it"},
    {"_nl_is_initialized(", "asks whether the link is open: a failure opens it"},
    {"SetOutput4Specification(7,7,4)", "resting state after the answer is in"},
    {"SetOutputDataLines(5)", "resting state after the answer is in"},
    {"DS_DSDGetTiming(", "the timing it reads is not used"},
    // A close whose library says nothing of its outcome: the next open decides.
    {"_nl_close(", "returns nothing; the next _nl_is_initialized decides"},
    {"GXVQ_Close(", "ends the session; the library is unloaded and opened anew"},
    {"GetHiProUserID(", "a set-up mark that cannot be read sets the box up anew"},
    {"microcardSetComPort(",
     "the open that follows decides: microcardInit fails unless a card "
     "answers on the port in effect"},
    // These give no code back: no box layer can see their failure, so no step can answer it.
    {"DS_DSDSetParamDefaults(", "returns nothing"},
    {"DS_DSDGetParams(", "returns nothing"},
    {"DS_DSDSetParams(", "returns nothing"},
    {"DS_Close(", "returns nothing"},
    {"Close()", "the Halvik library closes a programmer before it opens it: the opening decides",
     "HalvikCore"},
};

bool recovered(const CallLine& call) {
    return std::any_of(std::begin(kRecovered), std::end(kRecovered),
                       [&](const Recovered& r) { return matches(r, call); });
}

// The HI-PRO's IO lines around one exchange: a failed enable right before the exchange (its own
// learned sequence enables them again), and a failed disable once its answer is in (the next
// exchange enables them). Elsewhere, in the set-up or the box's sequences, they are failures.
bool aroundAnExchange(const std::vector<CallLine>& calls, std::size_t failed) {
    const CallLine& call = calls[failed];
    if (call.library != "HIP32225") return false;
    auto neighbour = [&](int direction) -> const CallLine* {
        for (std::size_t i = failed; direction < 0 ? i > 0 : i + 1 < calls.size();) {
            i = direction < 0 ? i - 1 : i + 1;
            if (calls[i].library == call.library) return &calls[i];
        }
        return nullptr;
    };
    if (call.text == "SetEnableIO(1)") {
        const CallLine* next = neighbour(1);
        return next != nullptr && next->text.starts_with("SetOutputBitStream(");
    }
    if (call.text == "SetEnableIO(0)") {
        const CallLine* before = neighbour(-1);
        return before != nullptr && before->text == "SetOutputDataLines(5)";
    }
    return false;
}

// Box calls the box layer makes once more when they fail: a failure followed in the same step
// by the same call succeeding is no swallowed failure.
constexpr Recovered kRetried[] = {
    {"Open(", "the Halvik library prepares the other ear's programmer anew when it does not open",
     "HalvikCore"},
};

bool retried(const std::vector<CallLine>& calls, std::size_t failed, int step,
             const std::vector<StepWindow>& steps) {
    const CallLine& call = calls[failed];
    const bool retriable = std::any_of(std::begin(kRetried), std::end(kRetried),
                                       [&](const Recovered& r) { return matches(r, call); });
    if (!retriable) return false;
    for (std::size_t i = failed + 1; i < calls.size(); ++i)
        if (stepOf(calls[i].time, steps) == step && calls[i].library == call.library &&
            calls[i].text == call.text && !calls[i].failed)
            return true;
    return false;
}

// A close that failed leaves its box open in a state nobody checked: the failure is the box
// layer's to recover by checking the box again at its next open, before any frame of a driver
// goes through it (the outside server's own frames and opens check nothing, either way).
struct CloseRecovery {
    const char* library;
    const char* close;
    const char* check;        // the call that proves the box set up and checked again
    const char* frame;        // a driver's frame, or its side selection before one
    const char* frameSuffix;  // "" or how the frame's text ends
};
constexpr CloseRecovery kCloseRecoveries[] = {
    {"HIP32225", "Logout(", "GetSystemID(", "ExecuteCommandSequence(3)", ""},
    {"MCARD32", "microcardClose(", "microcardSetParamsEx(", "microcardSetSide(", ",3)"},
};

// Whether the failed close `failed` was recovered: no driver frame went through the box after
// it without a check that succeeded in between.
bool closeRecovered(const std::vector<CallLine>& calls, std::size_t failed) {
    const CallLine& call = calls[failed];
    for (const CloseRecovery& r : kCloseRecoveries) {
        if (call.library != r.library || !call.text.starts_with(r.close)) continue;
        for (std::size_t i = failed + 1; i < calls.size(); ++i) {
            const CallLine& next = calls[i];
            if (next.library != call.library) continue;
            if (next.text.starts_with(r.check) && !next.failed) return true;
            if (next.text.starts_with(r.frame) && next.text.ends_with(r.frameSuffix)) return false;
        }
        return true;
    }
    return false;
}

// The ear a call names: a side selection, or an exchange that takes the ear; -1 for none.
int namedEar(const CallLine& call) {
    static constexpr const char* kNaming[] = {
        "SetSelectedHI(",  "microcardSetSide(", "_nl_readwrite(", "GXVQ_ReadWrite(",
        "GXVQ_GetTiming(", "DS_SetParams(",     "SetSide("};
    if (call.library == "HalvikCore") return -1;
    for (const char* prefix : kNaming) {
        if (!call.text.starts_with(prefix)) continue;
        const std::size_t at = std::string(prefix).size();
        if (at + 1 < call.text.size() && (call.text[at] == '0' || call.text[at] == '1') &&
            (call.text[at + 1] == ',' || call.text[at + 1] == ')'))
            return call.text[at] - '0';
    }
    return -1;
}

// An open or a close: what the box had selected before it says nothing about the ear it serves.
bool opensOrCloses(const CallLine& call) {
    static constexpr const char* kCalls[] = {
        "LoggedIn(",           "Login(",         "Logout(",
        "microcardGetStatus(", "microcardInit(", "microcardClose(",
        "_nl_is_initialized(", "_nl_init(",      "_nl_close(",
        "GXVQ_Init(",          "GXVQ_Close(",    "DS_Init(",
        "DS_Close(",           "Init(",          "Close("};
    return std::any_of(std::begin(kCalls), std::end(kCalls),
                       [&](const char* prefix) { return call.text.starts_with(prefix); });
}

// The ear a failed call is charged to: the ear it names; else the ear its box had selected in
// the same step; else, for a call after an open or close, the ear the box selects next in the
// step before another open or close; -1 when the record does not tell.
int chargedEar(const std::vector<CallLine>& calls, std::size_t failed,
               const std::vector<StepWindow>& steps) {
    const CallLine& call = calls[failed];
    // A selection that failed may serve the ear it names or the other one, whose part of the
    // step goes on with the box holding every frame back: the step's answer decides.
    static constexpr const char* kSelecting[] = {"SetSelectedHI(", "microcardSetSide(",
                                                 "DS_GetParams(", "DS_SetParams(", "SetSide("};
    if (std::any_of(std::begin(kSelecting), std::end(kSelecting),
                    [&](const char* prefix) { return call.text.starts_with(prefix); }))
        return -1;
    if (const int ear = namedEar(call); ear >= 0) return ear;
    if (opensOrCloses(call)) return -1;
    const int step = stepOf(call.time, steps);
    // The CF2 open writes the port block with word 0 (the ear) cleared before it selects the ear.
    auto portSetUp = [&](std::size_t at) {
        std::vector<const CallLine*> before;
        for (std::size_t i = at; i-- > 0 && before.size() < 2;)
            if (calls[i].library == call.library) before.push_back(&calls[i]);
        return calls[at].text.starts_with("DS_SetParams(") && before.size() == 2 &&
               before[0]->text.starts_with("DS_GetParams(") &&
               before[1]->text.starts_with("DS_Init(");
    };
    bool afterOpen = false;
    for (std::size_t i = failed; i-- > 0;) {
        const CallLine& c = calls[i];
        if (c.library != call.library) continue;
        if (stepOf(c.time, steps) != step) break;
        if (portSetUp(i)) {
            afterOpen = true;
            break;
        }
        if (const int ear = namedEar(c); ear >= 0) return ear;
        if (opensOrCloses(c)) {
            afterOpen = true;
            break;
        }
    }
    if (!afterOpen) return -1;
    for (std::size_t i = failed + 1; i < calls.size(); ++i) {
        const CallLine& c = calls[i];
        if (c.library != call.library) continue;
        if (stepOf(c.time, steps) != step || opensOrCloses(c)) break;
        if (const int ear = namedEar(c); ear >= 0) return ear;
    }
    return -1;
}

constexpr std::size_t kDistinguishing = 3;  // fewer distinguishing words prove nothing

// What a settings region of `ear` holds now that it should not: most of its distinguishing
// words from the other ear, zeros, or the stock instrument.
std::string foreignBlock(const Record& r, int ear, const std::string& key, const Words& now) {
    const auto own = r.start[ear].find(key);
    if (own == r.start[ear].end()) return {};
    const auto other = r.start[1 - ear].find(key);
    if (other != r.start[1 - ear].end()) {
        const auto picked = differing(own->second, other->second);
        if (picked.size() >= kDistinguishing &&
            2 * matching(now, other->second, picked) > picked.size())
            return "the other ear's values loaded into " + key;
    }
    const Words zeros(own->second.size(), 0);
    const auto nonzero = differing(own->second, zeros);
    if (nonzero.size() >= kDistinguishing && 2 * matching(now, zeros, nonzero) > nonzero.size())
        return key + " zeroed";
    const auto stock = r.stock[ear].find(key);
    if (stock != r.stock[ear].end()) {
        const auto picked = differing(own->second, stock->second);
        if (picked.size() >= kDistinguishing &&
            2 * matching(now, stock->second, picked) > picked.size())
            return "stock (default) values loaded into " + key;
    }
    return {};
}

}  // namespace

Json earReply(const Json& result, int ear) {
    if (!result.is_array()) return Json();
    for (const Json& element : result)
        if (channelOf(element) == ear) return element;
    return Json();
}

bool succeeded(const Json& element) {
    if (!element.is_object() || !element.contains("success")) return false;
    const Json& s = element["success"];
    return s == true || s == "true";
}

std::string failureOf(const StepWindow& step) {
    if (!step.result.is_array()) return "no reply";
    for (const int ear : step.ears) {
        const Json element = earReply(step.result, ear);
        if (element.is_null()) return earName(ear) + " left out";
        if (succeeded(element)) continue;
        const Json code = element.value("errCode", Json());
        return earName(ear) + " errCode " +
               (code.is_string() ? code.get<std::string>() : code.dump());
    }
    return {};
}

namespace {
// A step that reads the ears' memory anew: what it answers success for is no longer torn.
bool readsAll(const StepWindow& window) {
    return window.action == "read" || window.action == "detectRead";
}
}  // namespace

std::vector<Violation> checkRun(const std::string& text, const std::vector<StepWindow>& steps) {
    const Record r = parse(text);
    std::vector<Violation> found;
    std::set<std::string> reported;
    std::string glitch = "-";
    for (const CallLine& c : r.calls) {
        if (!c.failed) continue;
        glitch = "#" + std::to_string(c.index) + " " + c.text;
        break;
    }
    auto report = [&](int step, const std::string& invariant, const std::string& once) {
        if (!reported.insert(once).second) return;
        found.push_back({glitch, stepName(step, steps), invariant});
    };

    // The failed calls no box layer answers itself, by step, with the ear each is charged to.
    struct Failure {
        long long time = 0;
        int ear = -1;
        std::string text;
    };
    std::vector<std::vector<Failure>> failures(steps.size());
    for (std::size_t n = 0; n < r.calls.size(); ++n) {
        const CallLine& c = r.calls[n];
        const int step = stepOf(c.time, steps);
        if (!c.failed || step < 0 || recovered(c) || aroundAnExchange(r.calls, n) ||
            retried(r.calls, n, step, steps) || closeRecovered(r.calls, n))
            continue;
        failures[static_cast<std::size_t>(step)].push_back(
            {c.time, chargedEar(r.calls, n, steps), c.text});
    }
    // Whether the step answered `ear` with a failure of its own (an ear left out of the reply
    // answered nothing).
    auto answeredFailure = [&](int step, int ear) {
        const Json element = earReply(steps[static_cast<std::size_t>(step)].result, ear);
        return element.is_object() && !succeeded(element);
    };
    // Whether `step` met, before `until`, a failure that may have cut `ear`'s part short: one
    // charged to it, or one the record does not charge while the ear, or no ear, answered it.
    auto failedFor = [&](int step, int ear, long long until) {
        const auto i = static_cast<std::size_t>(step);
        const bool anyEarFailed = answeredFailure(step, 0) || answeredFailure(step, 1);
        return std::any_of(failures[i].begin(), failures[i].end(), [&](const Failure& f) {
            return f.time < until &&
                   (f.ear == ear ||
                    (f.ear < 0 && (!anyEarFailed || !succeeded(earReply(steps[i].result, ear)))));
        });
    };
    // Whether `step` wrote `ear` whole: it answered success for the ear and met no failure of it.
    auto wroteWhole = [&](int step, int ear) {
        return succeeded(earReply(steps[static_cast<std::size_t>(step)].result, ear)) &&
               !failedFor(step, ear, std::numeric_limits<long long>::max());
    };

    std::map<std::string, Words> now[2] = {r.start[0], r.start[1]};
    std::map<std::string, bool> incomplete[2];
    std::set<std::string> touched[2];
    int current = -2;
    auto closeStep = [&](int step) {
        if (step < 0) return;
        const StepWindow& window = steps[static_cast<std::size_t>(step)];
        for (int ear = 0; ear < 2; ++ear) {
            const bool good = wroteWhole(step, ear);
            // A page stays torn until it is written whole, or read again.
            if ((window.loadsAll || readsAll(window)) && good) {
                for (const auto& [key, words] : r.start[ear])
                    if (key.ends_with("/w")) incomplete[ear][key] = false;
            }
            for (const std::string& key : touched[ear]) {
                if (key.ends_with("/w")) incomplete[ear][key] = incomplete[ear][key] || !good;
                if (good && key.ends_with("/w")) incomplete[ear][key] = false;
                if (r.factory.count(key) && r.factory.at(key) && !window.asksFactory) continue;
                const std::string wrong = foreignBlock(r, ear, key, now[ear][key]);
                if (!wrong.empty())
                    report(step, wrong + " (" + earName(ear) + ")", wrong + earName(ear));
            }
            touched[ear].clear();
        }
    };
    // Load-all and read windows that wrote nothing the record shows are closed once passed.
    std::size_t pending = 0;
    auto passWindowsBefore = [&](long long time) {
        for (; pending < steps.size() && steps[pending].end < time; ++pending) {
            const int step = static_cast<int>(pending);
            if (!(steps[pending].loadsAll || readsAll(steps[pending])) || step == current) continue;
            closeStep(current);
            current = -2;
            closeStep(step);
        }
    };
    for (const auto& [isCall, index] : r.order) {
        if (isCall) continue;
        const WriteLine& w = r.writes[index];
        passWindowsBefore(w.time);
        const int step = stepOf(w.time, steps);
        if (step != current) {
            closeStep(current);
            current = step;
        }
        Words& words = now[w.ear][w.key];
        for (const auto& [word, value] : w.changes) {
            if (word >= words.size()) words.resize(word + 1, 0);
            words[word] = value;
        }
        touched[w.ear].insert(w.key);
        const StepWindow* window = step < 0 ? nullptr : &steps[static_cast<std::size_t>(step)];
        const bool asked = window != nullptr && std::find(window->ears.begin(), window->ears.end(),
                                                          w.ear) != window->ears.end();
        if (w.factory && (window == nullptr || !window->asksFactory || !asked)) {
            report(step,
                   "factory words changed in " + w.key + " word " +
                       std::to_string(w.changes.front().first) + " (" + earName(w.ear) + ")",
                   "factory" + w.key + earName(w.ear));
        }
        if (!w.key.ends_with("/p")) continue;
        const std::string working = w.key.substr(0, w.key.size() - 2) + "/w";
        // Torn by a failure of this step before the burn, or earlier and not written whole since.
        auto torn = [&](const std::string& page) {
            const bool writtenNow = step >= 0 && touched[w.ear].count(page) > 0;
            const bool tornNow = writtenNow && failedFor(step, w.ear, w.time);
            const bool healedNow = writtenNow && wroteWhole(step, w.ear);
            return tornNow || (incomplete[w.ear][page] && !healedNow);
        };
        if (torn(working)) {
            report(step,
                   "burned " + working.substr(0, working.size() - 2) +
                       " while its working copy was half written (" + earName(w.ear) + ")",
                   "burn" + w.key + earName(w.ear));
            continue;
        }
        // The settings are one fitting: a page burned beside another one torn leaves the
        // instrument with new values of one beside old or half-written values of the other.
        if (r.factory.count(w.key) && r.factory.at(w.key)) continue;
        for (const auto& [key, words] : r.start[w.ear]) {
            if (!key.ends_with("/w") || key == working ||
                (r.factory.count(key) && r.factory.at(key)))
                continue;
            if (!torn(key)) continue;
            report(step,
                   "burned " + working.substr(0, working.size() - 2) + " while " +
                       key.substr(0, key.size() - 2) + " was half written (" + earName(w.ear) + ")",
                   "burn" + w.key + earName(w.ear));
            break;
        }
    }
    closeStep(current);

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Json& result = steps[i].result;
        const int step = static_cast<int>(i);
        if (!result.is_array()) {
            report(step, "no reply", "noreply" + std::to_string(i));
            continue;
        }
        for (const Json& element : result) {
            if (succeeded(element)) continue;
            // 0 is a code: the mapped and the text form say with it that the instrument did not
            // answer, as an unplugged box leaves it.
            const Json code = element.is_object() ? element.value("errCode", Json()) : Json();
            if (code.is_null() || code == "")
                report(step, "failure answered without a code", "nocode" + std::to_string(i));
        }
        // Each failure is answered on the ear it is charged to; one the record does not charge,
        // or charged to an ear the step did not ask for, on an ear the step asked for.
        for (const Failure& f : failures[i]) {
            const bool asked =
                std::find(steps[i].ears.begin(), steps[i].ears.end(), f.ear) != steps[i].ears.end();
            if (asked && answeredFailure(step, f.ear)) continue;
            if (!asked && std::any_of(steps[i].ears.begin(), steps[i].ears.end(),
                                      [&](int ear) { return answeredFailure(step, ear); }))
                continue;
            report(step,
                   "a failed box call answered as success" +
                       (asked ? " on its ear (" + earName(f.ear) + ", " + f.text + ")"
                              : std::string()),
                   "success" + std::to_string(i));
        }
    }
    return found;
}

}  // namespace vt::safety
