/*
 * Fixes the memory layout of the records that the driver's exports exchange, and gives tables of
 * member pointers through which code can walk their fields in loops. A parameter field is an array
 * of one value per program, so a table entry picks the field and a program index then picks the
 * value. The codec packs the parameter and config records into page words through these pointers,
 * and after a read it lowers the decoded values to the clamp columns. The identity words of the
 * detect record can be copied into the config record. A new field therefore touches the struct,
 * its layout assertions, its table and the codec's page map together.
 */
#pragma once
// Records, enumerations and module constants of the Tovrek driver's exports: little-endian
// layouts the facade keeps its blocks in, plus the one table of every parameter's bounds.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tovrek {

using I2 = std::int16_t;
using I4 = std::int32_t;
using I2x5 = std::int16_t[5];  // one value per program 0 to 4

// The same 5 is written out in I2x5 and in the five start words of the codec's page map, so these
// have to change together.
constexpr int kPrograms = 5;
// Sizes both response records: 65 floats make 260 bytes and 65 words make 130, which their
// assertions pin.
constexpr int kResponsePoints = 65;
// Not the number that travels in a frame header; there the codec writes its chip field, 88.
constexpr I2 kPlatformId = 7;

// The codec puts this number into the first four bits of a frame, so a command has to lie in 0 to
// 15.
enum veskCommand : I2 {
    cmdREAD = 0,
    cmdLOAD = 1,
    cmdLOCK = 2,
    cmdAUDIO_ON = 3,
    cmdDetect = 4,
    cmdCal = 5,
    cmdSetVCStart = 6,
    cmdGetVCStart = 7,
    // The exception among the commands: build_command_frame answers it with an all-zero frame, so
    // the number 8 is not written into that frame.
    cmdConnected = 8,
    cmdTestTone = 9,
    cmdGetEEPROMData = 10,
    cmdLoadVCTable = 11,
    cmdSetValidationMode = 12,
    cmdDoTone = 13,
    // The largest number that four header bits can carry; 14 has no enumerator.
    cmdMute = 15,
};

// The names count from one but the values from zero, so a value can index an I2x5 directly.
constexpr I2 nbrprog1Program = 0;
constexpr I2 nbrprog2Program = 1;
constexpr I2 nbrprog3Program = 2;
constexpr I2 nbrprog4Program = 3;
constexpr I2 nbrprog5Program = 4;
constexpr I2 swmodeMomentary = 0;
constexpr I2 swmodeStatic = 1;
// Pages of Tovrek_Read and Tovrek_Load, as the I2 argument arrives (65535 and 65534).
constexpr I2 readAll = -1;
// 65534 does not fit a signed 16-bit word and wraps to 65534 - 65536 = -2. Being negative, the
// special pages cannot collide with program numbers 0 to 4.
constexpr I2 readManf = -2;
constexpr I2 loadAll = -1;
// load_rows has no case for this value and returns an empty list; find_changed_rows is the
// function that names rows by difference.
constexpr I2 loadUpdates = -2;

// The value of Tovrek_Config.test with which a manufacturer's tool overwrites the factory words.
constexpr I2 kFactoryGuard = 0x7E57;

}  // namespace tovrek

// The five values of one field lie side by side, so one program's settings are scattered through
// the record. Program p of field i is at byte 10 * i + 2 * p: matrix_gain is field 24, so its
// value for program 3 is at 240 + 6 = 246.
struct Tovrek_Params {
    tovrek::I2x5 input_mux, preamp_gain;
    tovrek::I2x5 CA_ratio, CB_ratio, CC_ratio, CD_ratio;
    tovrek::I2x5 CA_threshold, CB_threshold, CC_threshold, CD_threshold;
    tovrek::I2x5 time_const, Noise_Reduction;
    tovrek::I2x5 BEQ1_gain, BEQ2_gain, BEQ3_gain, BEQ4_gain, BEQ5_gain, BEQ6_gain;
    tovrek::I2x5 BEQ7_gain, BEQ8_gain, BEQ9_gain, BEQ10_gain, BEQ11_gain, BEQ12_gain;
    tovrek::I2x5 matrix_gain, MPO_level, FBC_Enable;
};
// 27 fields of five 2-byte words give 270 bytes with no padding. The assertions turn an inserted,
// reordered or retyped field into a compile error where it would otherwise silently shift
// everything behind it.
static_assert(sizeof(Tovrek_Params) == 270 && alignof(Tovrek_Params) == 2);
static_assert(offsetof(Tovrek_Params, input_mux) == 0);
static_assert(offsetof(Tovrek_Params, preamp_gain) == 10);
static_assert(offsetof(Tovrek_Params, CA_ratio) == 20);
static_assert(offsetof(Tovrek_Params, CB_ratio) == 30);
static_assert(offsetof(Tovrek_Params, CC_ratio) == 40);
static_assert(offsetof(Tovrek_Params, CD_ratio) == 50);
static_assert(offsetof(Tovrek_Params, CA_threshold) == 60);
static_assert(offsetof(Tovrek_Params, CB_threshold) == 70);
static_assert(offsetof(Tovrek_Params, CC_threshold) == 80);
static_assert(offsetof(Tovrek_Params, CD_threshold) == 90);
static_assert(offsetof(Tovrek_Params, time_const) == 100);
static_assert(offsetof(Tovrek_Params, Noise_Reduction) == 110);
static_assert(offsetof(Tovrek_Params, BEQ1_gain) == 120);
static_assert(offsetof(Tovrek_Params, BEQ2_gain) == 130);
static_assert(offsetof(Tovrek_Params, BEQ3_gain) == 140);
static_assert(offsetof(Tovrek_Params, BEQ4_gain) == 150);
static_assert(offsetof(Tovrek_Params, BEQ5_gain) == 160);
static_assert(offsetof(Tovrek_Params, BEQ6_gain) == 170);
static_assert(offsetof(Tovrek_Params, BEQ7_gain) == 180);
static_assert(offsetof(Tovrek_Params, BEQ8_gain) == 190);
static_assert(offsetof(Tovrek_Params, BEQ9_gain) == 200);
static_assert(offsetof(Tovrek_Params, BEQ10_gain) == 210);
static_assert(offsetof(Tovrek_Params, BEQ11_gain) == 220);
static_assert(offsetof(Tovrek_Params, BEQ12_gain) == 230);
static_assert(offsetof(Tovrek_Params, matrix_gain) == 240);
static_assert(offsetof(Tovrek_Params, MPO_level) == 250);
static_assert(offsetof(Tovrek_Params, FBC_Enable) == 260);

// Most of the 16-bit words travel in the parameter page in fields of 1 to 16 bits, and packing
// drops the bits that do not fit. The exceptions are VC_pos, which is only decoded from a read
// row, the two AlgVer words, which come from the detect record, and test, which the page map does
// not hold.
struct Tovrek_Config {
    tovrek::I2 number_of_programs, program_switch_mode, VC_MAP, VC_Range, VC_pos;
    tovrek::I2 Dir_Spacing, Mic_Cal, Cal_Input, Power_On_Delay, Power_On_Level;
    tovrek::I2 MANF_ID, OutMode, Switch_Tone, Low_Batt_Warning, Tone_Frequency, Tone_Level;
    tovrek::I2 Auto_Tcoil, AlgVer_Major, AlgVer_Minor;
    // reserved4 is an output of pack_aid_data, which overwrites it with the page checksum. These
    // words are signed, so a page word of 0xFFFF shows up here as -1.
    tovrek::I2 reserved1, reserved2, reserved3, reserved4, test;
    // The page carries just 16 bits of each of these. The wider type lets 32768 to 65535 stay
    // positive after a read.
    tovrek::I4 MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    tovrek::I4 MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
};
// The 24 leading words take 48 bytes, a multiple of 4, so the first I4 follows without padding: 48
// + 40 = 88. One more I2 in front would bring in two bytes of padding.
static_assert(sizeof(Tovrek_Config) == 88 && alignof(Tovrek_Config) == 4);
static_assert(offsetof(Tovrek_Config, number_of_programs) == 0);
static_assert(offsetof(Tovrek_Config, program_switch_mode) == 2);
static_assert(offsetof(Tovrek_Config, VC_MAP) == 4);
static_assert(offsetof(Tovrek_Config, VC_Range) == 6);
static_assert(offsetof(Tovrek_Config, VC_pos) == 8);
static_assert(offsetof(Tovrek_Config, Dir_Spacing) == 10);
static_assert(offsetof(Tovrek_Config, Mic_Cal) == 12);
static_assert(offsetof(Tovrek_Config, Cal_Input) == 14);
static_assert(offsetof(Tovrek_Config, Power_On_Delay) == 16);
static_assert(offsetof(Tovrek_Config, Power_On_Level) == 18);
static_assert(offsetof(Tovrek_Config, MANF_ID) == 20);
static_assert(offsetof(Tovrek_Config, OutMode) == 22);
static_assert(offsetof(Tovrek_Config, Switch_Tone) == 24);
static_assert(offsetof(Tovrek_Config, Low_Batt_Warning) == 26);
static_assert(offsetof(Tovrek_Config, Tone_Frequency) == 28);
static_assert(offsetof(Tovrek_Config, Tone_Level) == 30);
static_assert(offsetof(Tovrek_Config, Auto_Tcoil) == 32);
static_assert(offsetof(Tovrek_Config, AlgVer_Major) == 34);
static_assert(offsetof(Tovrek_Config, AlgVer_Minor) == 36);
static_assert(offsetof(Tovrek_Config, reserved1) == 38);
static_assert(offsetof(Tovrek_Config, reserved2) == 40);
static_assert(offsetof(Tovrek_Config, reserved3) == 42);
static_assert(offsetof(Tovrek_Config, reserved4) == 44);
static_assert(offsetof(Tovrek_Config, test) == 46);
static_assert(offsetof(Tovrek_Config, MANF_reserve_1) == 48);
static_assert(offsetof(Tovrek_Config, MANF_reserve_2) == 52);
static_assert(offsetof(Tovrek_Config, MANF_reserve_3) == 56);
static_assert(offsetof(Tovrek_Config, MANF_reserve_4) == 60);
static_assert(offsetof(Tovrek_Config, MANF_reserve_5) == 64);
static_assert(offsetof(Tovrek_Config, MANF_reserve_6) == 68);
static_assert(offsetof(Tovrek_Config, MANF_reserve_7) == 72);
static_assert(offsetof(Tovrek_Config, MANF_reserve_8) == 76);
static_assert(offsetof(Tovrek_Config, MANF_reserve_9) == 80);
static_assert(offsetof(Tovrek_Config, MANF_reserve_10) == 84);

// Filled row by row from identity pages whose layout depends on the platform that answers.
// Platform_ID has no counterpart in Tovrek_Config, so copy_detect_to_config leaves it behind.
struct Tovrek_Detect_data {
    tovrek::I2 Platform_ID, AlgVer_Major, AlgVer_Minor, MANF_ID;
    // The source of reserved4 depends on the layout: the last word of row 1 in layout A, the last
    // word of row 3 in layout B. In layout B that word is the detect checksum, which is why
    // detect_checksum does not add it.
    tovrek::I2 reserved1, reserved2, reserved3, reserved4;
    tovrek::I4 MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    tovrek::I4 MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
};
// Eight words take 16 bytes and ten I4 take 40, which makes 56 without padding.
static_assert(sizeof(Tovrek_Detect_data) == 56 && alignof(Tovrek_Detect_data) == 4);
static_assert(offsetof(Tovrek_Detect_data, Platform_ID) == 0);
static_assert(offsetof(Tovrek_Detect_data, AlgVer_Major) == 2);
static_assert(offsetof(Tovrek_Detect_data, AlgVer_Minor) == 4);
static_assert(offsetof(Tovrek_Detect_data, MANF_ID) == 6);
static_assert(offsetof(Tovrek_Detect_data, reserved1) == 8);
static_assert(offsetof(Tovrek_Detect_data, reserved2) == 10);
static_assert(offsetof(Tovrek_Detect_data, reserved3) == 12);
static_assert(offsetof(Tovrek_Detect_data, reserved4) == 14);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_1) == 16);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_2) == 20);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_3) == 24);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_4) == 28);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_5) == 32);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_6) == 36);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_7) == 40);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_8) == 44);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_9) == 48);
static_assert(offsetof(Tovrek_Detect_data, MANF_reserve_10) == 52);

// The 22 floats fill 88 bytes and the two closing words complete the last group of four, so the
// size is 92 without padding at the end.
struct Tovrek_Target {
    float sng50[11];
    float sng80[11];
    tovrek::I2 MPO;
    tovrek::I2 ResGain;
};
static_assert(sizeof(Tovrek_Target) == 92 && alignof(Tovrek_Target) == 4);
static_assert(offsetof(Tovrek_Target, sng50) == 0);
static_assert(offsetof(Tovrek_Target, sng80) == 44);
static_assert(offsetof(Tovrek_Target, MPO) == 88);
static_assert(offsetof(Tovrek_Target, ResGain) == 90);

struct Tovrek_Response {
    float element[tovrek::kResponsePoints];
};
static_assert(sizeof(Tovrek_Response) == 260 && offsetof(Tovrek_Response, element) == 0);

// Has as many points as Tovrek_Response but in 2-byte words, so the two records cannot stand in
// for each other in memory.
struct Tovrek_Response_Int {
    tovrek::I2 element[tovrek::kResponsePoints];
};
static_assert(sizeof(Tovrek_Response_Int) == 130 && offsetof(Tovrek_Response_Int, element) == 0);

// Has 32 entries, as many as there are values 0 to 31 allowed for VC_pos.
struct Tovrek_VC_Array {
    tovrek::I2 element[32];
};
static_assert(sizeof(Tovrek_VC_Array) == 64 && offsetof(Tovrek_VC_Array, element) == 0);

namespace tovrek {

// One row per parameter field: the bound Tovrek_Set_params enforces (max), the bound a read from
// the instrument applies (clamp), the start value of programs 0..3 (reset) and their test value.
struct ParamField {
    const char* name;
    // Points to the whole five-value array, so a value is reached as (params.*field)[program].
    I2x5 Tovrek_Params::*field;
    // clamp may lie above max. A threshold of 7 exceeds the set bound of 6, but its three page
    // bits can deliver 7 and a read keeps it. For time_const the page has four bits, so a decoded
    // value ends at 15 and the clamp of 31 does not lower it.
    I2 max, clamp, reset, test;
};

// Rows follow the order of the record. The count has to match the rows: too many fail to compile,
// while a missing one would leave a last entry with a null member pointer that clamp_after_read
// would then use.
inline constexpr std::array<ParamField, 27> kParamFields{{
    {"input_mux", &Tovrek_Params::input_mux, 15, 15, 1, 1},
    {"preamp_gain", &Tovrek_Params::preamp_gain, 3, 3, 1, 1},
    {"CA_ratio", &Tovrek_Params::CA_ratio, 15, 15, 0, 0},
    {"CB_ratio", &Tovrek_Params::CB_ratio, 15, 15, 0, 0},
    {"CC_ratio", &Tovrek_Params::CC_ratio, 15, 15, 0, 0},
    {"CD_ratio", &Tovrek_Params::CD_ratio, 15, 15, 0, 0},
    {"CA_threshold", &Tovrek_Params::CA_threshold, 6, 7, 6, 1},
    {"CB_threshold", &Tovrek_Params::CB_threshold, 6, 7, 6, 1},
    {"CC_threshold", &Tovrek_Params::CC_threshold, 6, 7, 6, 1},
    {"CD_threshold", &Tovrek_Params::CD_threshold, 6, 7, 6, 1},
    {"time_const", &Tovrek_Params::time_const, 15, 31, 8, 0},
    {"Noise_Reduction", &Tovrek_Params::Noise_Reduction, 3, 3, 0, 0},
    {"BEQ1_gain", &Tovrek_Params::BEQ1_gain, 20, 20, 12, 17},
    {"BEQ2_gain", &Tovrek_Params::BEQ2_gain, 20, 20, 12, 17},
    {"BEQ3_gain", &Tovrek_Params::BEQ3_gain, 20, 20, 12, 17},
    {"BEQ4_gain", &Tovrek_Params::BEQ4_gain, 20, 20, 12, 17},
    {"BEQ5_gain", &Tovrek_Params::BEQ5_gain, 20, 20, 12, 17},
    {"BEQ6_gain", &Tovrek_Params::BEQ6_gain, 20, 20, 12, 17},
    {"BEQ7_gain", &Tovrek_Params::BEQ7_gain, 20, 20, 12, 17},
    {"BEQ8_gain", &Tovrek_Params::BEQ8_gain, 20, 20, 12, 17},
    {"BEQ9_gain", &Tovrek_Params::BEQ9_gain, 20, 20, 12, 17},
    {"BEQ10_gain", &Tovrek_Params::BEQ10_gain, 20, 20, 12, 17},
    {"BEQ11_gain", &Tovrek_Params::BEQ11_gain, 20, 20, 12, 17},
    {"BEQ12_gain", &Tovrek_Params::BEQ12_gain, 20, 20, 12, 17},
    {"matrix_gain", &Tovrek_Params::matrix_gain, 47, 47, 15, 12},
    {"MPO_level", &Tovrek_Params::MPO_level, 11, 11, 1, 1},
    {"FBC_Enable", &Tovrek_Params::FBC_Enable, 1, 1, 0, 0},
}};

// The per-program fields by role, in record order.
inline constexpr std::array<I2x5 Tovrek_Params::*, 4> kRatioFields{
    &Tovrek_Params::CA_ratio, &Tovrek_Params::CB_ratio, &Tovrek_Params::CC_ratio,
    &Tovrek_Params::CD_ratio};
// The index sets the place in the page: threshold c takes three bits from bit 3 * c of its word,
// so swapping entries swaps fields on the instrument. The ratios follow the same rule with four
// bits each.
inline constexpr std::array<I2x5 Tovrek_Params::*, 4> kThresholdFields{
    &Tovrek_Params::CA_threshold, &Tovrek_Params::CB_threshold, &Tovrek_Params::CC_threshold,
    &Tovrek_Params::CD_threshold};
// Entry b lands in the program's word 1 + b / 3 at bit 5 * (b % 3). BEQ8_gain is entry 7, so it
// sits in word 3 from bit 5.
inline constexpr std::array<I2x5 Tovrek_Params::*, 12> kBandFields{
    &Tovrek_Params::BEQ1_gain,  &Tovrek_Params::BEQ2_gain,  &Tovrek_Params::BEQ3_gain,
    &Tovrek_Params::BEQ4_gain,  &Tovrek_Params::BEQ5_gain,  &Tovrek_Params::BEQ6_gain,
    &Tovrek_Params::BEQ7_gain,  &Tovrek_Params::BEQ8_gain,  &Tovrek_Params::BEQ9_gain,
    &Tovrek_Params::BEQ10_gain, &Tovrek_Params::BEQ11_gain, &Tovrek_Params::BEQ12_gain};

// The checked 16-bit words of Tovrek_Config, number_of_programs to reserved4 (test has no bound).
// kNoClamp: a read leaves the word as it came.
inline constexpr I4 kNoClamp = 0x10000;
// The bounds are I4 although the fields are I2, because neither 65535 nor kNoClamp fits a signed
// 16-bit word.
struct ConfigField {
    const char* name;
    I2 Tovrek_Config::*field;
    I4 max, clamp;
};

// Bounds can be tighter than the page field: Tone_Level has three bits, so a read may bring 7,
// which is lowered to 3. VC_Range keeps a 7 from a read although its max is 5. The 65535 of
// reserved1 lowers nothing, since an I2 ends at 32767.
inline constexpr std::array<ConfigField, 23> kConfigFields{{
    {"number_of_programs", &Tovrek_Config::number_of_programs, 3, 3},
    {"program_switch_mode", &Tovrek_Config::program_switch_mode, 1, 1},
    {"VC_MAP", &Tovrek_Config::VC_MAP, 1, 1},
    {"VC_Range", &Tovrek_Config::VC_Range, 5, 7},
    {"VC_pos", &Tovrek_Config::VC_pos, 31, 31},
    {"Dir_Spacing", &Tovrek_Config::Dir_Spacing, 7, 7},
    {"Mic_Cal", &Tovrek_Config::Mic_Cal, 31, 31},
    {"Cal_Input", &Tovrek_Config::Cal_Input, 1, 1},
    {"Power_On_Delay", &Tovrek_Config::Power_On_Delay, 3, 3},
    {"Power_On_Level", &Tovrek_Config::Power_On_Level, 3, 3},
    {"MANF_ID", &Tovrek_Config::MANF_ID, 255, 255},
    {"OutMode", &Tovrek_Config::OutMode, 1, 1},
    {"Switch_Tone", &Tovrek_Config::Switch_Tone, 1, 1},
    {"Low_Batt_Warning", &Tovrek_Config::Low_Batt_Warning, 1, 1},
    {"Tone_Frequency", &Tovrek_Config::Tone_Frequency, 3, 3},
    {"Tone_Level", &Tovrek_Config::Tone_Level, 3, 3},
    {"Auto_Tcoil", &Tovrek_Config::Auto_Tcoil, 1, 1},
    {"AlgVer_Major", &Tovrek_Config::AlgVer_Major, 255, 255},
    {"AlgVer_Minor", &Tovrek_Config::AlgVer_Minor, 255, 255},
    {"reserved1", &Tovrek_Config::reserved1, 65535, 65535},
    {"reserved2", &Tovrek_Config::reserved2, 65535, kNoClamp},
    {"reserved3", &Tovrek_Config::reserved3, 65535, kNoClamp},
    {"reserved4", &Tovrek_Config::reserved4, 65535, kNoClamp},
}};

// The index is also the offset in the page: entry m travels in word 41 + m, so the ten values fill
// words 41 to 50.
inline constexpr std::array<I4 Tovrek_Config::*, 10> kManfReserve{
    &Tovrek_Config::MANF_reserve_1, &Tovrek_Config::MANF_reserve_2, &Tovrek_Config::MANF_reserve_3,
    &Tovrek_Config::MANF_reserve_4, &Tovrek_Config::MANF_reserve_5, &Tovrek_Config::MANF_reserve_6,
    &Tovrek_Config::MANF_reserve_7, &Tovrek_Config::MANF_reserve_8, &Tovrek_Config::MANF_reserve_9,
    &Tovrek_Config::MANF_reserve_10};
// The largest value one page word can carry. Packing keeps the low 16 bits, so 65536 would travel
// as 0.
inline constexpr I4 kManfReserveMax = 65535;

}  // namespace tovrek
