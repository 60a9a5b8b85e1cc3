#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace devbridge {

// The pass code an instrument holds until its manufacturer changes it: the code the families
// with a manufacturer-data block read and write that block with. A setting, never a constant:
// VELTARO_FACTORY_PASSCODE (decimal, or hexadecimal with 0x), else the built-in default.
constexpr std::int32_t DefaultFactoryPassCode = 0;
std::int32_t FactoryPassCode();

// The block a driver hands back carries pass code 0 in its own field, and the driver takes a
// block only with the instrument's code in it: the wrapped setter writes Code (Width bytes at
// Offset) into every block before the driver sees it.
using TSetMDA = std::function<std::int16_t(std::int16_t, void*)>;
TSetMDA WithPassCode(TSetMDA SetMDA, std::size_t Offset, std::size_t Width, std::int32_t Code);

}  // namespace devbridge
