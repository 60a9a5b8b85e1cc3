/*
 * Gives callers a function pointer type for each driver call, to which they cast the address they
 * looked up by name. Such a cast is not checked, so VeskDriver.cpp compares its exports with these
 * types at build time. VeskApi fills the template with the Vesk_ records. Vesk2Api holds just the
 * four calls that carry params or config, because those alone have a Vesk2_ export; the remaining
 * calls go through the Vesk_ names on every platform.
 */
#pragma once
// Function types of the VeskDriver exports, for callers that bind them by name. QuorthVesk3
// exports the same functions with the prefix Vesk3_ over its own records.
#include <cstdint>

#include "platform/Abi.h"
#include "veskdriver/VeskRecords.h"

// The four parameters appear only behind pointers, so a driver with other records reuses the same
// signatures. Each alias is spelled like its export without the prefix, upper and lower case
// included: Vesk_ plus audio_on, but Vesk_ plus AutoFit.
template <class Params, class Config, class Detect, class Target>
struct VeskExportTypes {
    using set_interface_type = std::int16_t(VT_STDCALL*)(std::int16_t type);
    using set_RL_channel = std::int16_t(VT_STDCALL*)(std::int16_t side);
    using initialize = std::int16_t(VT_STDCALL*)();
    using detect = std::int16_t(VT_STDCALL*)(Detect* data);
    using audio_on = std::int16_t(VT_STDCALL*)();
    using mute = std::int16_t(VT_STDCALL*)();
    using set_params = std::int16_t(VT_STDCALL*)(std::int16_t version, const Params* params);
    using get_params = std::int16_t(VT_STDCALL*)(std::int16_t version, Params* params);
    using set_config = std::int16_t(VT_STDCALL*)(std::int16_t version, const Config* config);
    using get_config = std::int16_t(VT_STDCALL*)(std::int16_t version, Config* config);
    using load = std::int16_t(VT_STDCALL*)(std::uint16_t page);
    using read = std::int16_t(VT_STDCALL*)(std::uint16_t page);
    using lock = std::int16_t(VT_STDCALL*)();
    using set_mic_response = std::int16_t(VT_STDCALL*)(const float* values65);
    using set_rec_response = std::int16_t(VT_STDCALL*)(const float* values65);
    using get_IntFR_array = std::int16_t(VT_STDCALL*)(std::int16_t level, std::int16_t* points65);
    using get_FR_array = std::int16_t(VT_STDCALL*)(std::int16_t level, float* values65);
    using AutoFit = std::int16_t(VT_STDCALL*)(std::int16_t version, std::int16_t manfId,
                                              const Target* target);
    using set_active_program = std::int16_t(VT_STDCALL*)(std::int16_t program);
    using get_active_program = std::int16_t(VT_STDCALL*)(std::int16_t* program);
    using close = std::int16_t(VT_STDCALL*)();
    using connected = std::int16_t(VT_STDCALL*)();
    using set_platform_id = std::int16_t(VT_STDCALL*)(std::int16_t id);
};

using VeskApi = VeskExportTypes<Vesk_Params, Vesk_Config, Vesk_Detect_data, Vesk_Target>;

// The Vesk2_ record exports.
struct Vesk2Api {
    using set_params = std::int16_t(VT_STDCALL*)(std::int16_t version, const Vesk2_Params* params);
    using get_params = std::int16_t(VT_STDCALL*)(std::int16_t version, Vesk2_Params* params);
    using set_config = std::int16_t(VT_STDCALL*)(std::int16_t version, const Vesk2_Config* config);
    using get_config = std::int16_t(VT_STDCALL*)(std::int16_t version, Vesk2_Config* config);
};
