#pragma once
// The driver's state: one EarState per ear and the driver-wide values around them.
#include <array>
#include <cstdint>
#include <string>

#include "drivers/common/EarGuard.h"
#include "kestal8/Kestal8Records.h"

namespace kestal8 {

constexpr int kPrograms = 5;
constexpr int kChannels = 8;
constexpr int kBands = 12;
constexpr int kPageRows = 19;  // rows 0-17 written and read, row 18 read only
constexpr int kWrittenRows = 18;
constexpr int kFrameBits = 80;
constexpr int kPlatformId = 23;
constexpr int kChipField = 93;
constexpr int kPoints = Kestal8ResponsePoints;

using Row = std::array<std::uint16_t, 4>;
using Page = std::array<Row, kPageRows>;
using WrittenPage = std::array<Row, kWrittenRows>;
using Response = std::array<float, kPoints>;

constexpr I2 earNotInitialised = -1;
constexpr I2 earInitialised = 0;
constexpr I2 earRead = 1;

struct EarState {
    I2 state = earNotInitialised;
    I2 platform = kPlatformId;
    I2 activeProgram = 0;
    I2 vcPosition = 0;
    I2 language = 0;
    Kestal8_Params params{};
    Kestal8_Config config{};
    Generic_Detect_data detect{};
    Kestal8_DataLog log{};
    Kestal8_Target target{};
    Kestal8_Target2 target2{};
    float saturation = 0.0f;
    Response mic{};
    Response rec{};
    Page page{};
    WrittenPage written{};
    vt::boxes::EarGuard guard;
};

struct DriverState {
    std::array<EarState, 2> ears{};
    Response response{};  // result of the last response computation

    EarState& ear(I2 channel) { return ears[channel == 1 ? 1 : 0]; }
};

// The params fields in record order, with the largest value Set_params takes.
using ParamsField = I2x5 Kestal8_Params::*;
struct ParamsLimit {
    ParamsField field;
    I2 max;
};
extern const std::array<ParamsLimit, 43> kParamsLimits;
extern const std::array<ParamsField, kChannels> kRatio, kKnee, kMpo;
extern const std::array<ParamsField, kBands> kBand;

// The first 25 config fields with the largest value Set_config takes; where the page carries
// fewer bits than the record allows, the page's limit.
using ConfigField = I2 Kestal8_Config::*;
struct ConfigLimit {
    ConfigField field;
    I2 max;      // what the record documents (clamping after a read)
    I2 pageMax;  // what the page can carry (Set_config)
};
extern const std::array<ConfigLimit, 25> kConfigLimits;
extern const std::array<I4 Kestal8_Config::*, 10> kManfReserve;

// One program's settings of InitializeDriver and SetToTest, which differ in these three.
void set_program_params(Kestal8_Params& params, int program, I2 inputMux, I2 matrixGain,
                        I2 fbcEnable);
// The defaults of InitializeDriver (all five programs).
void set_default_params(Kestal8_Params& params);

}  // namespace kestal8
