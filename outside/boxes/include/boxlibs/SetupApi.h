/*
 * Declares the few Windows device-installation calls needed to walk the installed devices and read
 * their names. A device set is opened, its entries are enumerated by index, a property is read for
 * each, and the set is destroyed at the end.
 */
#pragma once
// The device-installation calls the mCard card search makes, as declared for this system.
#include <cstdint>

#include "platform/Abi.h"

extern "C" {

using HDEVINFO = void*;
// A failed open yields this value and not null, so a null test would miss it.
inline HDEVINFO const kInvalidDevInfo = reinterpret_cast<HDEVINFO>(static_cast<std::intptr_t>(-1));

// The caller must set cbSize to the size of this structure before enumerating.
struct SP_DEVINFO_DATA {
    std::uint32_t cbSize;
    std::uint8_t ClassGuid[16];
    std::uint32_t DevInst;
    std::uintptr_t Reserved;
};

constexpr std::uint32_t DIGCF_PRESENT = 0x2;
constexpr std::uint32_t DIGCF_ALLCLASSES = 0x4;
constexpr std::uint32_t SPDRP_FRIENDLYNAME = 0xC;

#define VT_SETUPAPI_IMPORT __attribute__((visibility("default")))
VT_SETUPAPI_IMPORT HDEVINFO VT_STDCALL SetupDiCreateDeviceInfoList(const void* classGuid,
                                                                   void* parent);
VT_SETUPAPI_IMPORT HDEVINFO VT_STDCALL SetupDiGetClassDevsExA(const void* classGuid,
                                                              const char* enumerator, void* parent,
                                                              std::uint32_t flags, HDEVINFO set,
                                                              const char* machine, void* reserved);
// Count index up from 0; a zero result ends the walk.
VT_SETUPAPI_IMPORT std::int32_t VT_STDCALL SetupDiEnumDeviceInfo(HDEVINFO set, std::uint32_t index,
                                                                 SP_DEVINFO_DATA* data);
VT_SETUPAPI_IMPORT std::int32_t VT_STDCALL SetupDiGetDeviceRegistryPropertyA(
    HDEVINFO set, SP_DEVINFO_DATA* data, std::uint32_t property, std::uint32_t* regType,
    std::uint8_t* buffer, std::uint32_t size, std::uint32_t* required);
VT_SETUPAPI_IMPORT std::int32_t VT_STDCALL SetupDiDestroyDeviceInfoList(HDEVINFO set);
#undef VT_SETUPAPI_IMPORT
}
