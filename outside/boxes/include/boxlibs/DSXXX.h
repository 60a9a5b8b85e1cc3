#pragma once
// The CF2 box library as the chip drivers import it. 16-bit results, 0 = success.
#include <cstdint>

#include "platform/Abi.h"

extern "C" {

constexpr int kDsPortWords = 6;  // DS_GetParams / DS_SetParams block: word 0 is the ear
constexpr int kDsDsdBytes = 4;   // DS_DSDGetParams / DS_DSDSetParams block

#define VT_DS_IMPORT __attribute__((visibility("default")))
VT_DS_IMPORT std::int16_t VT_STDCALL DS_Init();
VT_DS_IMPORT std::int16_t VT_STDCALL DS_GetParams(std::int16_t* port);
VT_DS_IMPORT std::int16_t VT_STDCALL DS_SetParams(const std::int16_t* port);
VT_DS_IMPORT void VT_STDCALL DS_DSDSetParamDefaults();
VT_DS_IMPORT std::int16_t VT_STDCALL DS_DSDInit();
VT_DS_IMPORT void VT_STDCALL DS_DSDGetParams(std::uint8_t* dsd);
VT_DS_IMPORT void VT_STDCALL DS_DSDSetParams(const std::uint8_t* dsd);
VT_DS_IMPORT void VT_STDCALL DS_DSDGetTiming(std::int16_t* timing);
// Bit arrays hold one byte per bit; the answer receives bitsWritten + bitsRead bits.
VT_DS_IMPORT std::int16_t VT_STDCALL DS_DSDRead(const std::uint8_t* request,
                                                std::int16_t bitsWritten, std::uint8_t* answer,
                                                std::int16_t bitsRead, std::int16_t* status);
VT_DS_IMPORT void VT_STDCALL DS_Close();
#undef VT_DS_IMPORT
}
