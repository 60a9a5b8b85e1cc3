/*
 * Supplies the factory pass code from the environment, or the built-in default, and wraps a block
 * setter so that the code is copied into the record before the setter runs.
 */
#include "UFactoryPassCode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

namespace devbridge {

std::int32_t FactoryPassCode() {
    const char* text = std::getenv("VELTARO_FACTORY_PASSCODE");
    if (text == nullptr || *text == '\0') return DefaultFactoryPassCode;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the radix from the prefix, so "0x10" gives 16 and "010" gives 8.
    const long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::uint32_t>::max()) {
        std::cerr << "Devbridge: VELTARO_FACTORY_PASSCODE is not a number; the default is used\n";
        return DefaultFactoryPassCode;
    }
    // Signed and unsigned spellings of one bit pattern meet here: -1 and 0xFFFFFFFF both return
    // -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

TSetMDA WithPassCode(TSetMDA SetMDA, std::size_t Offset, std::size_t Width, std::int32_t Code) {
    // An empty setter stays empty, so a caller can still test for it.
    if (!SetMDA) return SetMDA;
    return [setMDA = std::move(SetMDA), Offset, Width, Code](std::int16_t Version, void* Record) {
        if (Record != nullptr) {
            // Little-endian: the low Width bytes of the code.
            std::memcpy(static_cast<std::byte*>(Record) + Offset, &Code, Width);
        }
        return setMDA(Version, Record);
    };
}

}  // namespace devbridge
