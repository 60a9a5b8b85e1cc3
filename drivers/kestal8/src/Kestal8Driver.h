#pragma once
// The Kestal8 driver: the box layer, both ears' state, and the contract of every export.
#include <cstdint>
#include <span>
#include <vector>

#include "Kestal8State.h"
#include "drivers/common/BoxLayer.h"

namespace kestal8 {

using vt::boxes::errorCode;

// Only a caller that knows this value in the test word may change the factory words.
constexpr I2 kFactoryWriteGuard = 0x4B38;
constexpr std::size_t kExtensionPathChars = 263;

class Kestal8Driver {
public:
    Kestal8Driver();

    // Exports.
    errorCode Set_extension(const char* path);
    errorCode InitializeDriver();
    errorCode Close();
    errorCode Connected();
    errorCode isConnectedStealth();
    errorCode Read(I2 page);
    errorCode Load(I2 page);
    errorCode Lock();
    errorCode Audio_on(I2 program);
    errorCode Detect(Generic_Detect_data& out);
    errorCode Mute();
    errorCode Get_params(I2 version, Kestal8_Params& out);
    errorCode Set_params(I2 version, const Kestal8_Params& in);
    errorCode Get_config(I2 version, Kestal8_Config& out);
    errorCode Set_config(I2 version, const Kestal8_Config& in);
    errorCode Get_Voice_Prompt_Language(I2& out);
    errorCode Set_RL_channel(I2 channel);
    errorCode Get_RL_channel(I2& out);
    errorCode Set_interface_type(I2 type);
    errorCode Get_interface_type(I2& out);
    errorCode Get_last_interface_error();
    errorCode Get_active_program(I2& out);
    errorCode Set_active_program(I2 program);
    errorCode SetProgram(I2 program);
    errorCode Get_FR_array(I2 input_level, Kestal8_Response& out);
    errorCode Set_mic_response(const Kestal8_Response& in);
    errorCode Set_rec_response(const Kestal8_Response& in);
    errorCode SetRec_Saturation(float level);
    errorCode SetToTest(I2 datversion, I2 manId);
    errorCode AutoFit(I2 datversion, I2 manId, const Kestal8_Target& target);
    errorCode AutoFit2(I2 earmold, const Kestal8_Target2& target);
    errorCode Set_platform_id(I2 id);
    errorCode TestPrompt(I2 numBeeps, I2 prompt1, I2 prompt2);
    errorCode GetEEPROMData();
    errorCode SetValidationMode(I2 mode);
    errorCode PlayTone(I2 freq, I2 level, I2 duration);
    errorCode SetActive_VCPos(I2 position);
    errorCode Get_DataLog(I2 version, Kestal8_DataLog& out);
    errorCode Reset_DataLog(I2 version);

    // Engine (Kestal8Engine.cpp).
    errorCode run_command(I2 command, I2 item, I2 platform);
    errorCode run_detect_command(I2 platform);
    errorCode read_aid_data(I2 page);
    errorCode read_foreign_detect(I2 platform_id);
    // Data log and the single-frame senders (Kestal8DataLog.cpp).
    errorCode read_data_log();
    errorCode send_single_frame(I2 command, I2 a, I2 b, I2 c);

    EarState& cur() { return state_.ear(boxes_.RL_channel()); }
    DriverState& state() { return state_; }
    vt::boxes::BoxLayer& boxes() { return boxes_; }

private:
    using Frame = std::vector<std::uint8_t>;
    // One frame through the selected box; the answer arrives in `answer`.
    errorCode exchange(I2 command, int nbits, const Frame& request, Frame& answer);
    bool is_simulation() const { return boxes_.m_interface_type == vt::boxes::typeSimulation; }
    void pause_after_transfer();

    vt::boxes::BoxLayer boxes_;
    DriverState state_;
};

// The one driver of the library.
Kestal8Driver& driver();

}  // namespace kestal8
