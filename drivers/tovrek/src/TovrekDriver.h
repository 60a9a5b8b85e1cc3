#pragma once
// The Tovrek driver behind its exports: one instance per library, working on the current ear.
#include <cstdint>
#include <vector>

#include "TovrekCodec.h"
#include "TovrekState.h"
#include "drivers/common/BoxLayer.h"

namespace tovrek {

class TovrekDriver {
public:
    TovrekDriver();

    DriverState& state() { return s_; }
    EarState& ear() { return s_.cur(boxes_.RL_channel()); }
    vt::boxes::BoxLayer& boxes() { return boxes_; }

    I2 Tovrek_Initialize();
    I2 Tovrek_Close();
    I2 Tovrek_Connected();
    I2 Tovrek_Read(I2 page);
    I2 Tovrek_Load(I2 page);
    I2 Tovrek_Lock();
    I2 Tovrek_Audio_on();
    I2 Tovrek_Mute();
    I2 Tovrek_Detect(Tovrek_Detect_data& out);
    I2 Tovrek_Get_last_interface_error();
    I2 Tovrek_Get_params(I2 version, Tovrek_Params& out);
    I2 Tovrek_Set_params(I2 version, const Tovrek_Params& in);
    I2 Tovrek_Get_config(I2 version, Tovrek_Config& out);
    I2 Tovrek_Set_config(I2 version, const Tovrek_Config& in);
    I2 Tovrek_Get_active_program(I2& program);
    I2 Tovrek_Set_active_program(I2 program);
    I2 Tovrek_SetProgram(I2 program);
    I2 Tovrek_Get_RL_channel(I2& channel);
    I2 Tovrek_Set_RL_channel(I2 channel);
    I2 Tovrek_Get_interface_type(I2& type);
    I2 Tovrek_Set_interface_type(I2 type);
    I2 Tovrek_Set_platform_id(I2 id);
    I2 Tovrek_Set_mic_response(const Tovrek_Response& in);
    I2 Tovrek_Set_mic_response_Int(const Tovrek_Response_Int& in);
    I2 Tovrek_Set_rec_response(const Tovrek_Response& in);
    I2 Tovrek_Set_rec_response_Int(const Tovrek_Response_Int& in);
    I2 Tovrek_Get_FR_array(I2 level, Tovrek_Response& out);
    I2 Tovrek_Get_IntFR_array(I2 level, Tovrek_Response_Int& out);
    I2 Tovrek_SetToTest(I2 datVersion, I2 manId);
    I2 Tovrek_AutoFit(I2 datVersion, I2 manId, const Tovrek_Target& target);
    I2 Tovrek_TestTone(I2 numBeeps);
    I2 Tovrek_GetEEPROMData();
    I2 Tovrek_SetValidationMode(I2 mode);
    I2 Tovrek_LoadVCTable(const Tovrek_VC_Array& table);
    I2 Tovrek_PlayTone(I2 freq, I2 level, I2 duration);
    I2 Tovrek_SetVC_Start(I2 start);
    I2 Tovrek_GetVC_Start(I2& start);

    // The engine (TovrekEngine.cpp). run_command answers an errorCode, or for cmdConnected a
    // reply code, for cmdGetVCStart the position 100..131.
    I2 run_command(int command, int item);
    I2 read_aid_data();
    I2 run_detect_command();
    I2 read_foreign_detect(I2 platformId);
    I2 send_vc_table(const Tovrek_VC_Array& table);
    I2 send_tone(I2 freq, I2 level, I2 duration);

private:
    bool simulation() const;
    // One frame out and its answer into bit_frame: the box's code (1 under simulation).
    I2 box_exchange(int command);
    I2 exchange_rows(int command, const std::vector<int>& rows, int item);
    void store_page_snapshot(const std::vector<int>& rows);
    // The rows a loadUpdates sends: those changed since written, and those a failed load tore.
    std::vector<int> update_rows();
    void markAll(I2 aidState);
    // The current ear's response at `level`; false, the last response kept, when the model
    // gives no finite curve for it.
    bool respond(I2 level);

    DriverState s_;
    vt::boxes::BoxLayer boxes_{vt::boxes::tovrek_profile};
};

// The library's one driver.
TovrekDriver& driver();

}  // namespace tovrek
