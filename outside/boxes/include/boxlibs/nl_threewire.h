#pragma once
// The NOAHlink three-wire library as the chip drivers import it (32-bit arguments).
#include <cstdint>

#include "platform/Abi.h"

extern "C" {

// _nl_init answers for a missing driver, a missing NOAHlink and one in use by another program.
constexpr std::int32_t kNlNoDriver = 256;
constexpr std::int32_t kNlNoProgrammer = 257;
constexpr std::int32_t kNlInUse = 258;

using TNlCallback = void(VT_STDCALL*)(std::int32_t);

#define VT_NL_IMPORT __attribute__((visibility("default")))
VT_NL_IMPORT std::int32_t VT_STDCALL _nl_is_initialized();  // 0 = already initialised
VT_NL_IMPORT std::int32_t VT_STDCALL _nl_init(std::int32_t mode);
VT_NL_IMPORT void VT_STDCALL _nl_close();
// Frames packed least significant bit first; answer buffer holds ceil(bitCount/8) bytes.
VT_NL_IMPORT std::int16_t VT_STDCALL _nl_readwrite(std::int32_t rightEar, std::int32_t bitCount,
                                                   const std::uint8_t* request,
                                                   std::uint8_t* answer, std::int32_t flags);
// The callback setters answer 0 once the library holds the callback (or has let it go).
VT_NL_IMPORT std::int32_t VT_STDCALL _nl_setSystemErrorCallback(TNlCallback callback);
VT_NL_IMPORT std::int32_t VT_STDCALL _nl_setBatteryStatusCallback(TNlCallback callback);
VT_NL_IMPORT std::int32_t VT_STDCALL _nl_setPowerOffCallback(TNlCallback callback);
VT_NL_IMPORT std::int32_t VT_STDCALL _nl_setChannelErrorCallback(TNlCallback callback);
#undef VT_NL_IMPORT
}
