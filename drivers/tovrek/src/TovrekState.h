#pragma once
// The driver's state: one EarState per ear and the driver-wide values around them.
#include <array>
#include <cstdint>

#include "drivers/common/EarGuard.h"
#include "tovrek/TovrekRecords.h"

namespace tovrek {

constexpr int kFrameBits = 80;
constexpr int kPageWords = 56;  // 14 rows of 4; row 13 is only read
constexpr int kPageRows = 14;
constexpr int kWrittenRows = 13;
constexpr int kWrittenWords = kWrittenRows * 4;
constexpr int kChecksumWord = 51;
constexpr int kVcPosWord = 53;

using Curve = std::array<float, kResponsePoints>;
using PageWords = std::array<std::uint16_t, kPageWords>;
using Frame = std::array<std::uint8_t, kFrameBits>;

constexpr I2 aidClosed = -1;
constexpr I2 aidOpened = 0;
constexpr I2 aidRead = 1;

// The words an instrument carries from the factory; the driver never invents them.
struct FactoryWords {
    I2 reserved1 = 0, reserved2 = 0, reserved3 = 0, Dir_Spacing = 0, Mic_Cal = 0, Cal_Input = 0;

    static FactoryWords of(const Tovrek_Config& c) {
        return {c.reserved1, c.reserved2, c.reserved3, c.Dir_Spacing, c.Mic_Cal, c.Cal_Input};
    }
    void into(Tovrek_Config& c) const {
        c.reserved1 = reserved1;
        c.reserved2 = reserved2;
        c.reserved3 = reserved3;
        c.Dir_Spacing = Dir_Spacing;
        c.Mic_Cal = Mic_Cal;
        c.Cal_Input = Cal_Input;
    }
};

struct EarState {
    I2 aid_state = aidClosed;
    I2 Platform_ID = kPlatformId;
    I2 active_program = 0;
    Tovrek_Params params{};
    Tovrek_Config config{};
    Tovrek_Detect_data detect{};
    Tovrek_Target target{};
    PageWords page_words{};
    std::array<std::uint16_t, kWrittenWords> written_page_words{};
    Curve mic{};
    Curve rec{};
    // The factory words last read or detected from this ear's instrument (or set by a guarded
    // Tovrek_Set_config); kept apart from the reset so Tovrek_Initialize cannot lose them.
    FactoryWords factory{};
    bool factory_known = false;
    vt::boxes::EarGuard guard;
};

struct DriverState {
    std::array<EarState, 2> ears{};
    Curve response{};  // last computed frequency response
    Frame bit_frame{};
    Tovrek_Params sim_params{};
    Tovrek_Config sim_config{};

    DriverState();
    EarState& cur(I2 ear) { return ears[ear == 1 ? 1 : 0]; }
};

void set_default_mic_response(EarState& ear);
void set_default_rec_response(EarState& ear);

// A program usable as an index into the per-program fields.
inline int programIndex(I2 program) {
    return program >= 0 && program < kPrograms ? program : 0;
}

}  // namespace tovrek
