// Stand-in of the mCard programmer-card library. Answers 0 for success; the card answers on the
// COM port the bench names, and the bench's switches fail any call or pull the card out.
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
constexpr std::int16_t kCallFailed = 6;  // a call failed by the bench's switch

vt::bench::BoxState& state() {
    return Bench::instance().box(Box::Mcard);
}
// Records the call; 0 to go on, else the code a switch fails it with.
std::int16_t enter(std::string call) {
    return static_cast<std::int16_t>(
        Bench::instance().enter(Box::Mcard, std::move(call), kCallFailed).value_or(0));
}

// The port the driver named; the card answers only there (unless it answers on any port).
std::int16_t& comPort() {
    static std::int16_t port = 0;
    return port;
}

std::uint8_t* paramsBlock() {
    static_assert(sizeof(vt::bench::BoxState::mcardParams) == kMcardParamsExSize);
    return state().mcardParams;
}

}  // namespace

extern "C" {

std::int16_t VT_STDCALL microcardGetStatus(std::int16_t* status) {
    if (const std::int16_t code = enter("microcardGetStatus()")) return code;
    *status = state().open ? 1 : 0;
    return 0;
}

std::int16_t VT_STDCALL microcardSetComPort(std::int16_t port, std::int16_t mode) {
    if (const std::int16_t code = enter(callText("microcardSetComPort", port, mode))) return code;
    comPort() = port;
    return 0;
}

std::int16_t VT_STDCALL microcardInit() {
    if (const std::int16_t code = enter("microcardInit()")) return code;
    if (state().absent) return kNoCard;
    if (state().mcardComPort >= 0 && state().mcardComPort != comPort()) return kNoCard;
    state().open = true;
    return 0;
}

std::int16_t VT_STDCALL microcardGetParamsEx(std::int16_t kind, std::uint8_t* block) {
    if (const std::int16_t code = enter(callText("microcardGetParamsEx", kind))) return code;
    if (!state().open) return kNotOpen;
    std::memcpy(block, paramsBlock(), kMcardParamsExSize);
    return 0;
}

std::int16_t VT_STDCALL microcardSetParamsEx(std::int16_t kind, const std::uint8_t* block) {
    const int word16 = block[16] | (block[17] << 8);
    if (const std::int16_t code = enter(callText("microcardSetParamsEx", kind, block[0], word16)))
        return code;
    if (!state().open) return kNotOpen;
    std::memcpy(paramsBlock(), block, kMcardParamsExSize);
    return 0;
}

std::int16_t VT_STDCALL microcardSetSide(std::int16_t ear, std::int16_t mode) {
    if (const std::int16_t code = enter(callText("microcardSetSide", ear, mode))) return code;
    if (!state().open) return kNotOpen;
    state().side = ear;
    return 0;
}

std::int16_t VT_STDCALL microcardDSDReadWriteRaw(std::int16_t bitCount, const std::uint8_t* request,
                                                 std::uint8_t* answer, std::int16_t flags) {
    if (const std::int16_t code = enter(callText("microcardDSDReadWriteRaw", bitCount, flags)))
        return code;
    if (!state().open) return kNotOpen;
    if (state().timingFailure) return kTimingFailure;
    return vt::bench::standin::exchangeBits(Box::Mcard, state().side, request, bitCount, bitCount,
                                            answer)
               ? 0
               : kNoAnswer;
}

std::int16_t VT_STDCALL microcardClose() {
    if (const std::int16_t code = enter("microcardClose()")) return code;
    state().open = false;
    return 0;
}

}  // extern "C"
