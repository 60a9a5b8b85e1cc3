// Stand-in of the CF2 box library: the ear is word 0 of the port block; each read clocks the
// written bits out and returns the instrument's first bitsWritten + bitsRead answer bits. The
// bench's switches fail any call or pull the box out.
#include "boxlibs/DSXXX.h"

#include <algorithm>
#include <cstring>

#include "StandinExchange.h"
#include "bench/Bench.h"

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::callText;

namespace {

constexpr std::int16_t kNoBox = 1;
constexpr std::int16_t kNoInstrument = 2;
constexpr std::int16_t kTimingFailure = 3;
constexpr std::int16_t kCallFailed = 4;  // a call failed by the bench's switch

vt::bench::BoxState& state() {
    return Bench::instance().box(Box::CF2);
}
// Records the call; 0 to go on, else the code a switch fails it with.
std::int16_t enter(std::string call) {
    return static_cast<std::int16_t>(
        Bench::instance().enter(Box::CF2, std::move(call), kCallFailed).value_or(0));
}

}  // namespace

extern "C" {

std::int16_t VT_STDCALL DS_Init() {
    if (const std::int16_t code = enter("DS_Init()")) return code;
    if (state().absent) return kNoBox;
    state().open = true;
    return 0;
}

std::int16_t VT_STDCALL DS_GetParams(std::int16_t* port) {
    if (const std::int16_t code = enter("DS_GetParams()")) return code;
    std::memcpy(port, state().cf2Port, sizeof(state().cf2Port));
    return state().absent ? kNoBox : 0;
}

std::int16_t VT_STDCALL DS_SetParams(const std::int16_t* port) {
    if (const std::int16_t code =
            enter(callText("DS_SetParams", port[0], port[1], port[2], port[3], port[4], port[5]))) {
        return code;
    }
    if (state().absent) return kNoBox;
    std::memcpy(state().cf2Port, port, sizeof(state().cf2Port));
    state().side = port[0];
    return 0;
}

void VT_STDCALL DS_DSDSetParamDefaults() {
    enter("DS_DSDSetParamDefaults()");
}

std::int16_t VT_STDCALL DS_DSDInit() {
    if (const std::int16_t code = enter("DS_DSDInit()")) return code;
    return state().absent ? kNoBox : 0;
}

void VT_STDCALL DS_DSDGetParams(std::uint8_t* dsd) {
    if (enter("DS_DSDGetParams()")) return;
    std::memcpy(dsd, state().cf2Dsd, sizeof(state().cf2Dsd));
}

void VT_STDCALL DS_DSDSetParams(const std::uint8_t* dsd) {
    if (enter(callText("DS_DSDSetParams", dsd[0] | (dsd[1] << 8)))) return;
    std::memcpy(state().cf2Dsd, dsd, sizeof(state().cf2Dsd));
}

void VT_STDCALL DS_DSDGetTiming(std::int16_t* timing) {
    if (enter("DS_DSDGetTiming()")) return;
    *timing = 100;
}

std::int16_t VT_STDCALL DS_DSDRead(const std::uint8_t* request, std::int16_t bitsWritten,
                                   std::uint8_t* answer, std::int16_t bitsRead,
                                   std::int16_t* status) {
    *status = 0;
    if (const std::int16_t code = enter(callText("DS_DSDRead", bitsWritten, bitsRead))) return code;
    if (!state().open) return kNoBox;
    if (state().timingFailure) return kTimingFailure;
    return vt::bench::standin::exchangeBits(Box::CF2, state().side, request, bitsWritten,
                                            bitsWritten + bitsRead, answer)
               ? 0
               : kNoInstrument;
}

void VT_STDCALL DS_Close() {
    if (enter("DS_Close()")) return;
    state().open = false;
}

}  // extern "C"
