#pragma once
// Records, codes and constants that cross the Devbridge boundary; the logic layer uses the
// same declarations.
#include <cstddef>
#include <cstdint>

#include "platform/Abi.h"

// Family codes (TDllType).
enum TDllType : std::int32_t {
    dtVesk = 0,
    dtVesk2 = 1,
    dtVesk3 = 2,
    dtTovrek = 3,
    dtBrannicNR = 4,
    dtSorvel = 5,
    dtUlmar = 6,
    dtBrannic = 7,
    dtKestal6 = 8,
    dtKestal4 = 9,
    dtKestal8 = 10,
    dtKestal16 = 11,
};

// Side codes.
constexpr std::int32_t channelLeft = 0;
constexpr std::int32_t channelRight = 1;
constexpr std::int32_t channelBoth = 2;

// Facade result codes; any other value is a driver errorCode passed through.
constexpr std::int32_t rcSuccess = 0;
constexpr std::int32_t rcNoChip = -1;
constexpr std::int32_t rcNotAvailable = 20;

// Programming-box types (interface_type of the drivers).
constexpr std::int32_t typeHipro = 0;
constexpr std::int32_t typeMicrocard = 1;
constexpr std::int32_t typeSimulation = 2;
constexpr std::int32_t typeNoahlink = 3;
constexpr std::int32_t typeCF2 = 4;
constexpr std::int32_t typeEMiniTec = 5;
constexpr std::int32_t typeExtension = 100;

// Index values of TParamRec.
constexpr std::int32_t paramIndexScalar = -1;
constexpr std::int32_t paramIndexEnd = -2;

// One parameter setting or report. Holds a pointer: field order kept, natural alignment.
struct TParamRec {
    const char* Name;
    std::int32_t Value;
    std::int32_t Index;
    std::int16_t Pg;
    std::int16_t Side;
};
VT_ASSERT_SIZE_32(TParamRec, 16);
static_assert(offsetof(TParamRec, Name) == 0);
static_assert(offsetof(TParamRec, Value) == sizeof(void*));
static_assert(offsetof(TParamRec, Index) == sizeof(void*) + 4);
static_assert(offsetof(TParamRec, Pg) == sizeof(void*) + 8);
static_assert(offsetof(TParamRec, Side) == sizeof(void*) + 10);

#pragma pack(push, 1)
struct TDetectRec {
    std::int16_t Side;
    std::int16_t DllType;
    std::int16_t ManfID;  // 200 on input keeps the current settings
    std::int32_t ProductID;
    std::int32_t ProductSN;
};
#pragma pack(pop)
static_assert(sizeof(TDetectRec) == 14);
static_assert(offsetof(TDetectRec, Side) == 0);
static_assert(offsetof(TDetectRec, DllType) == 2);
static_assert(offsetof(TDetectRec, ManfID) == 4);
static_assert(offsetof(TDetectRec, ProductID) == 6);
static_assert(offsetof(TDetectRec, ProductSN) == 10);

constexpr std::int16_t ManfIDKeepSettings = 200;

// Detail of the parameter last located. Labels points at the first of N label pointers; N is
// the 32-bit count stored just before the first pointer.
struct TPA {
    std::int32_t Max;
    std::int32_t Min;
    const char* const* Labels;
};
VT_ASSERT_SIZE_32(TPA, 12);
static_assert(offsetof(TPA, Max) == 0);
static_assert(offsetof(TPA, Min) == 4);
static_assert(offsetof(TPA, Labels) == 8);

// Number of option labels of a TPA (the count stored before the first label pointer).
inline std::int32_t TPALabelCount(const TPA& pa) {
    if (pa.Labels == nullptr) return 0;
    return *reinterpret_cast<const std::int32_t*>(reinterpret_cast<const char*>(pa.Labels) -
                                                  sizeof(std::int32_t));
}

constexpr int AudiometricPoints = 11;

// Natural alignment already gives the documented layout; the asserts hold it there.
struct TAutofitTarget {
    float sng50[AudiometricPoints];
    float sng80[AudiometricPoints];
    std::int16_t MPO;
    std::int16_t ResGain;  // 1: restore the parameters saved before the last autofit
};

struct TAutofit2Target {
    float sng50[AudiometricPoints];
    float sng80[AudiometricPoints];
    float CR[4];
    std::int16_t TK;
    std::int16_t MPO;
    std::int16_t ResGain;
    std::int16_t useCR;
    std::int16_t isNL2;
    std::int16_t Padding;
};
static_assert(sizeof(TAutofitTarget) == 92);
static_assert(offsetof(TAutofitTarget, sng80) == 44);
static_assert(offsetof(TAutofitTarget, MPO) == 88);
static_assert(offsetof(TAutofitTarget, ResGain) == 90);
static_assert(sizeof(TAutofit2Target) == 116);
static_assert(offsetof(TAutofit2Target, sng80) == 44);
static_assert(offsetof(TAutofit2Target, CR) == 88);
static_assert(offsetof(TAutofit2Target, TK) == 104);
static_assert(offsetof(TAutofit2Target, MPO) == 106);
static_assert(offsetof(TAutofit2Target, ResGain) == 108);
static_assert(offsetof(TAutofit2Target, useCR) == 110);
static_assert(offsetof(TAutofit2Target, isNL2) == 112);

constexpr int FRArrayPoints = 65;
using TFRArray = std::int16_t[FRArrayPoints];

// One data-log event (16 bytes).
struct TDataLogEvent {
    std::int32_t EventKind;  // 1 power-on, 2 volume change, 3 push-button, 4 low battery
    std::int32_t EventProgram;
    std::int32_t EventVC;
    std::int32_t EventTime;
};
static_assert(sizeof(TDataLogEvent) == 16);

// Caller-owned data-log record that GetDataLog fills. Holds a pointer: natural alignment.
struct TDataLogStruct {
    std::int32_t TotalHours;
    std::int32_t TotalNum;
    std::int32_t PBNum;
    std::int32_t LowBatNum;
    std::int32_t VCNum;
    std::int32_t StartupNum;
    TDataLogEvent* Events;
};
VT_ASSERT_SIZE_32(TDataLogStruct, 28);
static_assert(offsetof(TDataLogStruct, StartupNum) == 20);
static_assert(offsetof(TDataLogStruct, Events) == 24);
