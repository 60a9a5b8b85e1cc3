// Stand-in of the CF2 box library: the ear is word 0 of the port block; each read clocks the
// written bits out and returns the instrument's first bitsWritten + bitsRead answer bits.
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

vt::bench::BoxState& state() { return Bench::instance().box(Box::CF2); }
void record(std::string call) { Bench::instance().record(Box::CF2, std::move(call)); }

}  // namespace

extern "C" {

std::int16_t VT_STDCALL DS_Init() {
    record("DS_Init()");
    if (state().absent) return kNoBox;
    state().open = true;
    return 0;
}

std::int16_t VT_STDCALL DS_GetParams(std::int16_t* port) {
    record("DS_GetParams()");
    std::memcpy(port, state().cf2Port, sizeof(state().cf2Port));
    return state().absent ? kNoBox : 0;
}

std::int16_t VT_STDCALL DS_SetParams(const std::int16_t* port) {
    record(callText("DS_SetParams", port[0], port[1], port[2], port[3], port[4], port[5]));
    if (state().absent) return kNoBox;
    std::memcpy(state().cf2Port, port, sizeof(state().cf2Port));
    state().side = port[0];
    return 0;
}

void VT_STDCALL DS_DSDSetParamDefaults() { record("DS_DSDSetParamDefaults()"); }

std::int16_t VT_STDCALL DS_DSDInit() {
    record("DS_DSDInit()");
    return state().absent ? kNoBox : 0;
}

void VT_STDCALL DS_DSDGetParams(std::uint8_t* dsd) {
    record("DS_DSDGetParams()");
    std::memcpy(dsd, state().cf2Dsd, sizeof(state().cf2Dsd));
}

void VT_STDCALL DS_DSDSetParams(const std::uint8_t* dsd) {
    record(callText("DS_DSDSetParams", dsd[0] | (dsd[1] << 8)));
    std::memcpy(state().cf2Dsd, dsd, sizeof(state().cf2Dsd));
}

void VT_STDCALL DS_DSDGetTiming(std::int16_t* timing) {
    record("DS_DSDGetTiming()");
    *timing = 100;
}

std::int16_t VT_STDCALL DS_DSDRead(const std::uint8_t* request, std::int16_t bitsWritten, std::uint8_t* answer,
                                   std::int16_t bitsRead, std::int16_t* status) {
    record(callText("DS_DSDRead", bitsWritten, bitsRead));
    *status = 0;
    if (!state().open) return kNoBox;
    if (state().timingFailure) return kTimingFailure;
    return vt::bench::standin::exchangeBits(Box::CF2, state().side, request, bitsWritten, bitsWritten + bitsRead,
                                            answer)
               ? 0
               : kNoInstrument;
}

void VT_STDCALL DS_Close() {
    record("DS_Close()");
    state().open = false;
}

}  // extern "C"
