#pragma once
// The driver behind the exports of Ulmar.so and BrannicNR.so: one instance per library over
// the platform's traits, working on the current ear. Records cross as raw images.
#include <cstdint>

#include "UlmarEngine.h"
#include "UlmarState.h"
#include "drivers/common/BoxLayer.h"

namespace ulmar {

// The `test` word a caller gives with Set_config to overwrite the factory words.
constexpr I2 kFactoryGuard = 0x55AA;

using NlCallback = void (*)(std::int32_t);

class Driver {
public:
    Driver(const Platform& platform, const vt::boxes::BoxProfile& profile);

    DriverState& state() { return s_; }
    vt::boxes::BoxLayer& box() { return box_; }

    I2 Initialize();
    I2 Close();
    I2 Connected();
    I2 Read(I2 page);
    I2 Load(I2 page);
    I2 Lock();
    I2 Audio_on(I2 program);
    I2 Mute();
    I2 Detect(Ulmar_Detect_data& out);
    I2 Get_params(I2 version, RawParams& out);
    I2 Set_params(I2 version, const RawParams& in);
    I2 Get_config(I2 version, RawConfig& out);
    I2 Set_config(I2 version, const RawConfig& in);
    I2 Set_RL_channel(I2 channel);
    I2 Get_RL_channel(I2& channel);
    I2 Set_interface_type(I2 type);
    I2 Get_interface_type(I2& type);
    I2 Get_last_interface_error();
    I2 Get_active_program(I2& program);
    I2 Set_active_program(I2 program);
    I2 SetProgram(I2 program);
    I2 Get_FR_array(I2 input_level, float* out);
    I2 Get_IntFR_array(I2 input_level, I2* out);
    I2 Set_mic_response(const float* in);
    I2 Set_mic_response_Int(const I2* in);
    I2 Set_rec_response(const float* in);
    I2 Set_rec_response_Int(const I2* in);
    I2 SetToTest();
    I2 AutoFit(const Ulmar_Target& target);
    I2 Set_platform_id(I2 id);
    I2 ResetBootStatus();
    I2 TestTone(I2 beeps);
    I2 GetEEPROMData();
    I2 Set_VC_Mode(I2 mode);
    I2 SetSystemErrorCallback(NlCallback callback);
    I2 SetBatteryStatusCallback(NlCallback callback);
    I2 SetPowerOffCallback(NlCallback callback);
    I2 SetChannelErrorCallback(NlCallback callback);

private:
    Engine engine() { return Engine{s_, box_}; }
    bool simulated() const { return box_.m_interface_type == vt::boxes::typeSimulation; }
    I2 own_detect(I2 platform_id, Ulmar_Detect_data& out);
    // The current ear's response at `input_level`; false, the last response kept, when the
    // model gives no finite curve for it.
    bool respond(I2 input_level);
    // The factory words of the current ear's config become the ones its instrument carries.
    void remember_factory_words();

    DriverState s_;
    vt::boxes::BoxLayer box_;
};

}  // namespace ulmar
