#pragma once
// Inside of the Halvik library stand-in: shared state, the parameter definitions of its two
// product libraries, and the base of its objects.
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "halvikcore/HalvikCoreControl.h"

namespace halvikcore {

using namespace HalvikCore_TLB;

struct State {
    std::vector<std::string> calls;
    std::map<std::string, int> failures;
    bool flagA = false, flagB = false, flagC = false;
};

State& state();
void record(std::string call);
// Whether a failure is injected for `operation` (or "operation:detail"); consumes it.
bool takeFailure(const std::string& operation, const std::string& detail = {});

// One parameter of a product, as the library defines it.
struct ParamDef {
    std::string name;
    std::int32_t kind = kindNumeric;
    std::int32_t min = 0, max = 0, init = 0;
    std::string unit;
    double realBase = 0, realStep = 1;  // numeric: ToReal(i) = realBase + i * realStep
    std::vector<std::string> texts;     // list: the text of each value from min on
};

const std::vector<ParamDef>& programDefs(std::int16_t libraryCode);
const std::vector<ParamDef>& commonDefs(std::int16_t libraryCode);

// Band labels and their frequencies, channel frequencies of a library.
struct Band {
    const char* name;
    double frequency;
};
const std::vector<Band>& bandsOf(std::int16_t libraryCode);
int channelsOf(std::int16_t libraryCode);

// The response model: output level in dB for the named values of a program.
double modelOutput(std::int16_t libraryCode, const Values& values, double level, double frequency);

// Base of every object: error text, the failure switches and the call record.
template <class I>
class Obj : public I {
public:
    const char* ErrorDescription() override { return error_.c_str(); }

protected:
    // Runs `body` as operation `op` (logged as op + args when `log`): an injected failure or an
    // error raised by the body answers E_FAIL with its text.
    template <class Body>
    HRESULT run(const std::string& op, const std::string& args, const std::string& detail, bool log,
                Body body) {
        if (log) record(op + args);
        if (takeFailure(op, detail)) return fail("Injected failure of " + op);
        try {
            body();
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        return S_OK;
    }
    template <class Body>
    HRESULT quiet(const std::string& op, Body body) {
        return run(op, {}, {}, false, body);
    }
    template <class T>
    static T& out(T* p) {
        if (p == nullptr) throw std::invalid_argument("Value cannot be null.");
        return *p;
    }

private:
    HRESULT fail(const std::string& description) {
        error_ = description;
        return E_FAIL;
    }
    std::string error_;
};

// "(a,b,c)" for the call record.
template <class... Args>
std::string args(const Args&... values) {
    std::string text = "(";
    bool first = true;
    auto add = [&](const auto& v) {
        if (!first) text += ',';
        first = false;
        if constexpr (std::is_convertible_v<decltype(v), std::string>) {
            text += std::string(v);
        } else {
            text += std::to_string(v);
        }
    };
    (add(values), ...);
    return text + ")";
}

}  // namespace halvikcore
