// The creation function of the Halvik library stand-in and its test control.
#include "HalvikCoreSim.h"

namespace halvikcore {

Ref<ICore> createCore();  // HalvikCoreObjects.cpp

namespace {
constexpr std::size_t callLimit = 20000;
}

State& state() {
    static State* s = new State;  // outlives every caller's objects, also at process exit
    return *s;
}

// Keeps the log bounded: at 20000 entries the oldest 10000 go first, so the newest calls survive
// and their order holds.
void record(std::string call) {
    auto& calls = state().calls;
    if (calls.size() >= callLimit) calls.erase(calls.begin(), calls.begin() + callLimit / 2);
    calls.push_back(std::move(call));
}

// A switch for the operation with this detail wins over one for the operation alone. Each hit uses
// up one count and the last removes the key: a count of 2 fails two calls, and the third goes
// through.
bool takeFailure(const std::string& operation, const std::string& detail) {
    auto& failures = state().failures;
    for (const std::string& key : {operation + ":" + detail, operation}) {
        auto it = failures.find(key);
        if (it == failures.end()) continue;
        if (--it->second <= 0) failures.erase(it);
        return true;
    }
    return false;
}

void reset() {
    state() = State{};
    vt::bench::Bench::instance().reset();
}

std::vector<std::string> calls() {
    return state().calls;
}

void clearCalls() {
    state().calls.clear();
}

// A count of zero or less leaves a switch set earlier as it is.
void failCall(const std::string& operation, int times) {
    if (times > 0) state().failures[operation] = times;
}

HalvikInstrument& instrumentOn(int side) {
    auto* instrument =
        dynamic_cast<HalvikInstrument*>(vt::bench::Bench::instance().slot(side).get());
    // An empty slot also ends here, because the cast of a null pointer gives null.
    if (instrument == nullptr)
        throw std::logic_error("no Halvik instrument on ear " + std::to_string(side));
    return *instrument;
}

void setMemoryFlags(bool a, bool b, bool c) {
    state().flagA = a;
    state().flagB = b;
    state().flagC = c;
}

}  // namespace halvikcore

extern "C" __attribute__((visibility("default"))) HalvikCore_TLB::HRESULT VT_STDCALL
Create_Core2(HalvikCore_TLB::Ref<HalvikCore_TLB::ICore>* core) {
    using namespace HalvikCore_TLB;
    try {
        halvikcore::record("Create_Core2");
        if (core == nullptr) return E_POINTER;
        // Cleared before the failure switch is asked, so a failed creation leaves the caller with
        // null and not with an older core.
        core->reset();
        if (halvikcore::takeFailure("Create_Core2")) return E_FAIL;
        *core = halvikcore::createCore();
        return S_OK;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}
