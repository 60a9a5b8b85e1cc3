#pragma once
// The CF2 box over DSXXX (Tovrek, Ulmar, BrannicNR): each command is a 16-bit write followed by a
// 64-bit read, both as one byte per bit.
#include <cstdint>

#include "drivers/common/BoxProfile.h"
#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

class CF2Box {
public:
    explicit CF2Box(const BoxProfile& profile) : profile_(profile) {}

    errorCode cf2_init();
    errorCode cf2_close();
    errorCode cf2_set_side(std::int16_t ear);
    // `frame` is the driver's request bit_frame; the answer (80 bits) is packed MSB-first.
    errorCode cf2_read_write(std::int16_t command, const std::uint8_t* frame, std::uint8_t* answer);
    errorCode cf2_last_error() const { return last_code_; }

private:
    bool answer_kept(std::int16_t command) const;

    const BoxProfile& profile_;
    std::int16_t last_code_ = 0;
    std::int16_t ear_ = 0;
};

}  // namespace vt::boxes
