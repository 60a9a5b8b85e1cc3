#include "bench/Bench.h"

#include "bench/Identity.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace vt::bench {

// Declared outside the unnamed namespace below, because a declaration inside it would name a
// different function and fail to link.
std::map<std::string, InstrumentFactory> builtinInstruments();  // BuiltinInstruments.cpp

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Cuts carriage returns as well as blanks, so a settings file with CRLF line ends reads the same;
// blank text gives an empty string.
std::string trim(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Callers hold catalogMutex() as long as they use the reference. Keys are kept in lower case,
// which lets lookups ignore the case of a name.
std::map<std::string, InstrumentFactory>& catalog() {
    static std::map<std::string, InstrumentFactory> factories = [] {
        std::map<std::string, InstrumentFactory> builtin;
        for (auto& [name, factory] : builtinInstruments()) builtin[lower(name)] = factory;
        return builtin;
    }();
    return factories;
}

std::mutex& catalogMutex() {
    static std::mutex mutex;
    return mutex;
}

const std::map<std::string, Box>& boxesByKey() {
    static const std::map<std::string, Box> boxes = {
        {"hipro", Box::Hipro},       {"mcard", Box::Mcard}, {"noahlink", Box::Noahlink},
        {"eminitec", Box::EMiniTec}, {"cf2", Box::CF2},     {"extension", Box::Extension}};
    return boxes;
}

// "<function>[:<nth>[:<code>]]"
std::optional<CallFault> parseCallFault(const std::string& value) {
    // "open:3:-5" fails the third call of open with code -5. Without a second colon the code stays
    // unset, and enter() then uses the failure code its caller passes.
    CallFault fault;
    std::size_t colon = value.find(':');
    fault.function = trim(value.substr(0, colon));
    if (fault.function.empty()) return std::nullopt;
    if (colon == std::string::npos) return fault;
    std::string rest = value.substr(colon + 1);
    colon = rest.find(':');
    fault.remaining = std::atoi(rest.substr(0, colon).c_str());
    // atoi turns text that is no number into 0, so a count such as "x" is refused here together
    // with zero and negative ones.
    if (fault.remaining < 1) return std::nullopt;
    if (colon != std::string::npos) fault.code = std::atoi(rest.substr(colon + 1).c_str());
    return fault;
}

}  // namespace

const char* boxName(Box box) {
    switch (box) {
        case Box::Hipro:
            return "HIP32225";
        case Box::Mcard:
            return "MCARD32";
        case Box::Noahlink:
            return "nl_threewire";
        case Box::EMiniTec:
            return "GXVQ";
        case Box::CF2:
            return "DSXXX";
        case Box::Extension:
            return "extension";
        case Box::SetupApi:
            return "setupapi";
    }
    return "?";
}

Instrument::~Instrument() = default;

void MemoryJournal::add(bool permanent, std::string command, int item,
                        std::vector<std::int32_t> words) {
    std::lock_guard lock(mutex_);
    // Dropping the oldest entry before adding keeps the journal within the limit however long the
    // run.
    if (entries_.size() >= limit) entries_.pop_front();
    entries_.push_back(
        {permanent, std::move(command), item, std::move(words), std::chrono::steady_clock::now()});
}

std::vector<MemoryWrite> MemoryJournal::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void MemoryJournal::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::optional<Bits> LoopbackInstrument::answer(const Request& request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    Bits answer(request.answerBits, 0);
    // The identification word has 0x8B in its low byte and the seven-bit chip field above it. Chip
    // field 93 is 0x5D, which gives 0x5D8B, sent lowest bit first.
    const unsigned word = 0x8Bu | (static_cast<unsigned>(chipField_ & 0x7F) << 8);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (i < 16) {
            answer[i] = static_cast<std::uint8_t>((word >> i) & 1u);
        } else {
            // Past the word, the request's own bits come back at their positions; an answer longer
            // than the request is filled with ones.
            answer[i] = i < request.bits.size() ? request.bits[i] : 1;
        }
    }
    return answer;
}

std::vector<Request> LoopbackInstrument::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Bench::Bench() {
    reset();
}

Bench& Bench::instance() {
    static Bench* bench = [] {
        auto* created = new Bench();  // lives until the process ends; stand-ins may call late
        if (const char* settings = std::getenv("VELTARO_SIM"); settings != nullptr && *settings) {
            // This runs while the static above is still being initialised, so nothing reached from
            // loadSettings may call instance().
            if (!created->loadSettings(settings)) {
                std::cerr << "bench: cannot read VELTARO_SIM file " << settings << '\n';
            }
        }
        return created;
    }();
    return *bench;
}

// The constructor starts here too. Instruments added by registerInstrument survive, since the
// catalog is not part of the bench's state.
void Bench::reset() {
    std::lock_guard lock(mutex_);
    slots_[0].reset();
    slots_[1].reset();
    boxes_.clear();
    calls_.clear();
    pcmcia_.clear();
}

void Bench::insert(int ear, std::shared_ptr<Instrument> instrument) {
    std::lock_guard lock(mutex_);
    // A null pointer empties the slot; an ear other than 0 or 1 is ignored.
    if (ear == 0 || ear == 1) slots_[ear] = std::move(instrument);
}

void Bench::remove(int ear) {
    insert(ear, nullptr);
}

std::shared_ptr<Instrument> Bench::slot(int ear) const {
    std::lock_guard lock(mutex_);
    return (ear == 0 || ear == 1) ? slots_[ear] : nullptr;
}

std::optional<Bits> Bench::exchange(const Request& request) {
    // The shared pointer keeps the instrument alive if another thread empties the slot meanwhile,
    // and the bench mutex is free again while the instrument answers.
    auto instrument = slot(request.ear);
    if (!instrument) return std::nullopt;
    auto answer = recordedExchange(*instrument, request.ear, request);
    // Short answers are padded with zero bits and long ones cut. No answer stays no answer, so a
    // silent instrument looks to the caller like an empty slot.
    if (answer) answer->resize(request.answerBits, 0);
    return answer;
}

BoxState& Bench::box(Box box) {
    std::lock_guard lock(mutex_);
    return boxes_[box];
}

void Bench::record(Box box, std::string call) {
    std::lock_guard lock(mutex_);
    calls_[box].push_back(std::move(call));
}

std::vector<std::string> Bench::calls(Box box) const {
    std::lock_guard lock(mutex_);
    auto found = calls_.find(box);
    return found == calls_.end() ? std::vector<std::string>{}
                                 : std::vector<std::string>(found->second);
}

void Bench::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// A name already in the catalog, built-in ones included, gets the new factory.
void Bench::registerInstrument(const std::string& name, InstrumentFactory factory) {
    std::lock_guard lock(catalogMutex());
    catalog()[lower(name)] = std::move(factory);
}

std::shared_ptr<Instrument> Bench::makeInstrument(const std::string& name) {
    std::lock_guard lock(catalogMutex());
    auto found = catalog().find(lower(name));
    // The factory runs with the catalog mutex held, so it must not register or make instruments by
    // name itself.
    return found == catalog().end() ? nullptr : found->second();
}

// Applies the file on top of the present state, line by line, later lines winning for single
// values. False means the file could not be opened; bad lines are reported or skipped and the rest
// still counts.
bool Bench::loadSettings(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    std::lock_guard lock(mutex_);
    std::string line;
    while (std::getline(in, line)) {
        // A '#' starts a comment anywhere in the line, so no value can contain one.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (key.empty()) continue;
        if (key == "left" || key == "right") {
            const int ear = key == "left" ? 0 : 1;
            if (lower(value) == "none" || value.empty()) {
                slots_[ear].reset();
            } else if (auto made = makeInstrument(value)) {
                slots_[ear] = made;
            } else {
                std::cerr << "bench: unknown instrument '" << value << "' in " << path << '\n';
            }
            continue;
        }
        if (key == "record") {
            if (!openBenchRecord(value))
                std::cerr << "bench: cannot write record file " << value << '\n';
            continue;
        }
        if (key == "left.identity" || key == "right.identity") {
            const int ear = key[0] == 'l' ? 0 : 1;
            const int seed = std::atoi(value.c_str());
            // The identity goes to the instrument already in the slot, so the "left" or "right"
            // line must come before its identity line.
            if (!slots_[ear] || seed < 1 || !stampIdentity(*slots_[ear], seed))
                std::cerr << "bench: no identity " << value << " for the "
                          << key.substr(0, key.find('.')) << " slot in " << path << '\n';
            continue;
        }
        if (key == "pcmcia") {
            auto bar = value.find('|');
            if (bar != std::string::npos) {
                pcmcia_.push_back({trim(value.substr(0, bar)), trim(value.substr(bar + 1))});
            }
            continue;
        }
        auto dot = key.find('.');
        auto box =
            dot == std::string::npos ? boxesByKey().end() : boxesByKey().find(key.substr(0, dot));
        // Checked before boxes_ is indexed, so a misspelt box name creates no state. A key without
        // a dot ends up here as well.
        if (box == boxesByKey().end()) {
            std::cerr << "bench: unknown setting '" << key << "' in " << path << '\n';
            continue;
        }
        BoxState& state = boxes_[box->second];
        const std::string field = key.substr(dot + 1);
        // Text reads as 0 here, so a switch is turned on by a nonzero number and not by a word
        // such as "yes".
        const int number = std::atoi(value.c_str());
        if (field == "absent")
            state.absent = number != 0;
        else if (field == "timing_failure")
            state.timingFailure = number != 0;
        else if (field == "firmware")
            state.firmware = value;
        else if (field == "user_id")
            state.userId = value;
        else if (field == "stale_answer")
            state.staleAnswer = number != 0;
        else if (field == "io_voltage_raw")
            state.ioVoltageRaw = static_cast<std::uint8_t>(number);
        else if (field == "init_code")
            state.nlInitCode = number;
        else if (field == "com_port")
            state.mcardComPort = number;
        else if (field == "unplug_after")
            state.callsUntilUnplug = number > 0 ? number : -1;
        else if (field == "fail" && parseCallFault(value))
            state.callFaults.push_back(*parseCallFault(value));
        else
            std::cerr << "bench: unknown setting or bad value '" << key << " = " << value << "' in "
                      << path << '\n';
    }
    // Called after the last line, when slots and identities are as the whole file leaves them.
    recordStartImages(*this);
    return true;
}

}  // namespace vt::bench
