// Exports of the Kestal16 server stand-in (one creation function per coclass) and its test
// control.
#include <exception>
#include <stdexcept>

#include "Kestal16Objects.h"

namespace kestal16sim {

// Constructed on the first call and shared from then on by the objects, the creation functions and
// the control calls.
State& state() {
    static State s;
    return s;
}

std::optional<Failure> takeFailure(const std::string& operation, const std::string& detail) {
    auto& failures = state().failures;
    // The narrowed key is tried first, so with failures for both "SetValue:X" and "SetValue", a
    // call with detail X uses up the narrowed one and leaves the general one untouched.
    for (const std::string& key : {operation + ":" + detail, operation}) {
        auto it = failures.find(key);
        if (it == failures.end() || it->second.times <= 0) continue;
        // Copied before the count drops, because erase invalidates the iterator. With times 2, the
        // first call leaves 1 and the second removes the entry.
        Failure f = it->second;
        if (--it->second.times == 0) failures.erase(it);
        return f;
    }
    return std::nullopt;
}

std::string toUtf8(const std::u16string& text) {
    return WideToUtf8(text);
}
std::u16string toUtf16(const std::string& text) {
    return AsciiToWide(text);
}

namespace {

// Exceptions from the constructor end here as E_FAIL, so none crosses the C interface. The new
// object starts with one reference, which the caller must release.
template <class Object, class Interface>
HRESULT create(const char* name, Interface** out) {
    try {
        // Logged before any check, so refused and failed creations also appear in the call log.
        state().calls.push_back(name);
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // The caller's pointer is already null here. Only the status is passed on, since no object
        // exists to hold the description.
        if (auto failure = takeFailure(name)) return failure->status;
        *out = new Object;
        return S_OK;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

}  // namespace

// The object and target counts and the server list stay as they are: objects that outlive a reset
// still count themselves down when destroyed, and a zeroed count would go negative.
void reset() {
    State& s = state();
    s.calls.clear();
    s.failures.clear();
    s.codes.clear();
    s.frequencyResponse.clear();
    s.fitResult.clear();
    s.lastTarget.reset();
    s.workAreas.clear();
    auto& bench = vt::bench::Bench::instance();
    bench.reset();
    for (int side = 0; side < 2; ++side) {
        auto instrument = std::make_shared<Kestal16Instrument>();
        instrument->working.mda["MDA_3"] += side;  // two instruments, two serial numbers
        // Copied after the serial number is changed, so both memories of an instrument agree.
        instrument->permanent = instrument->working;
        bench.insert(side, instrument);
    }
}

std::vector<std::string> calls() {
    return state().calls;
}
void clearCalls() {
    state().calls.clear();
}

void failCall(const std::string& operation, int times, HRESULT status,
              const std::u16string& description) {
    state().failures[operation] = Failure{times, status, description};
}

void setCode(const std::string& operation, std::int16_t code) {
    state().codes[operation] = code;
}

namespace {

Kestal16Instrument& instrumentOn(int side) {
    // The cast gives null both for an empty slot and for an instrument of another kind.
    auto* instrument =
        dynamic_cast<Kestal16Instrument*>(vt::bench::Bench::instance().slot(side).get());
    if (instrument == nullptr)
        throw std::logic_error("no Kestal16 instrument on ear " + std::to_string(side));
    return *instrument;
}

}  // namespace

Memory& workingMemory(int side) {
    return instrumentOn(side).working;
}
Memory& permanentMemory(int side) {
    return instrumentOn(side).permanent;
}

int liveServers() {
    return static_cast<int>(state().servers.size());
}
Memory serverState(int index) {
    // A negative index becomes a huge unsigned value, so at() throws std::out_of_range for it as
    // for one past the end.
    return state().servers.at(static_cast<std::size_t>(index))->memory();
}
int liveObjects() {
    return state().objects;
}
int liveTargets() {
    return state().targets;
}

void setFrequencyResponse(const std::vector<float>& values) {
    state().frequencyResponse = values;
}
void setFitResult(const Entries& entries) {
    state().fitResult = entries;
}
std::optional<TargetSnapshot> lastAutoFitTarget() {
    return state().lastTarget;
}
std::vector<Entries> autoFitWorkAreas() {
    return state().workAreas;
}

}  // namespace kestal16sim

extern "C" __attribute__((visibility("default"))) Kestal16_TLB::HRESULT VT_STDCALL
Create_G_Kestal16(Kestal16_TLB::_G_Kestal16** object) {
    return kestal16sim::create<kestal16sim::Server>("Create_G_Kestal16", object);
}

extern "C" __attribute__((visibility("default"))) Kestal16_TLB::HRESULT VT_STDCALL
Create_TargetKestal16(Kestal16_TLB::_TargetKestal16** object) {
    return kestal16sim::create<kestal16sim::TargetKestal16>("Create_TargetKestal16", object);
}
