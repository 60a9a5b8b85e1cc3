// The exports of Devbridge: each checks nothing itself and forwards to the export logic; no
// C++ exception leaves the library.
#pragma GCC visibility push(default)
#include "devbridge/UnInterface.h"
#pragma GCC visibility pop

#include "UnInterface.h"

namespace {

// An exception that would leave an export (a driver or outside component failing in a way the
// facade does not expect) is answered like a failed close.
constexpr std::int32_t rcFailed = 1;

// Runs one export body and turns any exception into rcFailed, since a C caller cannot unwind a C++
// exception. The body is a callable so that argument conversions written inside it, such as
// openArray, are covered too. Code moved out of the lambda loses that cover.
template <class F>
std::int32_t guarded(F&& Call) noexcept {
    try {
        // The normal path hands the logic's code through unchanged, so a 1 seen by the host may be
        // a driver's own code as well as a caught exception.
        return Call();
    } catch (...) {
        // The exception's text is dropped here. For example, the "is not available" message thrown
        // by an unbound driver slot would reach the host only as 1 if nothing caught it earlier.
        return rcFailed;
    }
}

// Naming T explicitly as const, as SetParam does, gives the logic a read-only view of the host's
// array; leaving T to deduction gives a writable one. High is passed on as the highest index,
// without adding one here.
template <class T>
std::span<T> openArray(T* First, std::int32_t High) {
    return devbridge::OpenArray(First, High);
}

}  // namespace

namespace db = devbridge;

extern "C" {

// The pattern for the exports below: the lambda may capture parameters by reference because
// guarded runs it before the export returns.
std::int32_t VT_STDCALL SetDllType(std::int32_t Code, std::int32_t Side) {
    return guarded([&] { return db::SetDllType(Code, Side); });
}
std::int32_t VT_STDCALL GetDllType(std::int32_t Side) {
    return guarded([&] { return db::GetDllType(Side); });
}
void VT_STDCALL SetInterfaceType(std::int32_t Type, const char* HostName) {
    db::SetInterfaceType(Type, HostName);
}
std::int32_t VT_STDCALL SetRLChannel(std::int32_t Side) {
    return guarded([&] { return db::SetRLChannel(Side); });
}
std::int32_t VT_STDCALL SetCurrentPg(std::int32_t Pg) {
    return guarded([&] { return db::SetCurrentPg(Pg); });
}
// The pointer goes on as received, with no null test at this level.
std::int32_t VT_STDCALL GetCurrentPg(std::int16_t* Pg) {
    return guarded([&] { return db::GetCurrentPg(Pg); });
}
std::int32_t VT_STDCALL SetProgramNo(std::int32_t Count) {
    return guarded([&] { return db::SetProgramNo(Count); });
}
std::int32_t VT_STDCALL GetProgramNo(std::int32_t* Count) {
    return guarded([&] { return db::GetProgramNo(Count); });
}
std::int32_t VT_STDCALL Initialize() {
    return guarded([&] { return db::Initialize(); });
}
std::int32_t VT_STDCALL Detect(TDetectRec* Rec) {
    return guarded([&] { return db::Detect(Rec); });
}
std::int32_t VT_STDCALL AudioOn() {
    return guarded([&] { return db::AudioOn(); });
}
std::int32_t VT_STDCALL Mute() {
    return guarded([&] { return db::Mute(); });
}
// The C signature has a plain pointer, but the logic sees const records, so this call is input
// only.
std::int32_t VT_STDCALL SetParam(TParamRec* Params, std::int32_t High) {
    return guarded([&] { return db::SetParam(openArray<const TParamRec>(Params, High)); });
}
std::int32_t VT_STDCALL SetAllParam() {
    return guarded([&] { return db::SetAllParam(); });
}
std::int32_t VT_STDCALL WriteParam(std::int32_t Page) {
    return guarded([&] { return db::WriteParam(Page); });
}
std::int32_t VT_STDCALL GetParam(const char* Name, std::int32_t** Values, std::int32_t* Count) {
    return guarded([&] { return db::GetParam(Name, Values, Count); });
}
std::int32_t VT_STDCALL GetParamDetail(const char* Name, TPA** Detail) {
    return guarded([&] { return db::GetParamDetail(Name, Detail); });
}
std::int32_t VT_STDCALL ReadParam() {
    return guarded([&] { return db::ReadParam(); });
}
std::int32_t VT_STDCALL ReadParamOnly() {
    return guarded([&] { return db::ReadParamOnly(); });
}
std::int32_t VT_STDCALL SaveParam() {
    return guarded([&] { return db::SaveParam(); });
}
// Read-only view, unlike GetTinnitusFR, whose 32-bit array is handed over writable to receive
// results.
std::int32_t VT_STDCALL SetMicResponse(std::int32_t* Values, std::int32_t High) {
    return guarded([&] { return db::SetMicResponse(openArray<const std::int32_t>(Values, High)); });
}
std::int32_t VT_STDCALL SetRecResponse(std::int32_t* Values, std::int32_t High) {
    return guarded([&] { return db::SetRecResponse(openArray<const std::int32_t>(Values, High)); });
}
// A full TFRArray arrives with High = 64, the index of the last of its 65 points.
std::int32_t VT_STDCALL GetFRArray(std::int32_t Level, std::int16_t* Points, std::int32_t High,
                                   std::int32_t Side) {
    return guarded([&] { return db::GetFRArray(Level, openArray(Points, High), Side); });
}
std::int32_t VT_STDCALL TestTone(std::int32_t A, std::int32_t B, std::int32_t C) {
    return guarded([&] { return db::TestTone(A, B, C); });
}
std::int32_t VT_STDCALL GetTinnitusFR(std::int32_t* Values, std::int32_t High) {
    return guarded([&] { return db::GetTinnitusFR(openArray(Values, High)); });
}
// Target is this call's own copy, so nothing done to it reaches the host's record.
std::int32_t VT_STDCALL Autofit(TAutofitTarget Target, std::int32_t Pg) {
    return guarded([&] { return db::Autofit(Target, Pg); });
}
std::int32_t VT_STDCALL Autofit2(TAutofit2Target Target, std::int32_t Pg) {
    return guarded([&] { return db::Autofit2(Target, Pg); });
}
std::int32_t VT_STDCALL ChipClose() {
    return guarded([&] { return db::ChipClose(); });
}
std::int32_t VT_STDCALL Connected() {
    return guarded([&] { return db::Connected(); });
}
std::int32_t VT_STDCALL SetValidationMode(std::int32_t Mode) {
    return guarded([&] { return db::SetValidationMode(Mode); });
}
std::int32_t VT_STDCALL PlayTone(std::int32_t Frequency, std::int32_t Level,
                                 std::int32_t Duration) {
    return guarded([&] { return db::PlayTone(Frequency, Level, Duration); });
}
std::int32_t VT_STDCALL GetDataLog(TDataLogStruct* Log) {
    return guarded([&] { return db::GetDataLog(Log); });
}
// Count and High are independent: High describes the host's buffer, while Count is forwarded as
// given and is not compared with it here.
std::int32_t VT_STDCALL SetManfData(std::int32_t Index, std::int32_t Count, std::int16_t* Words,
                                    std::int32_t High) {
    return guarded(
        [&] { return db::SetManfData(Index, Count, openArray<const std::int16_t>(Words, High)); });
}
// Same arguments as SetManfData, but the view is writable because the words travel back to the
// host.
std::int32_t VT_STDCALL GetManfData(std::int32_t Index, std::int32_t Count, std::int16_t* Words,
                                    std::int32_t High) {
    return guarded([&] { return db::GetManfData(Index, Count, openArray(Words, High)); });
}

// The name serves twice, as the export and as the TChipOperation member passed to GuidedGain, so
// the two must be renamed together. doLowGain, for example, becomes an export that passes
// &TChipOperation::doLowGain. The array is writable, letting the logic report through the records.
#define VT_GUIDED_GAIN_EXPORT(name)                                                                \
    std::int32_t VT_STDCALL name(std::int32_t Step, TParamRec* Params, std::int32_t High) {        \
        return guarded(                                                                            \
            [&] { return db::GuidedGain(&TChipOperation::name, Step, openArray(Params, High)); }); \
    }
VT_GUIDED_GAIN_EXPORT(doLowGain)
VT_GUIDED_GAIN_EXPORT(doHighGain)
VT_GUIDED_GAIN_EXPORT(doHGainOver4K)
VT_GUIDED_GAIN_EXPORT(doHGainOver3K)
VT_GUIDED_GAIN_EXPORT(doOverallGain)
VT_GUIDED_GAIN_EXPORT(doMPO)
VT_GUIDED_GAIN_EXPORT(doLHGain)
VT_GUIDED_GAIN_EXPORT(doHHGain)
VT_GUIDED_GAIN_EXPORT(doSetHGain)
VT_GUIDED_GAIN_EXPORT(doSetLGain)
VT_GUIDED_GAIN_EXPORT(doOptimise)
#undef VT_GUIDED_GAIN_EXPORT

std::int32_t VT_STDCALL doFBCEnable(std::int32_t Value, TParamRec* Params, std::int32_t High) {
    // Written out by hand because it calls its own logic function and not GuidedGain with a member
    // pointer.
    return guarded([&] { return db::doFBCEnable(Value, openArray(Params, High)); });
}
// Side comes first here but second in SetDllType. Both are plain 32-bit integers, so swapped
// arguments would compile.
std::int32_t VT_STDCALL SetFitMode(std::int32_t Side, std::int32_t Mode) {
    return guarded([&] { return db::SetFitMode(Side, Mode); });
}

}  // extern "C"
