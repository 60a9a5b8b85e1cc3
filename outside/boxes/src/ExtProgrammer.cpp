// Stand-in of an extension programmer library (C calling convention). Built three times: whole,
// without Init and without SetSide, as broken extension libraries come.
#include <algorithm>

#include "StandinExchange.h"
#include "bench/Bench.h"
#include "boxlibs/ExtensionProgrammer.h"

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::callText;

namespace {

constexpr std::int16_t kNotOpen = 1;
constexpr std::int16_t kNoInstrument = 2;
constexpr std::int16_t kTimingFailure = 8;

std::int16_t& lastError() {
    static std::int16_t code = 0;
    return code;
}
vt::bench::BoxState& state() { return Bench::instance().box(Box::Extension); }
void record(std::string call) { Bench::instance().record(Box::Extension, std::move(call)); }

}  // namespace

#define VT_EXT_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef VT_EXT_WITHOUT_INIT
VT_EXT_EXPORT void Init() {
    record("Init()");
    state().open = !state().absent;
    lastError() = state().open ? 0 : kNotOpen;
}
#endif

VT_EXT_EXPORT void Close() {
    record("Close()");
    state().open = false;
}

VT_EXT_EXPORT std::int16_t GetError() {
    record("GetError()");
    return lastError();
}

#ifndef VT_EXT_WITHOUT_SETSIDE
VT_EXT_EXPORT std::int16_t SetSide(std::int16_t ear) {
    record(callText("SetSide", ear));
    if (!state().open) return lastError() = kNotOpen;
    state().side = ear;
    return lastError() = 0;
}
#endif

VT_EXT_EXPORT std::int16_t ReadWrite(std::int16_t bitCount, std::uint8_t* answer, const std::uint8_t* request) {
    record(callText("ReadWrite", bitCount));
    if (!state().open) return lastError() = kNotOpen;
    if (state().timingFailure) return lastError() = kTimingFailure;
    const bool answered =
        vt::bench::standin::exchangeBits(Box::Extension, state().side, request, bitCount, bitCount, answer);
    return lastError() = answered ? 0 : kNoInstrument;
}
