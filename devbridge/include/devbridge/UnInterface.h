/*
 * Declares the flat C boundary a host program calls: free functions taking plain integers,
 * pointers and the records of Upublic.h, with no handle or object passed, so what is chosen in one
 * call is kept behind the boundary for the next. Devbridge.cpp includes this header and defines
 * the functions, so a definition whose parameters drift from its declaration does not compile. The
 * list macro at the end repeats the names so that client code can generate one item per export. A
 * new export therefore needs a declaration, a definition and a list entry.
 */
#pragma once
// The 47 exports of Devbridge. Open arrays cross as (first element, highest index).
#include <cstdint>

#include "devbridge/Upublic.h"

// C linkage keeps C++ parameter types out of the exported names and rules out overloads, which is
// why Autofit and Autofit2 need two names.
#define VT_DEVBRIDGE_API extern "C" VT_STDCALL

// Code is a TDllType value and Side a side code. A code with no registered family answers -1.
VT_DEVBRIDGE_API std::int32_t SetDllType(std::int32_t Code, std::int32_t Side);
VT_DEVBRIDGE_API std::int32_t GetDllType(std::int32_t Side);
// The one export without a result: the host gets no status back from it.
VT_DEVBRIDGE_API void SetInterfaceType(std::int32_t Type, const char* HostName);
VT_DEVBRIDGE_API std::int32_t SetRLChannel(std::int32_t Side);
VT_DEVBRIDGE_API std::int32_t SetCurrentPg(std::int32_t Pg);
// Writes through a 16-bit pointer, although SetCurrentPg takes 32 bits; GetProgramNo below writes
// 32. The host's variable must have the matching width.
VT_DEVBRIDGE_API std::int32_t GetCurrentPg(std::int16_t* Pg);
VT_DEVBRIDGE_API std::int32_t SetProgramNo(std::int32_t Count);
VT_DEVBRIDGE_API std::int32_t GetProgramNo(std::int32_t* Count);
VT_DEVBRIDGE_API std::int32_t Initialize();
// Rec is read as well as filled: ManfID is an input. The record is packed to 14 bytes; with
// natural alignment ProductID would sit at offset 8 instead of 6.
VT_DEVBRIDGE_API std::int32_t Detect(TDetectRec* Rec);
VT_DEVBRIDGE_API std::int32_t AudioOn();
VT_DEVBRIDGE_API std::int32_t Mute();
// Three records cross as High = 2, not 3.
VT_DEVBRIDGE_API std::int32_t SetParam(TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t SetAllParam();
VT_DEVBRIDGE_API std::int32_t WriteParam(std::int32_t Page);
VT_DEVBRIDGE_API std::int32_t GetParam(const char* Name, std::int32_t** Values,
                                       std::int32_t* Count);
// Option labels are counted with TPALabelCount, which reads the number stored just before the
// label pointers and gives 0 for null Labels.
VT_DEVBRIDGE_API std::int32_t GetParamDetail(const char* Name, TPA** Detail);
VT_DEVBRIDGE_API std::int32_t ReadParam();
VT_DEVBRIDGE_API std::int32_t ReadParamOnly();
VT_DEVBRIDGE_API std::int32_t SaveParam();
VT_DEVBRIDGE_API std::int32_t SetMicResponse(std::int32_t* Values, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t SetRecResponse(std::int32_t* Values, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t GetFRArray(std::int32_t Level, std::int16_t* Points,
                                         std::int32_t High, std::int32_t Side);
VT_DEVBRIDGE_API std::int32_t TestTone(std::int32_t A, std::int32_t B, std::int32_t C);
VT_DEVBRIDGE_API std::int32_t GetTinnitusFR(std::int32_t* Values, std::int32_t High);
// Both targets cross by value, so their size is part of the calling convention: under 32-bit
// stdcall the callee removes 92 + 4 = 96 bytes here and 116 + 4 = 120 for Autofit2. A changed
// record size would unbalance the stack of an existing host.
VT_DEVBRIDGE_API std::int32_t Autofit(TAutofitTarget Target, std::int32_t Pg);
VT_DEVBRIDGE_API std::int32_t Autofit2(TAutofit2Target Target, std::int32_t Pg);
VT_DEVBRIDGE_API std::int32_t ChipClose();
VT_DEVBRIDGE_API std::int32_t Connected();
VT_DEVBRIDGE_API std::int32_t SetValidationMode(std::int32_t Mode);
VT_DEVBRIDGE_API std::int32_t PlayTone(std::int32_t Frequency, std::int32_t Level,
                                       std::int32_t Duration);
VT_DEVBRIDGE_API std::int32_t GetDataLog(TDataLogStruct* Log);
VT_DEVBRIDGE_API std::int32_t SetManfData(std::int32_t Index, std::int32_t Count,
                                          std::int16_t* Words, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t GetManfData(std::int32_t Index, std::int32_t Count,
                                          std::int16_t* Words, std::int32_t High);
// Eleven of the do functions share this exact signature because one macro in Devbridge.cpp defines
// them; doFBCEnable takes a value instead of a step.
VT_DEVBRIDGE_API std::int32_t doLowGain(std::int32_t Step, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doHighGain(std::int32_t Step, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doHGainOver4K(std::int32_t Step, TParamRec* Params,
                                            std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doHGainOver3K(std::int32_t Step, TParamRec* Params,
                                            std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doOverallGain(std::int32_t Step, TParamRec* Params,
                                            std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doMPO(std::int32_t Step, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doLHGain(std::int32_t Step, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doHHGain(std::int32_t Step, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doFBCEnable(std::int32_t Value, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doSetHGain(std::int32_t Step, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doSetLGain(std::int32_t Step, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t doOptimise(std::int32_t Step, TParamRec* Params, std::int32_t High);
VT_DEVBRIDGE_API std::int32_t SetFitMode(std::int32_t Side, std::int32_t Mode);

// Calls every exported name in the binding order of the logic layer:
// X(name) for each of the 47 exports.
// clang-format off
#define VT_DEVBRIDGE_EXPORTS(X)                                                                  \
    X(SetDllType) X(GetDllType) X(SetInterfaceType) X(SetRLChannel) X(SetCurrentPg)             \
    X(GetCurrentPg) X(SetProgramNo) X(GetProgramNo) X(Initialize) X(Detect) X(AudioOn) X(Mute)  \
    X(SetParam) X(SetAllParam) X(WriteParam) X(GetParam) X(GetParamDetail) X(ReadParam)         \
    X(ReadParamOnly) X(SaveParam) X(SetMicResponse) X(SetRecResponse) X(GetFRArray) X(TestTone) \
    X(GetTinnitusFR) X(Autofit) X(Autofit2) X(ChipClose) X(Connected) X(SetValidationMode)      \
    X(PlayTone) X(GetDataLog) X(SetManfData) X(GetManfData) X(doLowGain) X(doHighGain)          \
    X(doHGainOver4K) X(doHGainOver3K) X(doOverallGain) X(doMPO) X(doLHGain) X(doHHGain)         \
    X(doFBCEnable) X(doSetHGain) X(doSetLGain) X(doOptimise) X(SetFitMode)
// clang-format on
