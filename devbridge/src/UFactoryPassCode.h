#pragma once
#include <cstdint>

namespace devbridge {

// The pass code an instrument holds until its manufacturer changes it: the code the families
// with a manufacturer-data block read and write that block with. A setting, never a constant:
// VELTARO_FACTORY_PASSCODE (decimal, or hexadecimal with 0x), else the built-in default.
constexpr std::int32_t DefaultFactoryPassCode = 0;
std::int32_t FactoryPassCode();

}  // namespace devbridge
