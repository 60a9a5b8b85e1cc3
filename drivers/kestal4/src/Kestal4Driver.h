#pragma once
// The Kestal4 driver behind its exports: one instance per library, working on the ear the box
// layer has current.
#include <cstdint>

#include "Kestal4Engine.h"
#include "Kestal4State.h"
#include "drivers/common/BoxLayer.h"

namespace kestal4 {

// The `test` word that lets Set_config write the factory words.
constexpr I2 kFactoryWriteGuard = 0x4B34;

class Kestal4Driver {
public:
    // The box type starts at -1: no box until Set_interface_type chooses one.
    explicit Kestal4Driver(vt::boxes::BoxLayer& box);

    DriverState& state() { return s_; }
    vt::boxes::BoxLayer& box() { return box_; }

    I2 Set_extension(const char* path);
    I2 Set_interface_type(I2 type);
    I2 Get_interface_type(I2& type);
    I2 InitializeDriver();
    I2 Close();
    I2 Get_last_interface_error();
    I2 Set_RL_channel(I2 channel);
    I2 Get_RL_channel(I2& channel);
    I2 haveAnyParamErrors();
    I2 GetNextParamError(char* paramName, char* errorDescription);

    I2 Connected();
    I2 Detect(Generic_Detect_data& out);
    I2 Read(I2 section);
    I2 Load(I2 section);
    I2 Lock(I2 section);
    I2 Audio_on(I2 program);
    I2 Mute();
    I2 TestTone(I2 numBeeps);
    I2 GetEEPROMData();
    I2 Set_Active_VC_Position(I2 position);

    I2 Get_params(I2 version, Kestal4_Params& out);
    I2 Set_params(I2 version, Kestal4_Params& in);
    I2 Get_config(I2 version, Kestal4_Config& out);
    I2 Set_config(I2 version, Kestal4_Config& in);
    I2 Get_MDA(I4 passCode, I2 version, Kestal4_MDA& out);
    I2 Set_MDA(I2 version, const Kestal4_MDA& in);
    I2 Set_PassCode(I4 currentPassCode, I4 newPassCode);
    I2 Set_platform_id(I2 id);
    I2 SetToTest();

    I2 Get_active_program(I2& program);
    I2 SetProgram(I2 program);
    I2 Set_active_program(I2 program);

    I2 AutoFit(const Kestal4_Target& target);
    I2 Get_Autofit_Matrix_gain_ceiling(I2& ceiling);
    I2 Set_Autofit_Matrix_gain_ceiling(I2 ceiling);
    I2 Set_mic_response(const Kestal4_Response& response);
    I2 Set_rec_response(const Kestal4_Response& response);
    I2 SetRec_Saturation(float level);
    I2 Get_FR_array(I2 inputLevel, Kestal4_Response& out);

private:
    Engine engine() { return Engine{s_, box_}; }
    EarState& cur();
    bool simulation() const { return box_.m_interface_type == vt::boxes::typeSimulation; }
    // The fixed pause after a successful read or write of the instrument.
    I2 settled(I2 rc);
    void markEars(I2 state);
    // After the box opened (rc 0): ears not initialised become initialised, the others keep
    // their state; after a failure every ear is not initialised.
    void markOpened(I2 rc);
    I2 read_mda();

    DriverState s_;
    vt::boxes::BoxLayer& box_;
};

// The library's one driver, over the built-in box layer.
Kestal4Driver& driver();

}  // namespace kestal4
