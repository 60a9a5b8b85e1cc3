#pragma once
// The driver's state: one EarState per ear and what the ears share.
#include <array>
#include <cstdint>
#include <cstring>

#include "UlmarPlatform.h"
#include "drivers/common/EarGuard.h"
#include "ulmar/UlmarRecords.h"

namespace ulmar {

constexpr int kPageWords = 52;
constexpr int kRows = 13;
constexpr int kWrittenRows = 12;
constexpr int kFrameBits = 80;
constexpr int kChecksumWord = 47;

// The params and config records as the core sees them, whatever the platform's field names.
struct RawParams {
    I2 f[kParamFields][5];
};
struct RawConfig {
    I2 w[kConfigWords];
    I4 manf[kManfWords];
};
static_assert(sizeof(RawParams) == sizeof(Ulmar_Params) &&
              sizeof(RawConfig) == sizeof(Ulmar_Config));

using Curve = std::array<float, kResponsePoints>;
using PageImage = std::array<std::uint16_t, kPageWords>;

constexpr I2 aidNotInitialised = -1;
constexpr I2 aidInitialised = 0;
constexpr I2 aidRead = 1;

// The words an instrument carries from the factory (MANF_ID, reserved1..3, MANF_reserve_1..10),
// as last read or detected from that ear's instrument, or set with the guard word. Kept apart
// from the config so that a reset of the config cannot write reset values over them.
struct FactoryWords {
    bool known = false;
    I2 MANF_ID = 0;
    std::array<I2, 3> reserved{};
    std::array<I4, kManfWords> manf{};
};

struct EarState {
    I2 aid_state = aidNotInitialised;
    I2 Platform_ID = 16;
    I2 active_program = 0;
    I2 vc_mode = 0;  // BrannicNR's Set_VC_Mode
    RawParams params{};
    RawConfig config{};
    Ulmar_Detect_data detect{};
    Ulmar_Target target{};
    PageImage page_words{};
    PageImage written_page_words{};
    Curve mic{};
    Curve rec{};
    FactoryWords factory;
    vt::boxes::EarGuard guard;
};

struct DriverState {
    explicit DriverState(const Platform& platform) : pf(platform) {}
    const Platform& pf;
    std::array<EarState, 2> ears{};
    I2 current_ear = 0;
    Curve response{};
    std::array<std::uint8_t, kFrameBits> frame{};  // the working bit_frame
    // Model tables, built by reset_driver_data.
    std::array<Curve, 4> windows{};
    std::array<std::array<float, 12>, 7> high_cut{};
    std::array<std::array<float, 12>, 8> notch{};
    RawParams sim_params{};  // the simulation image
    RawConfig sim_config{};

    EarState& cur() { return ears[static_cast<std::size_t>(current_ear)]; }
    const EarState& cur() const { return ears[static_cast<std::size_t>(current_ear)]; }
};

// Field access by platform position.
inline I2& param(RawParams& p, int field, int program) {
    return p.f[field][program];
}
inline I2 param(const RawParams& p, int field, int program) {
    return p.f[field][program];
}

}  // namespace ulmar
