/*
 * Fixes the byte layouts that the Kestal6 driver shares with its callers. Program settings exist
 * in three views, and the range checks work in place on the classic and high/low ones and on the
 * configuration. A setting that differs by program is a five-entry array, so a member pointer plus
 * a program index reaches it. The static_asserts pin sizes and offsets at build time: adding,
 * moving or retyping a member breaks the match with callers that declare the same layout.
 */
#pragma once
// Records of the Kestal6 driver's export boundary: packed little-endian layouts in the
// instrument's field order. The facade keeps its blocks in these layouts.
#include <cstddef>
#include <cstdint>

namespace kestal6 {

using I2 = std::int16_t;
using I2x5 = std::int16_t[5];  // one value per program 0 to 4
using R4x5 = float[5];

// Type-library constants.
constexpr I2 nbrprog1Program = 0;
constexpr I2 nbrprog2Program = 1;
constexpr I2 nbrprog3Program = 2;
constexpr I2 nbrprog4Program = 3;
constexpr I2 nbrprog5Program = 4;
// These counts are struct members, not bytes: a five-entry array counts as one. Kestal6_Params has
// 59 arrays plus ActiveProgram and VcPosition, which makes 61; the classic view has 53 + 2 = 55
// and the high/low view 71 + 2 = 73.
constexpr int numberOfProgParams = 61;
constexpr int numberOfClassicParams = 55;
constexpr int numberOfHighLowParams = 73;
constexpr int numberOfCofigParams = 20;
constexpr int numberOfManfReserveWords = 94;
// A response is 65 floats, 260 bytes. Kestal6_Response is an array type, so a function parameter
// of that type becomes a plain pointer and carries no length.
constexpr int Kestal6ResponsePoints = 65;

// Pages of Read, Load and Lock (dataPass).
enum dataPass : I2 {
    loadProgramUpdates = -2,
    passAll = -1,
    passParamsAndConfig = 0,
    passMDA = 1,
    passParams = 2,
    passConfig = 3,
};

}  // namespace kestal6

// Classic view: channel gain folded into the bands, ratios as table codes.
struct Kestal6_ParamsClassic {
    kestal6::I2 ActiveProgram;
    kestal6::I2x5 BEQ1_gain, BEQ2_gain, BEQ3_gain, BEQ4_gain, BEQ5_gain, BEQ6_gain;
    kestal6::I2x5 BEQ7_gain, BEQ8_gain, BEQ9_gain, BEQ10_gain, BEQ11_gain, BEQ12_gain;
    kestal6::I2x5 C1_ExpTK, C2_ExpTK, C3_ExpTK, C4_ExpTK, C5_ExpTK, C6_ExpTK;
    kestal6::I2x5 C1_MPO, C2_MPO, C3_MPO, C4_MPO, C5_MPO, C6_MPO;
    // Ratios are integer codes here, held to 0 to 15 by check_classic_params. With no float in the
    // record its alignment stays 2 and no padding arises: 2 + 53 * 10 + 2 = 534 bytes.
    kestal6::I2x5 C1_Ratio, C2_Ratio, C3_Ratio, C4_Ratio, C5_Ratio, C6_Ratio;
    kestal6::I2x5 C1_TK, C2_TK, C3_TK, C4_TK, C5_TK, C6_TK;
    kestal6::I2x5 Exp_Attack, Exp_Ratio, Exp_Release, FBC_Enable, input_mux, matrix_gain;
    kestal6::I2x5 MPO_Attack, MPO_Release, Noise_Reduction, preamp_gain0, preamp_gain1;
    kestal6::I2x5 TimeConstants1, TimeConstants2, TimeConstants3, TimeConstants4, TimeConstants5,
        TimeConstants6;
    kestal6::I2 VcPosition;
};
static_assert(sizeof(Kestal6_ParamsClassic) == 534 && alignof(Kestal6_ParamsClassic) == 2);
static_assert(offsetof(Kestal6_ParamsClassic, BEQ1_gain) == 2);
static_assert(offsetof(Kestal6_ParamsClassic, BEQ12_gain) == 112);
static_assert(offsetof(Kestal6_ParamsClassic, C1_ExpTK) == 122);
static_assert(offsetof(Kestal6_ParamsClassic, C1_MPO) == 182);
static_assert(offsetof(Kestal6_ParamsClassic, C1_Ratio) == 242);
static_assert(offsetof(Kestal6_ParamsClassic, C1_TK) == 302);
static_assert(offsetof(Kestal6_ParamsClassic, Exp_Attack) == 362);
static_assert(offsetof(Kestal6_ParamsClassic, matrix_gain) == 412);
static_assert(offsetof(Kestal6_ParamsClassic, preamp_gain1) == 462);
static_assert(offsetof(Kestal6_ParamsClassic, TimeConstants1) == 472);
static_assert(offsetof(Kestal6_ParamsClassic, TimeConstants6) == 522);
static_assert(offsetof(Kestal6_ParamsClassic, VcPosition) == 532);

// High/low-gain view: each channel as its gain for soft and for loud sounds.
struct Kestal6_ParamsHighLowGain {
    kestal6::I2 ActiveProgram;
    kestal6::I2x5 BEQ1_gain, BEQ2_gain, BEQ3_gain, BEQ4_gain, BEQ5_gain, BEQ6_gain;
    kestal6::I2x5 BEQ7_gain, BEQ8_gain, BEQ9_gain, BEQ10_gain, BEQ11_gain, BEQ12_gain;
    kestal6::I2x5 C1_ExpTK, C2_ExpTK, C3_ExpTK, C4_ExpTK, C5_ExpTK, C6_ExpTK;
    kestal6::I2x5 C1_HighGain, C2_HighGain, C3_HighGain, C4_HighGain, C5_HighGain, C6_HighGain;
    // Filled by check_highlow_params with the lowest high gain it allows for the current low gain
    // and threshold; a value the caller puts here is overwritten.
    kestal6::I2x5 C1_HighGainMin, C2_HighGainMin, C3_HighGainMin, C4_HighGainMin, C5_HighGainMin,
        C6_HighGainMin;
    // Floats need 4-byte alignment. The I2 fields before them end at byte 302, so two padding
    // bytes push C1_Ratio to 304; packing the struct would shift everything from here on.
    kestal6::R4x5 C1_Ratio, C2_Ratio, C3_Ratio, C4_Ratio, C5_Ratio, C6_Ratio;
    kestal6::I2x5 C1_LowGain, C2_LowGain, C3_LowGain, C4_LowGain, C5_LowGain, C6_LowGain;
    kestal6::I2x5 C1_MPO, C2_MPO, C3_MPO, C4_MPO, C5_MPO, C6_MPO;
    kestal6::I2x5 C1_TK, C2_TK, C3_TK, C4_TK, C5_TK, C6_TK;
    kestal6::I2x5 Exp_Attack, Exp_Ratio, Exp_Release, FBC_Enable, input_mux, matrix_gain;
    kestal6::I2x5 MPO_Attack, MPO_Release, Noise_Reduction, preamp_gain0, preamp_gain1;
    kestal6::I2x5 TimeConstants1, TimeConstants2, TimeConstants3, TimeConstants4, TimeConstants5,
        TimeConstants6;
    kestal6::I2 VcPosition;
};
static_assert(sizeof(Kestal6_ParamsHighLowGain) == 776 && alignof(Kestal6_ParamsHighLowGain) == 4);
static_assert(offsetof(Kestal6_ParamsHighLowGain, C1_ExpTK) == 122);
static_assert(offsetof(Kestal6_ParamsHighLowGain, C1_HighGain) == 182);
static_assert(offsetof(Kestal6_ParamsHighLowGain, C1_HighGainMin) == 242);
static_assert(offsetof(Kestal6_ParamsHighLowGain, C1_Ratio) == 304);
static_assert(offsetof(Kestal6_ParamsHighLowGain, C1_LowGain) == 424);
static_assert(offsetof(Kestal6_ParamsHighLowGain, C1_MPO) == 484);
static_assert(offsetof(Kestal6_ParamsHighLowGain, C1_TK) == 544);
static_assert(offsetof(Kestal6_ParamsHighLowGain, Exp_Attack) == 604);
static_assert(offsetof(Kestal6_ParamsHighLowGain, preamp_gain1) == 704);
static_assert(offsetof(Kestal6_ParamsHighLowGain, TimeConstants1) == 714);
static_assert(offsetof(Kestal6_ParamsHighLowGain, VcPosition) == 774);

// Native view, held per ear; gains as attenuation codes (2 dB each), real ratios.
struct Kestal6_Params {
    kestal6::I2 ActiveProgram;
    kestal6::I2x5 BEQ1_gain, BEQ2_gain, BEQ3_gain, BEQ4_gain, BEQ5_gain, BEQ6_gain;
    kestal6::I2x5 BEQ7_gain, BEQ8_gain, BEQ9_gain, BEQ10_gain, BEQ11_gain, BEQ12_gain;
    kestal6::I2x5 C1_ExpTK, C2_ExpTK, C3_ExpTK, C4_ExpTK, C5_ExpTK, C6_ExpTK;
    kestal6::I2x5 C1_Gain, C2_Gain, C3_Gain, C4_Gain, C5_Gain, C6_Gain;
    kestal6::I2x5 C1_MPO, C2_MPO, C3_MPO, C4_MPO, C5_MPO, C6_MPO;
    // Channels 4 to 6 come before 1 to 3, so C1_Ratio lies at 364, 60 bytes after C4_Ratio. Reach
    // a ratio by its name or through a field table: stepping on from C1_Ratio by channel number
    // runs into C1_TK after channel 3.
    kestal6::R4x5 C4_Ratio, C5_Ratio, C6_Ratio, C1_Ratio, C2_Ratio, C3_Ratio;
    kestal6::I2x5 C1_TK, C2_TK, C3_TK, C4_TK, C5_TK, C6_TK;
    kestal6::I2x5 Exp_Attack, Exp_Ratio, Exp_Release, FBC_Enable, input_mux, matrix_gain;
    kestal6::I2x5 MPO_Attack, MPO_Release, Noise_Reduction, preamp_gain0, preamp_gain1;
    kestal6::I2x5 TimeConstants1, TimeConstants2, TimeConstants3, TimeConstants4, TimeConstants5,
        TimeConstants6;
    kestal6::I2 VcPosition;
};
static_assert(sizeof(Kestal6_Params) == 656 && alignof(Kestal6_Params) == 4);
static_assert(offsetof(Kestal6_Params, C1_Gain) == 182);
static_assert(offsetof(Kestal6_Params, C1_MPO) == 242);
static_assert(offsetof(Kestal6_Params, C4_Ratio) == 304);
static_assert(offsetof(Kestal6_Params, C1_Ratio) == 364);
static_assert(offsetof(Kestal6_Params, C1_TK) == 424);
static_assert(offsetof(Kestal6_Params, Exp_Attack) == 484);
static_assert(offsetof(Kestal6_Params, TimeConstants1) == 594);
static_assert(offsetof(Kestal6_Params, VcPosition) == 654);

struct Kestal6_Config {
    kestal6::I2 Auto_Telecoil_Enable;
    kestal6::I2 Cal_Input;
    kestal6::I2 Dir_Spacing;
    kestal6::I2 Low_Battery_Warning;
    kestal6::I2 Mic_Cal;
    // check_config allows 0 to 3, so at most four programs, one fewer than the per-program arrays
    // have room for.
    kestal6::I2 number_of_programs;  // program count minus one
    kestal6::I2 Output_Mode;
    kestal6::I2 Power_On_Delay;
    kestal6::I2 Power_On_Level;
    kestal6::I2 Program_Beep_Enable;
    kestal6::I2 Program_StartUp;
    kestal6::I2 Switch_Mode;
    kestal6::I2 Tone_Frequency;
    kestal6::I2 Tone_Level;
    kestal6::I2 VC_AnalogRange;
    kestal6::I2 VC_Enable;
    kestal6::I2 VC_Mode;
    kestal6::I2 VC_DigitalNumSteps;
    // The highest start position depends on two other fields: 31 when VC_Mode is 0, otherwise
    // (VC_DigitalNumSteps + 1) * 5, for example 20 when VC_DigitalNumSteps is 3. Changing either
    // field can make a stored start position too high.
    kestal6::I2 VC_StartUp;
    kestal6::I2 VC_DigitalStepSize;
};
static_assert(sizeof(Kestal6_Config) == 40);
static_assert(offsetof(Kestal6_Config, number_of_programs) == 10);
static_assert(offsetof(Kestal6_Config, VC_Enable) == 30);
static_assert(offsetof(Kestal6_Config, VC_DigitalStepSize) == 38);

// Kestal6_Config comes first, so its offsets are the same in both records and the inner part can
// go to check_config by itself. That check does not reach Auto_Save_Enable.
struct Kestal6_Config2 {
    Kestal6_Config Config;
    kestal6::I2 Auto_Save_Enable;
};
static_assert(sizeof(Kestal6_Config2) == 42);
static_assert(offsetof(Kestal6_Config2, Auto_Save_Enable) == 40);

// Manufacturer data area.
struct Kestal6_MDA {
    kestal6::I2 AlgVer_Major;
    kestal6::I2 AlgVer_Minor;
    kestal6::I2 LayoutVersion;
    kestal6::I2 ManufacturerID;
    kestal6::I2 ModelID;
    kestal6::I2 PassCode;
    kestal6::I2 Platform_ID;
    // The seven named words and these 94 make 101 words, 202 bytes.
    kestal6::I2 MANF_reserve[kestal6::numberOfManfReserveWords];
};
static_assert(sizeof(Kestal6_MDA) == 202 && alignof(Kestal6_MDA) == 2);
static_assert(offsetof(Kestal6_MDA, PassCode) == 10);
static_assert(offsetof(Kestal6_MDA, MANF_reserve) == 14);

// Holds several of the values of Kestal6_MDA in another order: Platform_ID leads here and is
// seventh there. Copy between the two field by field, not as a block.
struct Generic_Detect_data {
    kestal6::I2 Platform_ID;
    kestal6::I2 AlgVer_Major;
    kestal6::I2 AlgVer_Minor;
    kestal6::I2 LayoutVersion;
    kestal6::I2 MANF_ID;
    // The five I2 values above end at byte 10; two padding bytes follow so that these 32-bit
    // values start at 12.
    std::int32_t MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    std::int32_t MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
    kestal6::I2 ModelID;
    kestal6::I2 reserved1, reserved2, reserved3, reserved4;
};
// reserved4 ends at byte 62 and the alignment of 4 rounds the size up to 64, so the last two bytes
// belong to no field.
static_assert(sizeof(Generic_Detect_data) == 64 && alignof(Generic_Detect_data) == 4);
static_assert(offsetof(Generic_Detect_data, MANF_ID) == 8);
static_assert(offsetof(Generic_Detect_data, MANF_reserve_1) == 12);
static_assert(offsetof(Generic_Detect_data, MANF_reserve_10) == 48);
static_assert(offsetof(Generic_Detect_data, ModelID) == 52);
static_assert(offsetof(Generic_Detect_data, reserved4) == 60);

struct Kestal6_Target {
    float sng50[11];  // gain wanted at 50 dB input
    float sng80[11];  // gain wanted at 80 dB input
    kestal6::I2 MPO;
    kestal6::I2 ResGain;
};
static_assert(sizeof(Kestal6_Target) == 92);
static_assert(offsetof(Kestal6_Target, sng80) == 44);
static_assert(offsetof(Kestal6_Target, MPO) == 88);
static_assert(offsetof(Kestal6_Target, ResGain) == 90);

// Described by the type library only; no export takes it.
struct Kestal6_Target2 {
    float sng50[11];
    float sng80[11];
    float CR[8];
    kestal6::I2 SpeechTK;
    kestal6::I2 MPO[8];
    kestal6::I2 ResGain;
};
// The gains take 88 bytes and CR 32, which puts SpeechTK at 120; the eight MPO values run from 122
// up to 138, where ResGain completes the 140 bytes.
static_assert(sizeof(Kestal6_Target2) == 140);
static_assert(offsetof(Kestal6_Target2, SpeechTK) == 120);
static_assert(offsetof(Kestal6_Target2, ResGain) == 138);

using Kestal6_Response = float[kestal6::Kestal6ResponsePoints];
