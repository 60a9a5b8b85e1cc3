// Stand-in of the NOAHlink three-wire library: LSB-first frames, the ear named with each exchange;
// the bench's switches fail any call or pull the link out.
#include "boxlibs/nl_threewire.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "StandinExchange.h"
#include "bench/Bench.h"
#include "drivers/common/BitFrame.h"

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::callText;

namespace {

// Exchange codes of the stand-in, in the drivers' vocabulary so they read well when passed up.
constexpr std::int16_t kNotOpen = 1;       // veskNoProgrammer
constexpr std::int16_t kNoInstrument = 2;  // veskNoInstrument
constexpr std::int16_t kReadFailure = 16;  // veskNL_Read_Error

constexpr std::int16_t kCallFailed =
    18;  // veskNL_LLCOM_Failed: a call failed by the bench's switch

vt::bench::BoxState& state() {
    return Bench::instance().box(Box::Noahlink);
}
// Records the call; nullopt to go on, else the code a switch fails it with.
std::optional<int> enter(std::string call) {
    return Bench::instance().enter(Box::Noahlink, std::move(call), kCallFailed);
}
std::int32_t setter(const char* name, TNlCallback callback) {
    if (auto failed = enter(std::string(name) + (callback != nullptr ? "(set)" : "(null)")))
        return *failed;
    return 0;
}

}  // namespace

extern "C" {

std::int32_t VT_STDCALL _nl_is_initialized() {
    if (auto failed = enter("_nl_is_initialized()")) return *failed;
    return state().open ? 0 : 1;
}

std::int32_t VT_STDCALL _nl_init(std::int32_t mode) {
    if (auto failed = enter(callText("_nl_init", mode))) return *failed;
    if (state().absent) return kNlNoProgrammer;
    if (state().nlInitCode != 0) return state().nlInitCode;
    state().open = true;
    return 0;
}

void VT_STDCALL _nl_close() {
    if (enter("_nl_close()")) return;
    state().open = false;
}

std::int16_t VT_STDCALL _nl_readwrite(std::int32_t rightEar, std::int32_t bitCount,
                                      const std::uint8_t* request, std::uint8_t* answer,
                                      std::int32_t flags) {
    if (auto failed = enter(callText("_nl_readwrite", rightEar, bitCount, flags))) {
        return static_cast<std::int16_t>(*failed);
    }
    if (!state().open) return kNotOpen;
    if (state().timingFailure) return kReadFailure;
    return vt::bench::standin::exchangePacked(Box::Noahlink, rightEar != 0 ? 1 : 0, request,
                                              bitCount, answer, true)
               ? 0
               : kNoInstrument;
}

// Records whether a callback was given ("(set)") or taken away ("(null)").
std::int32_t VT_STDCALL _nl_setSystemErrorCallback(TNlCallback cb) {
    return setter("_nl_setSystemErrorCallback", cb);
}
std::int32_t VT_STDCALL _nl_setBatteryStatusCallback(TNlCallback cb) {
    return setter("_nl_setBatteryStatusCallback", cb);
}
std::int32_t VT_STDCALL _nl_setPowerOffCallback(TNlCallback cb) {
    return setter("_nl_setPowerOffCallback", cb);
}
std::int32_t VT_STDCALL _nl_setChannelErrorCallback(TNlCallback cb) {
    return setter("_nl_setChannelErrorCallback", cb);
}

}  // extern "C"
