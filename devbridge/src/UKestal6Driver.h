#pragma once
// The Kestal6 driver's exports that the family calls, with their own signatures, bound by name
// from the handle of the Kestal6 library that Devbridge links.
#include <string>
#include <vector>

#include "UChipFamily.h"
#include "kestal6/Kestal6Records.h"
#include "platform/Abi.h"

namespace devbridge {

using kestal6::I2;

struct TKestal6Driver {
    I2(VT_STDCALL* Set_interface_type)(I2) = nullptr;
    I2(VT_STDCALL* Set_RL_channel)(I2) = nullptr;
    I2(VT_STDCALL* InitializeDriver)() = nullptr;
    // Optional: the box's own code after a failed open.
    I2(VT_STDCALL* Get_last_interface_error)() = nullptr;
    I2(VT_STDCALL* Detect)(Generic_Detect_data*) = nullptr;
    I2(VT_STDCALL* Audio_on)(I2) = nullptr;
    I2(VT_STDCALL* Mute)() = nullptr;
    I2(VT_STDCALL* Get_paramsClassic)(I2, Kestal6_ParamsClassic*) = nullptr;
    I2(VT_STDCALL* Set_paramsClassic)(I2, Kestal6_ParamsClassic*) = nullptr;
    I2(VT_STDCALL* Get_config)(I2, Kestal6_Config*) = nullptr;
    I2(VT_STDCALL* Set_config)(I2, Kestal6_Config*) = nullptr;
    I2(VT_STDCALL* Get_MDA)(I2, I2, Kestal6_MDA*) = nullptr;
    I2(VT_STDCALL* Set_MDA)(I2, const Kestal6_MDA*) = nullptr;
    I2(VT_STDCALL* ReadParams)() = nullptr;
    I2(VT_STDCALL* ReadConfig)() = nullptr;
    I2(VT_STDCALL* ReadMDA)() = nullptr;
    I2(VT_STDCALL* LoadParams)() = nullptr;
    I2(VT_STDCALL* LoadConfig)() = nullptr;
    I2(VT_STDCALL* LoadMDA)() = nullptr;
    I2(VT_STDCALL* LockParams)() = nullptr;
    I2(VT_STDCALL* LockConfig)() = nullptr;
    I2(VT_STDCALL* LockMDA)() = nullptr;
    I2(VT_STDCALL* Set_mic_response)(const float*) = nullptr;
    I2(VT_STDCALL* Set_rec_response)(const float*) = nullptr;
    I2(VT_STDCALL* Get_FR_array)(I2, float*) = nullptr;
    I2(VT_STDCALL* AutoFit)(I2, I2, Kestal6_Target) = nullptr;
    I2(VT_STDCALL* Set_active_program)(I2) = nullptr;
    I2(VT_STDCALL* Get_active_program)(I2*) = nullptr;
    I2(VT_STDCALL* Close)() = nullptr;
    I2(VT_STDCALL* Connected)() = nullptr;
    I2(VT_STDCALL* Set_platform_id)(I2) = nullptr;
    I2(VT_STDCALL* SetValidationMode)(I2) = nullptr;
    I2(VT_STDCALL* PlayValidationTone)(I2, I2, I2) = nullptr;
};

// The validation calls, which only this family's driver has.
struct TKestal6Validation {
    std::function<std::int16_t(std::int16_t)> SetValidationMode;
    std::function<std::int16_t(std::int16_t, std::int16_t, std::int16_t)> PlayValidationTone;
};

// Binds every name from the Kestal6 library already in the process; the names that could not be
// bound are listed in Missing (all of them when the library is not loaded).
TKestal6Driver BindKestal6Driver(std::vector<std::string>& Missing);

// The family's view of the driver: the common roles over the driver's own records.
TFamilyDriver Kestal6FamilyDriver(const TKestal6Driver& Driver);
TKestal6Validation Kestal6ValidationCalls(const TKestal6Driver& Driver);

}  // namespace devbridge
