#pragma once
// The Kestal4 driver's exports that the family calls, with their own signatures, bound by name
// from the handle of the Kestal4 library that Devbridge links.
#include <string>
#include <vector>

#include "UChipFamily.h"
#include "kestal4/Kestal4Records.h"
#include "platform/Abi.h"

namespace devbridge {

struct TKestal4Driver {
    using I2 = kestal4::I2;
    using I4 = kestal4::I4;
    I2(VT_STDCALL* Set_interface_type)(I2) = nullptr;
    I2(VT_STDCALL* Set_RL_channel)(I2) = nullptr;
    I2(VT_STDCALL* InitializeDriver)() = nullptr;
    // Optional: the box's own code after a failed open.
    I2(VT_STDCALL* Get_last_interface_error)() = nullptr;
    I2(VT_STDCALL* Detect)(kestal4::Generic_Detect_data*) = nullptr;
    I2(VT_STDCALL* Read)(I2) = nullptr;
    I2(VT_STDCALL* Load)(I2) = nullptr;
    I2(VT_STDCALL* Lock)(I2) = nullptr;
    I2(VT_STDCALL* Audio_on)(I2) = nullptr;
    I2(VT_STDCALL* Mute)() = nullptr;
    I2(VT_STDCALL* Get_params)(I2, Kestal4_Params*) = nullptr;
    I2(VT_STDCALL* Set_params)(I2, Kestal4_Params*) = nullptr;
    I2(VT_STDCALL* Get_config)(I2, Kestal4_Config*) = nullptr;
    I2(VT_STDCALL* Set_config)(I2, Kestal4_Config*) = nullptr;
    I2(VT_STDCALL* Get_MDA)(I4, I2, Kestal4_MDA*) = nullptr;
    I2(VT_STDCALL* Set_MDA)(I2, Kestal4_MDA*) = nullptr;
    I2(VT_STDCALL* Set_mic_response)(Kestal4_Response*) = nullptr;
    I2(VT_STDCALL* Set_rec_response)(Kestal4_Response*) = nullptr;
    I2(VT_STDCALL* Get_FR_array)(I2, Kestal4_Response*) = nullptr;
    I2(VT_STDCALL* AutoFit)(I2, I2, Kestal4_Target*) = nullptr;
    I2(VT_STDCALL* Set_active_program)(I2) = nullptr;
    I2(VT_STDCALL* Get_active_program)(I2*) = nullptr;
    I2(VT_STDCALL* SetProgram)(I2) = nullptr;
    I2(VT_STDCALL* Close)() = nullptr;
    I2(VT_STDCALL* Connected)() = nullptr;
    I2(VT_STDCALL* Set_platform_id)(I2) = nullptr;
};

// Binds every name from the Kestal4 library already in the process; the names that could not be
// bound are listed in Missing (all of them when the library is not loaded).
TKestal4Driver BindKestal4Driver(std::vector<std::string>& Missing);

// The family's view of the driver: whole-image reads, loads and locks take their pages here.
TFamilyDriver Kestal4FamilyDriver(const TKestal4Driver& Driver);

}  // namespace devbridge
