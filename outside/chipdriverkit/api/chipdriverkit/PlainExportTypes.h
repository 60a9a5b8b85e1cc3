/*
 * Gives code that calls a driver's exports one typed function pointer per export. The template is
 * instantiated once per driver with that driver's own records, so passing another driver's record
 * does not compile. The signatures themselves are shared, down to the calling convention and the
 * 16-bit return code.
 */
#pragma once
// Function types of the chip-driver exports with plain names (Brannic, and Sorvel under its
// prefix), over each driver's own records.
#include <cstdint>

#include "platform/Abi.h"

// These types must match the exports in argument order, widths and calling convention, because a
// pointer fetched by name carries no type for the compiler to check. The records cross as bare
// pointers without a size. A parameter named `values65` or `points65` stands for 65 elements, and
// the callee cannot tell a shorter array.
template <class ParamsRec, class ConfigRec, class DetectRec, class TargetRec>
struct PlainExportTypes {
    using Initialize = std::int16_t(VT_STDCALL*)();
    using Close = std::int16_t(VT_STDCALL*)();
    using Read = std::int16_t(VT_STDCALL*)(std::int16_t page);
    using Load = std::int16_t(VT_STDCALL*)(std::int16_t page);
    using Lock = std::int16_t(VT_STDCALL*)();
    using Audio_on = std::int16_t(VT_STDCALL*)(std::int16_t program);
    using Mute = std::int16_t(VT_STDCALL*)();
    using Connected = std::int16_t(VT_STDCALL*)();
    using Detect = std::int16_t(VT_STDCALL*)(DetectRec* data);
    using Get_params = std::int16_t(VT_STDCALL*)(std::int16_t version, ParamsRec* params);
    using Set_params = std::int16_t(VT_STDCALL*)(std::int16_t version, const ParamsRec* params);
    using Get_config = std::int16_t(VT_STDCALL*)(std::int16_t version, ConfigRec* config);
    using Set_config = std::int16_t(VT_STDCALL*)(std::int16_t version, const ConfigRec* config);
    using Get_active_program = std::int16_t(VT_STDCALL*)(std::int16_t* program);
    using Set_active_program = std::int16_t(VT_STDCALL*)(std::int16_t program);
    using Set_RL_channel = std::int16_t(VT_STDCALL*)(std::int16_t side);
    using Set_interface_type = std::int16_t(VT_STDCALL*)(std::int16_t type);
    using Set_platform_id = std::int16_t(VT_STDCALL*)(std::int16_t id);
    using Set_mic_response = std::int16_t(VT_STDCALL*)(const float* values65);
    using Set_rec_response = std::int16_t(VT_STDCALL*)(const float* values65);
    using Get_FR_array = std::int16_t(VT_STDCALL*)(std::int16_t level, float* values65);
    using Get_IntFR_array = std::int16_t(VT_STDCALL*)(std::int16_t level, std::int16_t* points65);
    using AutoFit = std::int16_t(VT_STDCALL*)(std::int16_t version, std::int16_t manfId,
                                              const TargetRec* target);
};
