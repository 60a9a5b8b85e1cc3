#pragma once
// The NOAHlink three-wire box over nl_threewire: frames packed LSB-first, the ear named with
// each exchange, no side or last error of its own.
#include <cstdint>

#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

class NoahlinkBox {
public:
    errorCode noahlink_init();
    errorCode noahlink_close();
    errorCode noahlink_read_write(std::int16_t ear, std::uint16_t nbits, const std::uint8_t* packed,
                                  std::uint8_t* answer);
};

}  // namespace vt::boxes
