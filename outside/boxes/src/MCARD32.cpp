// Stand-in of the mCard programmer-card library. Answers 0 for success.
#include "boxlibs/MCARD32.h"

#include <algorithm>
#include <cstring>

#include "StandinExchange.h"
#include "bench/Bench.h"

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::callText;

namespace {

constexpr std::int16_t kNoCard = 1;
constexpr std::int16_t kNotOpen = 3;
constexpr std::int16_t kNoAnswer = 4;
constexpr std::int16_t kTimingFailure = 5;

vt::bench::BoxState& state() { return Bench::instance().box(Box::Mcard); }
void record(std::string call) { Bench::instance().record(Box::Mcard, std::move(call)); }

std::uint8_t* paramsBlock() {
    static_assert(sizeof(vt::bench::BoxState::mcardParams) == kMcardParamsExSize);
    return state().mcardParams;
}

}  // namespace

extern "C" {

std::int16_t VT_STDCALL microcardGetStatus(std::int16_t* status) {
    record("microcardGetStatus()");
    *status = state().open ? 1 : 0;
    return 0;
}

std::int16_t VT_STDCALL microcardSetComPort(std::int16_t port, std::int16_t mode) {
    record(callText("microcardSetComPort", port, mode));
    return 0;
}

std::int16_t VT_STDCALL microcardInit() {
    record("microcardInit()");
    if (state().absent) return kNoCard;
    state().open = true;
    return 0;
}

std::int16_t VT_STDCALL microcardGetParamsEx(std::int16_t kind, std::uint8_t* block) {
    record(callText("microcardGetParamsEx", kind));
    if (!state().open) return kNotOpen;
    std::memcpy(block, paramsBlock(), kMcardParamsExSize);
    return 0;
}

std::int16_t VT_STDCALL microcardSetParamsEx(std::int16_t kind, const std::uint8_t* block) {
    const int word16 = block[16] | (block[17] << 8);
    record(callText("microcardSetParamsEx", kind, block[0], word16));
    if (!state().open) return kNotOpen;
    std::memcpy(paramsBlock(), block, kMcardParamsExSize);
    return 0;
}

std::int16_t VT_STDCALL microcardSetSide(std::int16_t ear, std::int16_t mode) {
    record(callText("microcardSetSide", ear, mode));
    if (!state().open) return kNotOpen;
    state().side = ear;
    return 0;
}

std::int16_t VT_STDCALL microcardDSDReadWriteRaw(std::int16_t bitCount, const std::uint8_t* request,
                                                 std::uint8_t* answer, std::int16_t flags) {
    record(callText("microcardDSDReadWriteRaw", bitCount, flags));
    if (!state().open) return kNotOpen;
    if (state().timingFailure) return kTimingFailure;
    return vt::bench::standin::exchangeBits(Box::Mcard, state().side, request, bitCount, bitCount, answer)
               ? 0
               : kNoAnswer;
}

std::int16_t VT_STDCALL microcardClose() {
    record("microcardClose()");
    state().open = false;
    return 0;
}

}  // extern "C"
