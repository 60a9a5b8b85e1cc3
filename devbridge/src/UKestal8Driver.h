#pragma once
// The Kestal8 driver's exports that the family calls, with their own signatures, bound by name
// from the handle of the Kestal8 library that Devbridge links.
#include <functional>
#include <string>
#include <vector>

#include "UChipFamily.h"
#include "kestal8/Kestal8Records.h"
#include "platform/Abi.h"

namespace devbridge {

struct TKestal8Driver {
    using I2 = kestal8::I2;
    I2(VT_STDCALL* Set_interface_type)(I2) = nullptr;
    I2(VT_STDCALL* Set_RL_channel)(I2) = nullptr;
    I2(VT_STDCALL* InitializeDriver)() = nullptr;
    // Optional: the box's own code after a failed open.
    I2(VT_STDCALL* Get_last_interface_error)() = nullptr;
    I2(VT_STDCALL* Detect)(kestal8::Generic_Detect_data*) = nullptr;
    I2(VT_STDCALL* Read)(I2) = nullptr;
    I2(VT_STDCALL* Load)(I2) = nullptr;
    I2(VT_STDCALL* Lock)() = nullptr;
    I2(VT_STDCALL* Audio_on)(I2) = nullptr;
    I2(VT_STDCALL* Mute)() = nullptr;
    I2(VT_STDCALL* Get_params)(I2, Kestal8_Params*) = nullptr;
    I2(VT_STDCALL* Set_params)(I2, const Kestal8_Params*) = nullptr;
    I2(VT_STDCALL* Get_config)(I2, Kestal8_Config*) = nullptr;
    I2(VT_STDCALL* Set_config)(I2, const Kestal8_Config*) = nullptr;
    I2(VT_STDCALL* Set_mic_response)(const Kestal8_Response*) = nullptr;
    I2(VT_STDCALL* Set_rec_response)(const Kestal8_Response*) = nullptr;
    I2(VT_STDCALL* Get_FR_array)(I2, Kestal8_Response*) = nullptr;
    I2(VT_STDCALL* AutoFit)(I2, I2, const Kestal8_Target*) = nullptr;
    I2(VT_STDCALL* Set_active_program)(I2) = nullptr;
    I2(VT_STDCALL* Get_active_program)(I2*) = nullptr;
    I2(VT_STDCALL* SetProgram)(I2) = nullptr;
    I2(VT_STDCALL* Close)() = nullptr;
    I2(VT_STDCALL* Connected)() = nullptr;
    I2(VT_STDCALL* Set_platform_id)(I2) = nullptr;
    I2(VT_STDCALL* SetValidationMode)(I2) = nullptr;
    I2(VT_STDCALL* PlayTone)(I2, I2, I2) = nullptr;
    I2(VT_STDCALL* Get_DataLog)(I2, Kestal8_DataLog*) = nullptr;
};

// The calls only this family's driver has.
struct TKestal8Extras {
    std::function<std::int16_t(std::int16_t)> SetValidationMode;
    std::function<std::int16_t(std::int16_t, std::int16_t, std::int16_t)> PlayTone;
    std::function<std::int16_t(std::int16_t, Kestal8_DataLog*)> GetDataLog;
};

// Binds every name from the Kestal8 library already in the process; the names that could not be
// bound are listed in Missing (all of them when the library is not loaded).
TKestal8Driver BindKestal8Driver(std::vector<std::string>& Missing);

// The family's view of the driver: reads and loads take every row (-1), the lock none.
TFamilyDriver Kestal8FamilyDriver(const TKestal8Driver& Driver);
TKestal8Extras Kestal8ExtraCalls(const TKestal8Driver& Driver);

}  // namespace devbridge
