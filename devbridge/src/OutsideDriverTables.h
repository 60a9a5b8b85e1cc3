#pragma once
// The function tables through which the families of the outside drivers call them. Each table
// is bound by name from its own driver's handle, since Brannic exports the same plain names as
// other drivers; unit tests put recording fakes in their place.
#include <cstdint>
#include <functional>
#include <string>

namespace devbridge {

// VeskDriver's exports by their names without the prefix "Vesk_" (QuorthVesk3: "Vesk3_"),
// with the four Vesk2_ record exports of VeskDriver.
struct TVeskDriverTable {
    std::function<std::int16_t(std::int16_t)> set_interface_type, set_RL_channel,
        set_active_program, set_platform_id;
    std::function<std::int16_t()> initialize, audio_on, mute, lock, close, connected;
    std::function<std::int16_t(void*)> detect;
    std::function<std::int16_t(std::int16_t, void*)> set_params, get_params, set_config, get_config;
    std::function<std::int16_t(std::uint16_t)> load, read;
    std::function<std::int16_t(const void*)> set_mic_response, set_rec_response;
    std::function<std::int16_t(std::int16_t, std::int16_t*)> get_IntFR_array;
    std::function<std::int16_t(std::int16_t, float*)> get_FR_array;  // QuorthVesk3 only
    std::function<std::int16_t(std::int16_t, std::int16_t, void*)> AutoFit;
    std::function<std::int16_t(std::int16_t*)> get_active_program;
    // VeskDriver only: the records of platforms 5 and 6.
    std::function<std::int16_t(std::int16_t, void*)> Vesk2_set_params, Vesk2_get_params,
        Vesk2_set_config, Vesk2_get_config;
};

// Exports with plain names (Brannic, Ulmar, BrannicNR; Sorvel and Tovrek under their prefixes,
// Sorvel with its three extras).
struct TPlainDriverTable {
    std::function<std::int16_t()> Initialize, Close, Lock, Mute, Connected;
    std::function<std::int16_t(std::int16_t)> Read, Load, Audio_on, Set_active_program,
        Set_RL_channel, Set_interface_type, Set_platform_id;
    std::function<std::int16_t(void*)> Detect;
    std::function<std::int16_t(std::int16_t, void*)> Get_params, Set_params, Get_config, Set_config;
    std::function<std::int16_t(std::int16_t*)> Get_active_program;
    std::function<std::int16_t(const void*)> Set_mic_response, Set_rec_response;
    std::function<std::int16_t(std::int16_t, float*)> Get_FR_array;
    std::function<std::int16_t(std::int16_t, std::int16_t*)> Get_IntFR_array;
    std::function<std::int16_t(std::int16_t, std::int16_t, void*)> AutoFit;
    // The drivers of this system only: SetProgram, which sends nothing, and the box's own code
    // after a failed open (empty where the driver lacks it).
    std::function<std::int16_t(std::int16_t)> SetProgram;
    std::function<std::int16_t()> Get_last_interface_error;
    // Sorvel only.
    std::function<std::int16_t(std::int16_t)> SetValidationMode;
    std::function<std::int16_t(std::int16_t, std::int16_t, std::int16_t)> PlayTone;
    std::function<std::int16_t(std::int16_t, void*)> Get_DataLog;
};

// Tables bound from the drivers Devbridge links. A name the library does not export (or a
// library not in the process) leaves a function that throws when called, which detection's
// set-up turns into its failure code.
TVeskDriverTable BindVeskDriver();
TVeskDriverTable BindQuorthVesk3();
TPlainDriverTable BindBrannic();
TPlainDriverTable BindSorvel();
TPlainDriverTable BindUlmar();
TPlainDriverTable BindBrannicNR();
// Tovrek.so under the prefix "Tovrek_"; its Audio_on ignores the program argument.
TPlainDriverTable BindTovrek();

}  // namespace devbridge
