#pragma once
// The mCard programmer-card library as the chip drivers import it. 16-bit results, 0 = success.
#include <cstdint>

#include "platform/Abi.h"

extern "C" {

// The parameter block of kind 2 (opaque to the drivers beyond byte 0 and the word at byte 16).
constexpr int kMcardParamsExSize = 32;

#define VT_MCARD_IMPORT __attribute__((visibility("default"))) std::int16_t VT_STDCALL
VT_MCARD_IMPORT microcardGetStatus(std::int16_t* status);
VT_MCARD_IMPORT microcardSetComPort(std::int16_t port, std::int16_t mode);
VT_MCARD_IMPORT microcardInit();
VT_MCARD_IMPORT microcardGetParamsEx(std::int16_t kind, std::uint8_t* block);
VT_MCARD_IMPORT microcardSetParamsEx(std::int16_t kind, const std::uint8_t* block);
VT_MCARD_IMPORT microcardSetSide(std::int16_t ear, std::int16_t mode);
// Both bit arrays hold one byte per bit.
VT_MCARD_IMPORT microcardDSDReadWriteRaw(std::int16_t bitCount, const std::uint8_t* request,
                                         std::uint8_t* answer, std::int16_t flags);
VT_MCARD_IMPORT microcardClose();
#undef VT_MCARD_IMPORT
}
