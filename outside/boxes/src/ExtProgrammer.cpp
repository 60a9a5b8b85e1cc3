// Stand-in of an extension programmer library (C calling convention). Built three times: whole,
// without Init and without SetSide, as broken extension libraries come. Like a real programmer
// library it keeps its open device and side in itself, so a copy unloaded without Close loses
// them; the bench's switches fail any call or pull the programmer out.
#include <algorithm>
#include <optional>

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
constexpr std::int16_t kCallFailed = 9;  // a call failed by the bench's switch

// What this loaded copy of the library holds.
struct Device {
    bool open = false;
    std::int16_t side = 0;
    std::int16_t lastError = 0;
};
Device device;

vt::bench::BoxState& state() {
    return Bench::instance().box(Box::Extension);
}

// Records the call; nullopt to go on, else the code a switch fails it with. A programmer that
// was pulled out has lost its open device.
std::optional<std::int16_t> enter(std::string call) {
    auto failed = Bench::instance().enter(Box::Extension, std::move(call), kCallFailed);
    if (state().absent) device.open = false;
    if (!failed) return std::nullopt;
    return device.lastError = static_cast<std::int16_t>(*failed);
}

}  // namespace

#define VT_EXT_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef VT_EXT_WITHOUT_INIT
VT_EXT_EXPORT void Init() {
    if (enter("Init()")) return;
    device.open = !state().absent;
    device.lastError = device.open ? 0 : kNotOpen;
    state().open = device.open;
}
#endif

VT_EXT_EXPORT void Close() {
    if (enter("Close()")) return;
    device.open = false;
    state().open = false;
}

VT_EXT_EXPORT std::int16_t GetError() {
    if (auto failed = enter("GetError()")) return *failed;
    return device.lastError;
}

#ifndef VT_EXT_WITHOUT_SETSIDE
VT_EXT_EXPORT std::int16_t SetSide(std::int16_t ear) {
    if (auto failed = enter(callText("SetSide", ear))) return *failed;
    if (!device.open) return device.lastError = kNotOpen;
    device.side = ear;
    state().side = ear;
    return device.lastError = 0;
}
#endif

VT_EXT_EXPORT std::int16_t ReadWrite(std::int16_t bitCount, std::uint8_t* answer,
                                     const std::uint8_t* request) {
    if (auto failed = enter(callText("ReadWrite", bitCount))) return *failed;
    if (!device.open) return device.lastError = kNotOpen;
    if (state().timingFailure) return device.lastError = kTimingFailure;
    const bool answered = vt::bench::standin::exchangeBits(Box::Extension, device.side, request,
                                                           bitCount, bitCount, answer);
    return device.lastError = answered ? 0 : kNoInstrument;
}
