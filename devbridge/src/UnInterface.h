#pragma once
// Export logic of Devbridge with its library state. The shell's extern "C" functions forward
// here; unit tests call these directly.
#include <cstdint>
#include <memory>
#include <span>

#include "UBasicClass.h"
#include "devbridge/Upublic.h"

namespace devbridge {

struct TFacadeState {
    std::unique_ptr<TChipOperation> LeftOperation;
    std::unique_ptr<TChipOperation> RightOperation;
    std::int32_t CurrentSide = 0;
    std::int32_t InterfaceType = 0;
    std::unique_ptr<TOperationFactory> OperationFactory;
};

TFacadeState& Facade();
// Back to the state of a freshly loaded library (tests).
void ResetFacade();

// The object of side 0 or 1, or nullptr.
TChipOperation* OperationOf(std::int32_t Side);
// 1 when the side has an object, otherwise -1.
std::int32_t CheckChannel(std::int32_t Side);

std::int32_t SetDllType(std::int32_t Code, std::int32_t Side);
std::int32_t GetDllType(std::int32_t Side);
void SetInterfaceType(std::int32_t Type, const char* HostName);
std::int32_t SetRLChannel(std::int32_t Side);
std::int32_t SetCurrentPg(std::int32_t Pg);
std::int32_t GetCurrentPg(std::int16_t* Pg);
std::int32_t SetProgramNo(std::int32_t Count);
std::int32_t GetProgramNo(std::int32_t* Count);
std::int32_t Initialize();
std::int32_t Detect(TDetectRec* Rec);
std::int32_t AudioOn();
std::int32_t Mute();
std::int32_t SetParam(std::span<const TParamRec> Records);
std::int32_t SetAllParam();
std::int32_t WriteParam(std::int32_t Page);
std::int32_t GetParam(const char* Name, std::int32_t** Values, std::int32_t* Count);
std::int32_t GetParamDetail(const char* Name, TPA** Detail);
std::int32_t ReadParam();
std::int32_t ReadParamOnly();
std::int32_t SaveParam();
std::int32_t SetMicResponse(std::span<const std::int32_t> Values);
std::int32_t SetRecResponse(std::span<const std::int32_t> Values);
std::int32_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points, std::int32_t Side);
std::int32_t TestTone(std::int32_t A, std::int32_t B, std::int32_t C);
std::int32_t GetTinnitusFR(std::span<std::int32_t> Values);
std::int32_t Autofit(const TAutofitTarget& Target, std::int32_t Pg);
std::int32_t Autofit2(const TAutofit2Target& Target, std::int32_t Pg);
std::int32_t ChipClose();
std::int32_t Connected();
std::int32_t SetValidationMode(std::int32_t Mode);
std::int32_t PlayTone(std::int32_t Frequency, std::int32_t Level, std::int32_t Duration);
std::int32_t GetDataLog(TDataLogStruct* Log);
std::int32_t SetManfData(std::int32_t Index, std::int32_t Count,
                         std::span<const std::int16_t> Words);
std::int32_t GetManfData(std::int32_t Index, std::int32_t Count, std::span<std::int16_t> Words);

// The twelve guided-gain exports share one path; the operation is a slot of TChipOperation.
using TGuidedGainOperation = std::int16_t (TChipOperation::*)(std::int16_t, std::span<TParamRec>);
std::int32_t GuidedGain(TGuidedGainOperation Operation, std::int32_t Step,
                        std::span<TParamRec> Records);
std::int32_t doFBCEnable(std::int32_t Value, std::span<TParamRec> Records);

std::int32_t SetFitMode(std::int32_t Side, std::int32_t Mode);

// Detection (UnInterfaceDetect.cpp).
std::int32_t SetupChip(std::int32_t Code, std::int32_t Side);

// Turns an open array (first element, highest index) into a span; a null or negative one is empty.
template <class T>
std::span<T> OpenArray(T* First, std::int32_t High) {
    if (First == nullptr || High < 0) return {};
    return {First, static_cast<std::size_t>(High) + 1};
}

}  // namespace devbridge
