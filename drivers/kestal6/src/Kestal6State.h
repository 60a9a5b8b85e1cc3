#pragma once
// The driver's state: one EarState per ear and the driver-wide values around them.
#include <array>
#include <cstdint>

#include "drivers/common/EarGuard.h"
#include "kestal6/Kestal6Records.h"

namespace kestal6 {

constexpr int kFrameBits = 176;
constexpr int kFrameBytes = kFrameBits / 8;
constexpr int kWords = 10;      // data words of one frame
constexpr int kParamRows = 11;  // rows 2p, 2p+1 per program, row 10 program-independent
constexpr int kMdaRows = 10;

using Words = std::array<std::uint16_t, kWords>;
using ParamImage = std::array<Words, kParamRows>;
using MdaImage = std::array<Words, kMdaRows>;
using Response = std::array<float, Kestal6ResponsePoints>;

constexpr I2 pageNotInitialised = -1;
constexpr I2 pageInitialised = 0;
constexpr I2 pageRead = 1;

struct EarState {
    I2 Platform_ID = 10;
    I2 paramsPage = pageNotInitialised;
    I2 configPage = pageNotInitialised;
    I2 mdaPage = pageNotInitialised;
    // A failed load may leave the page's rows half old, half new: no lock until a whole load
    // or read.
    vt::boxes::EarGuard paramsGuard;
    vt::boxes::EarGuard configGuard;
    I2 autofitCeiling = 0;  // 0 = none

    Kestal6_Params native{};  // its ActiveProgram is the ear's active program
    Kestal6_ParamsClassic classic{};
    Kestal6_ParamsHighLowGain highLow{};
    Kestal6_Config config{};
    Kestal6_MDA mda{};
    I2 autoSave = 0;

    ParamImage image{};
    ParamImage lastWritten{};  // as last written to or read from the instrument
    std::uint16_t readParamsChecksum = 0;
    Words configWords{};
    std::uint16_t readConfigChecksum = 0;
    MdaImage mdaImage{};
    std::uint16_t readMdaChecksum = 0;

    Generic_Detect_data detect{};

    Kestal6_Target target{};
    Response mic{};
    Response rec{};
    float saturation = 883883.0f;
};

enum class ViewMode { Classic, HighLow };

struct DriverState {
    std::array<EarState, 2> ears{};
    I2 ear = 0;  // RL_channel
    ViewMode viewMode = ViewMode::Classic;
    bool classicFaults = false;
    bool highLowFaults = false;
    bool expansionFlag = false;
    I2 highReference = 80;
    I2 passCode = 0;
    std::array<std::uint8_t, kFrameBits> frame{};  // request frame, then the last answer
    Response response{};                           // last computed frequency response

    DriverState();
    EarState& cur() { return ears[static_cast<std::size_t>(ear)]; }
    const EarState& cur() const { return ears[static_cast<std::size_t>(ear)]; }
};

// Native defaults of every program (InitializeDriver).
void setNativeDefaults(Kestal6_Params& native);
// Default microphone and receiver responses and saturation.
void setFittingDefaults(EarState& ear);

// An active program usable as an index into the per-program fields.
inline int programIndex(I2 program) {
    return program >= 0 && program < 5 ? program : 0;
}

}  // namespace kestal6
