/*
 * Fixes the memory layout of the records that callers and the driver exchange: detect data,
 * program parameters, configuration, manufacturer data, fitting targets and response curves. Both
 * sides read these as raw bytes, so field order, width and padding are part of the contract. The
 * static_asserts after each record stop the build if a size or a checked offset moves. They do not
 * check byte order, which comes from the host.
 */
#pragma once
// Records of the Kestal4 driver's export boundary, little-endian in the type library's layouts.
// The 60-byte detect record sits in the kestal4 namespace: Kestal6's header has a 64-byte one
// under the same name.
#include <cstddef>
#include <cstdint>

namespace kestal4 {

using I2 = std::int16_t;
using I4 = std::int32_t;
using I2x5 = std::int16_t[5];  // one value per program 0 to 4

// Type-library constants.
constexpr I2 nbrprog1Program = 0;
// These constants hold the program count minus one, the form Kestal4_Config::number_of_programs
// uses: two programs are 1, five are 4.
constexpr I2 nbrprog2Program = 1;
constexpr I2 nbrprog3Program = 2;
constexpr I2 nbrprog4Program = 3;
constexpr I2 nbrprog5Program = 4;
// Counts the fields of Kestal4_Params, not its values: 27 fields of five 2-byte values make its
// 270 bytes.
constexpr int numberOfProgParams = 27;
// Matches the 34 two-byte fields of Kestal4_Config, 68 bytes in all.
constexpr int numberOfCofigParams = 34;
// Sizes the tail of Kestal4_MDA: 94 * 4 = 376 bytes after the first 20 make 396.
constexpr int numberOfManfReserveWords = 94;
constexpr int Kestal4ResponsePoints = 65;

// Pages of Read, Load and Lock.
enum dataPass : I2 {
    // Negative values are valid here, so the type must stay signed when a page number is passed
    // on.
    loadProgramConfigUpdates = -2,
    passAll = -1,
    passParamsAndConfig = 0,
    passMDA = 1,
};

// The numbers are part of the interface and have gaps, for example from 7 to 9 and from 14 to 90.
// Give a new command an explicit value and never renumber the existing ones.
enum veskCommand : I2 {
    cmdREAD = 0,
    cmdLOAD = 1,
    cmdLOCK = 2,
    cmdAUDIO_ON = 3,
    cmdDETECT = 4,
    cmdReadMDA = 5,
    cmdLoadMDA = 6,
    cmdLockMDA = 7,
    cmdTestTone = 9,
    cmdGetEEPROMData = 10,
    cmdSetActiveVCPostion = 14,
    cmdGetStatus = 90,
    cmdResetStatus = 91,
    cmdConnected = 92,
    cmdMute = 93,
    cmdDetectOld = 102,
};

struct Generic_Detect_data {
    // Ten 2-byte fields take exactly 20 bytes, so the 4-byte fields that follow are aligned
    // without padding: 20 + 10 * 4 = 60.
    I2 Platform_ID;
    I2 AlgVer_Major;
    I2 AlgVer_Minor;
    I2 LayoutVersion;
    I2 MANF_ID;
    I2 ModelID;
    I2 reserved1, reserved2, reserved3, reserved4;
    I4 MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    I4 MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
};
// The alignment is checked as well as the size, because a packed build could keep 60 bytes and
// still place the record differently inside another one.
static_assert(sizeof(Generic_Detect_data) == 60 && alignof(Generic_Detect_data) == 4);
static_assert(offsetof(Generic_Detect_data, AlgVer_Major) == 2);
static_assert(offsetof(Generic_Detect_data, AlgVer_Minor) == 4);
static_assert(offsetof(Generic_Detect_data, LayoutVersion) == 6);
static_assert(offsetof(Generic_Detect_data, MANF_ID) == 8);
static_assert(offsetof(Generic_Detect_data, ModelID) == 10);
static_assert(offsetof(Generic_Detect_data, reserved1) == 12);
static_assert(offsetof(Generic_Detect_data, reserved2) == 14);
static_assert(offsetof(Generic_Detect_data, reserved3) == 16);
static_assert(offsetof(Generic_Detect_data, reserved4) == 18);
static_assert(offsetof(Generic_Detect_data, MANF_reserve_1) == 20);
static_assert(offsetof(Generic_Detect_data, MANF_reserve_10) == 56);

}  // namespace kestal4

struct Kestal4_Params {
    // Values are grouped by parameter first and by program second, so one program's settings are
    // spread over the whole record. Program p of the field with index k lies at byte 10 * k + 2 *
    // p: C1_ratio has index 12, so its value for program 3 is at 126. I2x5 is an array type, so a
    // single field cannot be assigned as a whole, though the complete struct can.
    kestal4::I2x5 BEQ1_gain, BEQ2_gain, BEQ3_gain, BEQ4_gain, BEQ5_gain, BEQ6_gain;
    kestal4::I2x5 BEQ7_gain, BEQ8_gain, BEQ9_gain, BEQ10_gain, BEQ11_gain, BEQ12_gain;
    kestal4::I2x5 C1_ratio, C2_ratio, C3_ratio, C4_ratio;
    kestal4::I2x5 Expansion_Enable;
    kestal4::I2x5 FBC_Enable;
    kestal4::I2x5 High_Cut;
    kestal4::I2x5 input_mux;
    kestal4::I2x5 Low_Cut;
    kestal4::I2x5 matrix_gain;
    kestal4::I2x5 MPO_level;
    kestal4::I2x5 Noise_Reduction;
    kestal4::I2x5 preamp_gain0;
    kestal4::I2x5 preamp_gain1;
    kestal4::I2x5 threshold;
};
// Every field is 10 bytes long, so offsets rise in tens up to threshold, the 27th field, at 260.
// Inserting or swapping a field trips these checks.
static_assert(sizeof(Kestal4_Params) == 270 && alignof(Kestal4_Params) == 2);
static_assert(offsetof(Kestal4_Params, BEQ2_gain) == 10);
static_assert(offsetof(Kestal4_Params, BEQ12_gain) == 110);
static_assert(offsetof(Kestal4_Params, C1_ratio) == 120);
static_assert(offsetof(Kestal4_Params, C2_ratio) == 130);
static_assert(offsetof(Kestal4_Params, C3_ratio) == 140);
static_assert(offsetof(Kestal4_Params, C4_ratio) == 150);
static_assert(offsetof(Kestal4_Params, Expansion_Enable) == 160);
static_assert(offsetof(Kestal4_Params, FBC_Enable) == 170);
static_assert(offsetof(Kestal4_Params, High_Cut) == 180);
static_assert(offsetof(Kestal4_Params, input_mux) == 190);
static_assert(offsetof(Kestal4_Params, Low_Cut) == 200);
static_assert(offsetof(Kestal4_Params, matrix_gain) == 210);
static_assert(offsetof(Kestal4_Params, MPO_level) == 220);
static_assert(offsetof(Kestal4_Params, Noise_Reduction) == 230);
static_assert(offsetof(Kestal4_Params, preamp_gain0) == 240);
static_assert(offsetof(Kestal4_Params, preamp_gain1) == 250);
static_assert(offsetof(Kestal4_Params, threshold) == 260);

struct Kestal4_Config {
    // All fields are 2 bytes wide, so there is no padding and the field with index k lies at byte
    // 2 * k: number_of_programs has index 10 and sits at 20. These values hold for the instrument
    // as a whole, unlike the per-program arrays of Kestal4_Params.
    kestal4::I2 ATC;
    kestal4::I2 Auto_Save;
    kestal4::I2 Cal_Input;
    kestal4::I2 Dir_Spacing;
    kestal4::I2 Low_Batt_Warning;
    kestal4::I2 MAP_HC;
    kestal4::I2 MAP_LC;
    kestal4::I2 MAP_MPO;
    kestal4::I2 MAP_TK;
    kestal4::I2 Mic_Cal;
    kestal4::I2 number_of_programs;  // program count minus one
    kestal4::I2 Power_On_Level;
    kestal4::I2 Power_On_Delay;
    kestal4::I2 Program_StartUp;
    kestal4::I2 Out_Mode;
    kestal4::I2 Switch_Mode;
    kestal4::I2 Switch_Tone;
    kestal4::I2 T1_DIR;
    kestal4::I2 T2_DIR;
    kestal4::I2 test;  // factory-write guard of Set_config
    kestal4::I2 Tone_Frequency;
    kestal4::I2 Tone_Level;
    kestal4::I2 Time_Constants;
    kestal4::I2 VC_AnalogRange;
    kestal4::I2 VC_Beep_Enable;
    kestal4::I2 VC_DigitalNumSteps;
    kestal4::I2 VC_DigitalStepSize;
    kestal4::I2 VC_Enable;
    kestal4::I2 VC_Mode;
    kestal4::I2 VC_Startup;
    kestal4::I2 Active_PGM;
    kestal4::I2 T1_POS;
    kestal4::I2 T2_POS;
    kestal4::I2 VC_Pos;
};
// Since the fields share one type, swapping two would still compile and keep the size at 68; only
// the offset checks notice it.
static_assert(sizeof(Kestal4_Config) == 68 && alignof(Kestal4_Config) == 2);
static_assert(offsetof(Kestal4_Config, Auto_Save) == 2);
static_assert(offsetof(Kestal4_Config, Cal_Input) == 4);
static_assert(offsetof(Kestal4_Config, Dir_Spacing) == 6);
static_assert(offsetof(Kestal4_Config, Low_Batt_Warning) == 8);
static_assert(offsetof(Kestal4_Config, MAP_HC) == 10);
static_assert(offsetof(Kestal4_Config, MAP_LC) == 12);
static_assert(offsetof(Kestal4_Config, MAP_MPO) == 14);
static_assert(offsetof(Kestal4_Config, MAP_TK) == 16);
static_assert(offsetof(Kestal4_Config, Mic_Cal) == 18);
static_assert(offsetof(Kestal4_Config, number_of_programs) == 20);
static_assert(offsetof(Kestal4_Config, Power_On_Level) == 22);
static_assert(offsetof(Kestal4_Config, Power_On_Delay) == 24);
static_assert(offsetof(Kestal4_Config, Program_StartUp) == 26);
static_assert(offsetof(Kestal4_Config, Out_Mode) == 28);
static_assert(offsetof(Kestal4_Config, Switch_Mode) == 30);
static_assert(offsetof(Kestal4_Config, Switch_Tone) == 32);
static_assert(offsetof(Kestal4_Config, T1_DIR) == 34);
static_assert(offsetof(Kestal4_Config, T2_DIR) == 36);
static_assert(offsetof(Kestal4_Config, test) == 38);
static_assert(offsetof(Kestal4_Config, Tone_Frequency) == 40);
static_assert(offsetof(Kestal4_Config, Tone_Level) == 42);
static_assert(offsetof(Kestal4_Config, Time_Constants) == 44);
static_assert(offsetof(Kestal4_Config, VC_AnalogRange) == 46);
static_assert(offsetof(Kestal4_Config, VC_Beep_Enable) == 48);
static_assert(offsetof(Kestal4_Config, VC_DigitalNumSteps) == 50);
static_assert(offsetof(Kestal4_Config, VC_DigitalStepSize) == 52);
static_assert(offsetof(Kestal4_Config, VC_Enable) == 54);
static_assert(offsetof(Kestal4_Config, VC_Mode) == 56);
static_assert(offsetof(Kestal4_Config, VC_Startup) == 58);
static_assert(offsetof(Kestal4_Config, Active_PGM) == 60);
static_assert(offsetof(Kestal4_Config, T1_POS) == 62);
static_assert(offsetof(Kestal4_Config, T2_POS) == 64);
static_assert(offsetof(Kestal4_Config, VC_Pos) == 66);

// Manufacturer data area.
struct Kestal4_MDA {
    // The identity fields come in another order than in Generic_Detect_data, where Platform_ID is
    // first, so copy them one by one and not as a block.
    kestal4::I2 AlgVer_Major;
    kestal4::I2 AlgVer_Minor;
    kestal4::I2 LayoutVersion;
    kestal4::I2 ManufacturerID;
    kestal4::I2 Platform_ID;
    // The five fields before it end at byte 10, and a 4-byte value has to start at 12. The two gap
    // bytes carry no data and may differ between equal records, so compare fields, not raw memory.
    // ModelID is 2 bytes wide in Generic_Detect_data, so a value above 32767 does not fit there.
    kestal4::I4 ModelID;  // after a 2-byte gap
    kestal4::I4 PassCode;
    // Starts at byte 20; entry i lies at 20 + 4 * i, the last one, 93, at 392.
    kestal4::I4 MANF_reserve[kestal4::numberOfManfReserveWords];
};
static_assert(sizeof(Kestal4_MDA) == 396 && alignof(Kestal4_MDA) == 4);
static_assert(offsetof(Kestal4_MDA, AlgVer_Minor) == 2);
static_assert(offsetof(Kestal4_MDA, LayoutVersion) == 4);
static_assert(offsetof(Kestal4_MDA, ManufacturerID) == 6);
static_assert(offsetof(Kestal4_MDA, Platform_ID) == 8);
static_assert(offsetof(Kestal4_MDA, ModelID) == 12);
static_assert(offsetof(Kestal4_MDA, PassCode) == 16);
static_assert(offsetof(Kestal4_MDA, MANF_reserve) == 20);

struct Kestal4_Target {
    // The two gain arrays run in parallel: the same index in both belongs to the same point, and
    // the difference between them shows how much gain falls as the input rises by 30 dB.
    float sng50[11];  // gain wanted for a 50 dB input
    float sng80[11];  // gain wanted for an 80 dB input
    float CR[4];
    // The 26 floats before it fill 104 bytes, so the 2-byte fields start there.
    kestal4::I2 TK;
    kestal4::I2 MPO;
    kestal4::I2 ResGain;
    kestal4::I2 useCR;
    kestal4::I2 isNL2;
};
// The fields end at byte 114; two bytes of tail padding bring the size to 116, a multiple of the
// 4-byte alignment, so that records in an array stay aligned.
static_assert(sizeof(Kestal4_Target) == 116 && alignof(Kestal4_Target) == 4);
static_assert(offsetof(Kestal4_Target, sng80) == 44);
static_assert(offsetof(Kestal4_Target, CR) == 88);
static_assert(offsetof(Kestal4_Target, TK) == 104);
static_assert(offsetof(Kestal4_Target, MPO) == 106);
static_assert(offsetof(Kestal4_Target, ResGain) == 108);
static_assert(offsetof(Kestal4_Target, useCR) == 110);
static_assert(offsetof(Kestal4_Target, isNL2) == 112);

struct Kestal4_Response {
    // Holds 65 floats, 260 bytes, the same number of points as the default curves of the response
    // model.
    float element[kestal4::Kestal4ResponsePoints];
};
static_assert(sizeof(Kestal4_Response) == 260);

// Described by the type library only; no export takes it.
struct TC_Table {
    kestal4::I2 element[20];
};
static_assert(sizeof(TC_Table) == 40);
