/*
 * Groups the library's whole call surface in one object that owns the driver state and borrows the
 * box port. Results travel back through reference parameters, while the I2 return value is left
 * for the error code. Commands for the instrument run through a temporary Engine that works
 * directly on the same state, so what one call reads or sets is what a later call sees.
 */
#pragma once
// The Kestal6 driver behind its exports: one instance per library, working on the current ear.
#include <cstdint>

#include "Kestal6Box.h"
#include "Kestal6Engine.h"
#include "Kestal6State.h"

namespace kestal6 {

class Kestal6Driver {
public:
    // Only a reference to box is kept, so the port has to outlive the driver.
    explicit Kestal6Driver(BoxPort& box) : box_(box) {}

    DriverState& state() { return s_; }
    BoxPort& box() { return box_; }

    I2 InitializeDriver();
    I2 Close();
    I2 Set_extension(const char* path);
    I2 Set_interface_type(I2 type);
    I2 Get_interface_type(I2& type);
    I2 Set_RL_channel(I2 ear);
    I2 Get_RL_channel(I2& ear);
    I2 Get_last_interface_error();

    I2 Read(I2 page);
    I2 ReadParams();
    I2 ReadConfig();
    I2 ReadMDA();
    I2 Load(I2 page);
    I2 LoadParams();
    I2 LoadParamUpdates();
    I2 LoadConfig();
    I2 LoadMDA();
    I2 Lock(I2 page);
    I2 LockParams();
    I2 LockConfig();
    I2 LockMDA();

    I2 Connected();
    I2 Detect(Generic_Detect_data& out);
    I2 Mute();
    I2 Audio_on(I2 program);
    I2 Set_active_program(I2 program);
    I2 SetProgram(I2 program);
    I2 Get_active_program(I2& program);
    I2 Set_Active_VC_Position(I2 position);
    I2 Set_Autofit_Matrix_gain_ceiling(I2 ceiling);
    I2 Get_Autofit_Matrix_gain_ceiling(I2& ceiling);
    I2 Set_platform_id(I2 id);
    I2 Set_mic_response(const float* response);
    I2 Set_rec_response(const float* response);
    I2 SetRec_Saturation(float level);
    I2 Get_FR_array(I2 inputLevel, float* response);
    I2 AutoFit(const Kestal6_Target& target);
    I2 SetToTest();
    I2 TestTone(I2 numBeeps);
    I2 GetEEPROMData();
    I2 SetValidationMode(I2 mode);
    I2 PlayValidationTone(I2 freq, I2 level, I2 duration);

    I2 Get_paramsClassic(I2 version, Kestal6_ParamsClassic& out);
    // The record is taken by non-const reference, unlike the one in Set_MDA, so a caller must
    // allow for its own copy being written to.
    I2 Set_paramsClassic(I2 version, Kestal6_ParamsClassic& in);
    I2 Get_paramsHighLowGain(I2 version, Kestal6_ParamsHighLowGain& out);
    I2 Set_paramsHighLowGain(I2 version, Kestal6_ParamsHighLowGain& in);
    I2 Get_config(I2 version, Kestal6_Config& out);
    I2 Set_config(I2 version, Kestal6_Config& in);
    I2 Get_Auto_Save_Flag(I2& flag);
    I2 Set_Auto_Save_Flag(I2 flag);
    I2 Get_MDA(I2 passCode, I2 version, Kestal6_MDA& out);
    I2 Set_MDA(I2 version, const Kestal6_MDA& in);
    I2 Set_PassCode(I2 currentPassCode, I2 newPassCode);
    I2 Set_HighLow_HighReference(I2 level);
    I2 Get_HighLow_HighReference(I2& level);
    I2 getParameterNames(std::int32_t index, char* text);
    I2 haveAnyParamErrors();
    I2 GetNextParamError(char* paramName, char* errorDescription);

private:
    // The Engine holds references to s_ and box_ and no data of its own. Building one per use
    // costs next to nothing, but it must not outlive this driver.
    Engine engine() { return Engine{s_, box_}; }
    // The fixed pause after a successful read, load or lock.
    I2 settled(I2 rc);
    void rebuildViews(bool keepFaults);
    void markPages(I2 state);
    bool eitherPageTorn();
    I2 mayLoad(const vt::boxes::EarGuard& guard) const;

    DriverState s_;
    BoxPort& box_;
};

// The library's one driver, over the built-in box layer.
Kestal6Driver& driver();

}  // namespace kestal6
