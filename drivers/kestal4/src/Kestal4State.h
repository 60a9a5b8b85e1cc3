#pragma once
// The driver's state: one EarState per ear and the driver-wide values around them. The current
// ear belongs to the box layer.
#include <array>
#include <cstdint>

#include "drivers/common/EarGuard.h"
#include "drivers/common/ParamErrorQueue.h"
#include "drivers/common/ResponseModel.h"
#include "kestal4/Kestal4Records.h"

namespace kestal4 {

constexpr int kPrograms = 5;
constexpr int kPageWords = 40;
constexpr int kPageRows = 10;
constexpr int kMdaWords = 100;
constexpr int kMdaRows = 10;
constexpr int kChipField = 92;
constexpr int kOwnPlatformId = 21;

using PageWords = std::array<std::uint16_t, kPageWords>;
using MdaWords = std::array<std::uint16_t, kMdaWords>;
using Response = vt::boxes::ResponseCurve;

constexpr I2 stateNotInitialised = -1;
constexpr I2 stateInitialised = 0;
constexpr I2 stateRead = 1;

struct EarState {
    I2 ear_state = stateNotInitialised;
    I2 mda_state = stateNotInitialised;
    I2 active_program = 0;
    I2 ear_platform_id = 6;
    Kestal4_Params params{};
    Kestal4_Config config{};
    Kestal4_MDA mda{};
    Generic_Detect_data detect{};
    I2 matrix_gain_ceiling = 0;
    Kestal4_Target target_store{};
    Response mic_response{};
    Response rec_response{};
    float saturation_level = 883883.0f;
    // The instrument's pass code as last read or set for this ear: it guards the manufacturer
    // data and goes out in word 98 with the next manufacturer-data load.
    I4 stored_pass_code = 0;

    PageWords page_words{};
    PageWords written_page_words{};  // as last read or written successfully
    MdaWords mda_words{};
    std::uint16_t page_checksum_read = 0;
    std::uint16_t mda_checksum_read = 0;
    vt::boxes::EarGuard page_guard;  // rows 0-9
    vt::boxes::EarGuard mda_guard;   // the manufacturer-data area, written as one
};

struct DriverState {
    std::array<EarState, 2> ears{};
    std::int16_t ear = 0;  // mirrors the box layer's current ear
    vt::boxes::ParamErrorQueue errors;
    Response response_result{};
    std::array<Response, 4> channel_weights{};
    float high_cut_table[7][12] = {};
    std::uint16_t detect_checksum = 0;  // detect_checksum_word of the last own detect

    EarState& cur() { return ears[static_cast<std::size_t>(ear)]; }
    const EarState& cur() const { return ears[static_cast<std::size_t>(ear)]; }
};

// Defaults of the ears not yet initialised and the model's tables (InitializeDriver).
void init_fitting_defaults(DriverState& s);

}  // namespace kestal4
