// Stand-in of the eMiniTec box library (loaded at run time by the driver). 0 = success.
#include "boxlibs/GXVQ.h"

#include <algorithm>
#include <vector>

#include "StandinExchange.h"
#include "bench/Bench.h"
#include "drivers/common/BitFrame.h"

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::callText;

namespace {

constexpr std::int16_t kNoBox = 1;
constexpr std::int16_t kNoInstrument = 2;
constexpr std::int16_t kNotOpen = 3;
constexpr std::int16_t kTimingFailure = 4;

vt::bench::BoxState& state() { return Bench::instance().box(Box::EMiniTec); }
void record(std::string call) { Bench::instance().record(Box::EMiniTec, std::move(call)); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int16_t VT_STDCALL GXVQ_Init() {
    record("GXVQ_Init()");
    if (state().absent) return kNoBox;
    state().open = true;
    return 0;
}

__attribute__((visibility("default"))) std::int16_t VT_STDCALL GXVQ_Close() {
    record("GXVQ_Close()");
    state().open = false;
    return 0;
}

__attribute__((visibility("default"))) std::int16_t VT_STDCALL GXVQ_GetTiming(std::int16_t ear) {
    record(callText("GXVQ_GetTiming", ear));
    if (!state().open) return kNotOpen;
    if (state().timingFailure || !Bench::instance().slot(ear)) return kTimingFailure;
    return 0;
}

__attribute__((visibility("default"))) std::int16_t VT_STDCALL GXVQ_ReadWrite(std::int16_t ear, std::int16_t bitCount,
                                                                              const std::uint8_t* request,
                                                                              std::uint8_t* answer) {
    record(callText("GXVQ_ReadWrite", ear, bitCount));
    if (!state().open) return kNotOpen;
    return vt::bench::standin::exchangePacked(Box::EMiniTec, ear, request, bitCount, answer, false) ? 0
                                                                                                   : kNoInstrument;
}

}  // extern "C"
