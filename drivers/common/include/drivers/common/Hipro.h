#pragma once
// The HI-PRO box over HIP32225: a wrapper over the library (login, selection, transfer, teaching
// the command sequences) and the box contract on top of it.
#include <cstdint>

#include "drivers/common/BoxProfile.h"
#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

// The user-ID text a box carries once this software has configured it.
inline constexpr const char* kHiproConfigMarker = "XVQ D1";
// The box's own code for firmware older than 2.1, kept for Get_last_interface_error.
inline constexpr std::int16_t kHiproOldFirmware = 205;

class HiproBox {
public:
    explicit HiproBox(const BoxProfile& profile) : profile_(profile) {}

    // Wrapper: library codes, 1 = success. A login that fails after the box let us in (set-up,
    // firmware) logs out again; the set-up stops at its first failed step and marks the box last.
    // A box found logged in is taken as it is only with `trust_open`; else it is set up (when
    // unmarked) and its firmware checked as after a login of our own.
    std::int16_t hipro_login(bool trust_open = true);
    std::int16_t hipro_logged_in();
    std::int16_t hipro_logout();
    std::int16_t hipro_select_instrument(std::int16_t ear);
    std::int16_t hipro_transfer(std::uint16_t nbits, const std::uint8_t* packed,
                                std::uint8_t* answer);
    // Stops at the first failed call: its code; else 1.
    std::int16_t hipro_learn_sequences();

    // Box contract. `trust_open`: a box found logged in was opened and checked by this layer and
    // not closed since.
    errorCode hipro_init(bool trust_open = true);
    errorCode hipro_close();
    errorCode hipro_set_side(std::int16_t ear);
    errorCode hipro_read_write(std::uint16_t nbits, const std::uint8_t* packed,
                               std::uint8_t* answer);
    errorCode hipro_last_error() const { return adapter_code_; }
    // Kestal8: 1 when the measured IO voltage lies strictly between 0.5 and 2 V; sends no frame.
    std::int16_t hipro_is_connected_stealth();

    std::int16_t wrapper_code() const { return wrapper_code_; }

private:
    std::int16_t set_up_and_check();

    const BoxProfile& profile_;
    std::int16_t wrapper_code_ = 1;
    errorCode adapter_code_ = 0;
    std::int16_t ear_ = 0;
};

}  // namespace vt::boxes
