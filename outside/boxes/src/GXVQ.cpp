// Stand-in of the eMiniTec box library (loaded at run time by the driver). 0 = success; the
// bench's switches fail any call or pull the box out.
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
constexpr std::int16_t kCallFailed = 5;  // a call failed by the bench's switch

vt::bench::BoxState& state() {
    return Bench::instance().box(Box::EMiniTec);
}
// Records the call; 0 to go on, else the code a switch fails it with.
std::int16_t enter(std::string call) {
    return static_cast<std::int16_t>(
        Bench::instance().enter(Box::EMiniTec, std::move(call), kCallFailed).value_or(0));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int16_t VT_STDCALL GXVQ_Init() {
    if (const std::int16_t code = enter("GXVQ_Init()")) return code;
    if (state().absent) return kNoBox;
    state().open = true;
    return 0;
}

__attribute__((visibility("default"))) std::int16_t VT_STDCALL GXVQ_Close() {
    if (const std::int16_t code = enter("GXVQ_Close()")) return code;
    state().open = false;
    return 0;
}

__attribute__((visibility("default"))) std::int16_t VT_STDCALL GXVQ_GetTiming(std::int16_t ear) {
    if (const std::int16_t code = enter(callText("GXVQ_GetTiming", ear))) return code;
    if (!state().open) return kNotOpen;
    if (state().timingFailure || !Bench::instance().slot(ear)) return kTimingFailure;
    return 0;
}

__attribute__((visibility("default"))) std::int16_t VT_STDCALL GXVQ_ReadWrite(
    std::int16_t ear, std::int16_t bitCount, const std::uint8_t* request, std::uint8_t* answer) {
    if (const std::int16_t code = enter(callText("GXVQ_ReadWrite", ear, bitCount))) return code;
    if (!state().open) return kNotOpen;
    return vt::bench::standin::exchangePacked(Box::EMiniTec, ear, request, bitCount, answer, false)
               ? 0
               : kNoInstrument;
}

}  // extern "C"
