// The exports of HalvikDLL under Devbridge's prototypes (SetInterfaceType, which answers a code
// here, lives in a file of its own); no C++ exception leaves the library.
#pragma GCC visibility push(default)
#include "devbridge/UnInterface.h"
#pragma GCC visibility pop

#include "UnInterface.h"

namespace {

// An exception that would leave an export is answered like a failed opening.
template <class F>
std::int32_t guarded(F&& call) noexcept {
    // The function is noexcept, so whatever the call throws has to be caught here; an escaping
    // exception would end the host process through std::terminate.
    try {
        return call();
    } catch (...) {
        // The exception's type and message are dropped, so a caller cannot tell this answer from
        // an opening that really failed.
        return halvik::rcOpenFailed;
    }
}

}  // namespace

namespace hv = halvik;

extern "C" {

// Both type exports answer -1 whatever they are given, and nothing is stored between them.
std::int32_t VT_STDCALL SetDllType(std::int32_t, std::int32_t) {
    return -1;
}
std::int32_t VT_STDCALL GetDllType(std::int32_t) {
    return -1;
}
// The lambdas here and below capture by reference, which holds because guarded runs them before
// the export returns.
std::int32_t VT_STDCALL SetRLChannel(std::int32_t Side) {
    return guarded([&] { return hv::DoSetRLChannel(Side); });
}
std::int32_t VT_STDCALL Initialize() {
    return 0;
}
std::int32_t VT_STDCALL Detect(TDetectRec* Rec) {
    return guarded([&] { return hv::DoDetect(Rec); });
}
// Reads no parameter itself and does not use what ChipGuard yields for the current side; once that
// call returns, the answer is 0.
std::int32_t VT_STDCALL ReadParam() {
    hv::ChipGuard(hv::Module().CurrentSide);
    return 0;
}
std::int32_t VT_STDCALL AudioOn() {
    return 0;
}
std::int32_t VT_STDCALL Mute() {
    return 0;
}
std::int32_t VT_STDCALL SetAllParam() {
    return 0;
}
std::int32_t VT_STDCALL ChipClose() {
    return 0;
}
std::int32_t VT_STDCALL SetParam(TParamRec* Params, std::int32_t High) {
    return guarded([&] { return hv::DoSetParam(Params, High); });
}
// The argument is unnamed because it has no effect: DoWriteParam is called the same way for every
// value.
std::int32_t VT_STDCALL WriteParam(std::int32_t) {
    return guarded([&] { return hv::DoWriteParam(); });
}
std::int32_t VT_STDCALL GetParam(const char* Name, std::int32_t** Values, std::int32_t* Count) {
    return guarded([&] { return hv::DoGetParam(Name, Values, Count); });
}
std::int32_t VT_STDCALL GetParamDetail(const char* Name, TPA** Detail) {
    return guarded([&] { return hv::DoGetParamDetail(Name, Detail); });
}
std::int32_t VT_STDCALL SaveParam() {
    return guarded([&] { return hv::DoSaveParam(); });
}
// The array is neither read nor filled, here and in SetRecResponse, so the caller's values stand
// after the 0.
std::int32_t VT_STDCALL SetMicResponse(std::int32_t*, std::int32_t) {
    return 0;
}
std::int32_t VT_STDCALL SetRecResponse(std::int32_t*, std::int32_t) {
    return 0;
}
// The fourth argument is ignored; level, buffer and High go on to DoGetFRArray unchanged.
std::int32_t VT_STDCALL GetFRArray(std::int32_t Level, std::int16_t* Points, std::int32_t High,
                                   std::int32_t) {
    return guarded([&] { return hv::DoGetFRArray(Level, Points, High); });
}
std::int32_t VT_STDCALL TestTone(std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}
std::int32_t VT_STDCALL GetTinnitusFR(std::int32_t*, std::int32_t) {
    return 0;
}
// Only the target counts; the second argument is not passed on.
std::int32_t VT_STDCALL Autofit(TAutofitTarget Target, std::int32_t) {
    return guarded([&] { return hv::DoAutofit(Target); });
}
std::int32_t VT_STDCALL SetCurrentPg(std::int32_t Pg) {
    return guarded([&] { return hv::DoSetCurrentPg(Pg); });
}
std::int32_t VT_STDCALL GetCurrentPg(std::int16_t* Pg) {
    return guarded([&] { return hv::DoGetCurrentPg(Pg); });
}
std::int32_t VT_STDCALL SetProgramNo(std::int32_t Count) {
    return guarded([&] { return hv::DoSetProgramNo(Count); });
}
std::int32_t VT_STDCALL GetProgramNo(std::int32_t* Count) {
    return guarded([&] { return hv::DoGetProgramNo(Count); });
}
std::int32_t VT_STDCALL Connected() {
    return 0;
}

// The guided-gain exports leave the record array as it is.
#define VT_HALVIK_GUIDED_GAIN(name)                                        \
    std::int32_t VT_STDCALL name(std::int32_t, TParamRec*, std::int32_t) { \
        return 0;                                                          \
    }
// Each line expands to a complete function definition, which is why none ends in a semicolon.
// Another export of the same shape needs one more line before the #undef.
VT_HALVIK_GUIDED_GAIN(doHGainOver3K)
VT_HALVIK_GUIDED_GAIN(doHGainOver4K)
VT_HALVIK_GUIDED_GAIN(doFBCEnable)
VT_HALVIK_GUIDED_GAIN(doHHGain)
VT_HALVIK_GUIDED_GAIN(doHighGain)
VT_HALVIK_GUIDED_GAIN(doLHGain)
VT_HALVIK_GUIDED_GAIN(doLowGain)
VT_HALVIK_GUIDED_GAIN(doMPO)
VT_HALVIK_GUIDED_GAIN(doOverallGain)
VT_HALVIK_GUIDED_GAIN(doSetHGain)
VT_HALVIK_GUIDED_GAIN(doSetLGain)
#undef VT_HALVIK_GUIDED_GAIN

}  // extern "C"
