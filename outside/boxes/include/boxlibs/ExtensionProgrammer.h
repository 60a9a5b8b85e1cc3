#pragma once
// The functions an extension programmer library exports (C calling convention), resolved by name.
#include <cstdint>

extern "C" {
using TExtInit = void (*)();
using TExtClose = void (*)();
using TExtGetError = std::int16_t (*)();
using TExtSetSide = std::int16_t (*)(std::int16_t ear);
// Bit arrays hold one byte per bit; the answer has room for bitCount bits.
using TExtReadWrite = std::int16_t (*)(std::int16_t bitCount, std::uint8_t* answer,
                                       const std::uint8_t* request);
}
