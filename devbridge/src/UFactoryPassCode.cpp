#include "UFactoryPassCode.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace devbridge {

std::int32_t FactoryPassCode() {
    const char* text = std::getenv("VELTARO_FACTORY_PASSCODE");
    if (text == nullptr || *text == '\0') return DefaultFactoryPassCode;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::uint32_t>::max()) {
        std::cerr << "Devbridge: VELTARO_FACTORY_PASSCODE is not a number; the default is used\n";
        return DefaultFactoryPassCode;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace devbridge
