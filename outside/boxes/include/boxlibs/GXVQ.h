#pragma once
// The eMiniTec box library, loaded at run time: the function types the driver resolves by name.
#include <cstdint>

#include "platform/Abi.h"

extern "C" {
using TGXVQ_Init = std::int16_t(VT_STDCALL*)();
using TGXVQ_Close = std::int16_t(VT_STDCALL*)();
// Frames packed most significant bit first.
using TGXVQ_ReadWrite = std::int16_t(VT_STDCALL*)(std::int16_t ear, std::int16_t bitCount,
                                                  const std::uint8_t* request,
                                                  std::uint8_t* answer);
using TGXVQ_GetTiming = std::int16_t(VT_STDCALL*)(std::int16_t ear);  // 0 = an instrument answers
}
