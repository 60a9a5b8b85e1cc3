/*
 * Fixes the binary layout of the records and the numeric codes that callers exchange with the
 * driver. Constants and enums live in namespace kestal8, while the records are at global scope.
 * Parameters are stored as arrays over the five programs, whereas configuration, log and target
 * records hold plain values. The static assertions pin sizes and offsets, so a changed field type
 * or an inserted field stops the build instead of silently shifting what a caller reads.
 */
#pragma once
// Records of the Kestal8 driver's export boundary, little-endian in the type library's layouts.
// The 60-byte detect record is the one Kestal4's driver hands out.
#include <cstddef>
#include <cstdint>

#include "kestal4/Kestal4Records.h"

namespace kestal8 {

using I2 = std::int16_t;
using I4 = std::int32_t;
using R4 = float;
using I2x5 = std::int16_t[5];  // one value per program 0 to 4

// Type-library constants.
constexpr I2 nbrprog1Program = 0;
// The names count programs from 1 and the values from 0, so this one selects element 1 of an I2x5.
constexpr I2 nbrprog2Program = 1;
constexpr I2 nbrprog3Program = 2;
constexpr I2 nbrprog4Program = 3;
constexpr I2 nbrprog5Program = 4;
constexpr I2 readAll = -1;   // 65535 as a 16-bit argument
constexpr I2 readManf = -2;  // 65534
// The load selectors have the same values as readAll and readManf, so the number alone does not
// tell which was meant.
constexpr I2 loadAll = -1;
constexpr I2 loadUpdates = -2;
constexpr int Kestal8ResponsePoints = 65;

// The values are set by hand and skip 7 and 14. They cross the export boundary as 16-bit numbers,
// so a new command needs a free number and the existing ones must keep theirs.
enum veskCommand : I2 {
    cmdREAD = 0,
    cmdLOAD = 1,
    cmdLOCK = 2,
    cmdAUDIO_ON = 3,
    cmdDETECT = 4,
    cmdGetDataLog = 5,
    cmdSetActive_VCPos = 6,
    cmdConnected = 8,
    cmdTestPrompt = 9,
    cmdGetEEPROMData = 10,
    cmdResetDataLog = 11,
    cmdSetValidationMode = 12,
    cmdDoValTone = 13,
    cmdMute = 15,
};

// Numbering starts at 1, so a zeroed field names no language here.
enum VpLanguage_type : I2 { English = 1, Russian = 2, Turkish = 3, Chinese = 4, German = 5 };

// Kestal4's detect record: both drivers fill the same 60 bytes.
using kestal4::Generic_Detect_data;
// Stops this driver's build if the record changes size in Kestal4's header.
static_assert(sizeof(Generic_Detect_data) == 60);

}  // namespace kestal8

// 43 arrays of five 16-bit values, without padding. One program's settings are spread through the
// record: for program index p, C1_TK lies at byte 110 + 2p.
struct Kestal8_Params {
    kestal8::I2x5 input_mux, preamp_gain0, preamp_gain1;
    // Codes, not real ratios: the autofit writes 0 to 15, where 0 is its uncompressed starting
    // value.
    kestal8::I2x5 C1_Ratio, C2_Ratio, C3_Ratio, C4_Ratio, C5_Ratio, C6_Ratio, C7_Ratio, C8_Ratio;
    kestal8::I2x5 C1_TK, C2_TK, C3_TK, C4_TK, C5_TK, C6_TK, C7_TK, C8_TK;
    // The autofit writes codes 1 to 15 here; a higher code answers a larger excess over the wanted
    // level.
    kestal8::I2x5 C1_MPO, C2_MPO, C3_MPO, C4_MPO, C5_MPO, C6_MPO, C7_MPO, C8_MPO;
    // The autofit uses codes 0 to 20 in steps of 2 dB, with 20 as the unattenuated end.
    kestal8::I2x5 BEQ1_gain, BEQ2_gain, BEQ3_gain, BEQ4_gain, BEQ5_gain, BEQ6_gain;
    kestal8::I2x5 BEQ7_gain, BEQ8_gain, BEQ9_gain, BEQ10_gain, BEQ11_gain, BEQ12_gain;
    kestal8::I2x5 matrix_gain, Noise_Reduction, FBC_Enable, TimeConstants;
};
static_assert(sizeof(Kestal8_Params) == 430 && alignof(Kestal8_Params) == 2);
static_assert(offsetof(Kestal8_Params, preamp_gain0) == 10);
static_assert(offsetof(Kestal8_Params, preamp_gain1) == 20);
// Of each numbered group the first and last arrays are pinned. Those between have the same type,
// so their order has to be kept by hand.
static_assert(offsetof(Kestal8_Params, C1_Ratio) == 30);
static_assert(offsetof(Kestal8_Params, C8_Ratio) == 100);
static_assert(offsetof(Kestal8_Params, C1_TK) == 110);
static_assert(offsetof(Kestal8_Params, C8_TK) == 180);
static_assert(offsetof(Kestal8_Params, C1_MPO) == 190);
static_assert(offsetof(Kestal8_Params, C8_MPO) == 260);
static_assert(offsetof(Kestal8_Params, BEQ1_gain) == 270);
static_assert(offsetof(Kestal8_Params, BEQ12_gain) == 380);
static_assert(offsetof(Kestal8_Params, matrix_gain) == 390);
static_assert(offsetof(Kestal8_Params, Noise_Reduction) == 400);
static_assert(offsetof(Kestal8_Params, FBC_Enable) == 410);
static_assert(offsetof(Kestal8_Params, TimeConstants) == 420);

// 32 values of 16 bits fill bytes 0 to 63, so the 32-bit words start aligned at 64 without
// padding. One more 16-bit field would bring in two bytes of padding and move the words by four.
struct Kestal8_Config {
    kestal8::I2 AutoSave_Enable, ATC, EnableHPmode, Noise_Level, POL, POD, AD_Sens;
    kestal8::I2 Cal_Input, Dir_Spacing, Mic_Cal;  // factory words
    kestal8::I2 number_of_programs, PGM_Startup, Switch_Mode, Program_Prompt_Mode,
        Warning_Prompt_Mode;
    kestal8::I2 Tone_Frequency, Tone_Level, VC_Enable, VC_Analog_Range, VC_Digital_Numsteps;
    // The autofit takes VC_Digital_Stepsize + 1 as the step, so a stored 1 means 2, and does so
    // for VC_Mode 1 to 3. It sets VC_pos within 0 to 31.
    kestal8::I2 VC_Digital_Startup, VC_Digital_Stepsize, VC_Mode, VC_pos, VC_Prompt_Mode;
    kestal8::I2 AlgVer_Major, AlgVer_Minor, MANF_ID, PlatformID, reserved1, reserved2, test;
    kestal8::I4 MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    kestal8::I4 MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
};
static_assert(sizeof(Kestal8_Config) == 104 && alignof(Kestal8_Config) == 4);
static_assert(offsetof(Kestal8_Config, ATC) == 2);
static_assert(offsetof(Kestal8_Config, EnableHPmode) == 4);
static_assert(offsetof(Kestal8_Config, Noise_Level) == 6);
static_assert(offsetof(Kestal8_Config, POL) == 8);
static_assert(offsetof(Kestal8_Config, POD) == 10);
static_assert(offsetof(Kestal8_Config, AD_Sens) == 12);
static_assert(offsetof(Kestal8_Config, Cal_Input) == 14);
static_assert(offsetof(Kestal8_Config, Dir_Spacing) == 16);
static_assert(offsetof(Kestal8_Config, Mic_Cal) == 18);
static_assert(offsetof(Kestal8_Config, number_of_programs) == 20);
static_assert(offsetof(Kestal8_Config, PGM_Startup) == 22);
static_assert(offsetof(Kestal8_Config, Switch_Mode) == 24);
static_assert(offsetof(Kestal8_Config, Program_Prompt_Mode) == 26);
static_assert(offsetof(Kestal8_Config, Warning_Prompt_Mode) == 28);
static_assert(offsetof(Kestal8_Config, Tone_Frequency) == 30);
static_assert(offsetof(Kestal8_Config, Tone_Level) == 32);
static_assert(offsetof(Kestal8_Config, VC_Enable) == 34);
static_assert(offsetof(Kestal8_Config, VC_Analog_Range) == 36);
static_assert(offsetof(Kestal8_Config, VC_Digital_Numsteps) == 38);
static_assert(offsetof(Kestal8_Config, VC_Digital_Startup) == 40);
static_assert(offsetof(Kestal8_Config, VC_Digital_Stepsize) == 42);
static_assert(offsetof(Kestal8_Config, VC_Mode) == 44);
static_assert(offsetof(Kestal8_Config, VC_pos) == 46);
static_assert(offsetof(Kestal8_Config, VC_Prompt_Mode) == 48);
static_assert(offsetof(Kestal8_Config, AlgVer_Major) == 50);
static_assert(offsetof(Kestal8_Config, AlgVer_Minor) == 52);
static_assert(offsetof(Kestal8_Config, MANF_ID) == 54);
static_assert(offsetof(Kestal8_Config, PlatformID) == 56);
static_assert(offsetof(Kestal8_Config, reserved1) == 58);
static_assert(offsetof(Kestal8_Config, reserved2) == 60);
static_assert(offsetof(Kestal8_Config, test) == 62);
static_assert(offsetof(Kestal8_Config, MANF_reserve_1) == 64);
static_assert(offsetof(Kestal8_Config, MANF_reserve_2) == 68);
static_assert(offsetof(Kestal8_Config, MANF_reserve_7) == 88);
static_assert(offsetof(Kestal8_Config, MANF_reserve_10) == 100);

struct Kestal8_Events {
    kestal8::I4 EventStatus;
};
static_assert(sizeof(Kestal8_Events) == 4);

// The size is fixed at 16 bytes of header and 500 entries of 4 bytes, however many events were
// logged.
struct Kestal8_DataLog {
    kestal8::I4 DateCode, Clock, EventNum, EventPtr;
    Kestal8_Events Events[500];
};
static_assert(sizeof(Kestal8_DataLog) == 2016 && alignof(Kestal8_DataLog) == 4);
static_assert(offsetof(Kestal8_DataLog, Clock) == 4);
static_assert(offsetof(Kestal8_DataLog, EventNum) == 8);
static_assert(offsetof(Kestal8_DataLog, EventPtr) == 12);
static_assert(offsetof(Kestal8_DataLog, Events) == 16);

// The sng arrays hold gains in dB, not output levels: the autofit adds 50 or 80 dB of input to get
// the wanted output. Their 11 entries belong to the response points listed in the autofit's
// kTargetPoint.
struct Kestal8_Target {
    kestal8::R4 sng50[11];
    kestal8::R4 sng80[11];
    // One limit for the eight channels; Kestal8_Target2 has one for each.
    kestal8::I2 MPO;
    kestal8::I2 ResGain;
};
static_assert(sizeof(Kestal8_Target) == 92 && alignof(Kestal8_Target) == 4);
static_assert(offsetof(Kestal8_Target, sng80) == 44);
static_assert(offsetof(Kestal8_Target, MPO) == 88);
static_assert(offsetof(Kestal8_Target, ResGain) == 90);

struct Kestal8_Target2 {
    kestal8::R4 sng50[11];
    kestal8::R4 sng80[11];
    // Used by the second fit when Use_CR is not 0; otherwise it derives the ratios from sng50 and
    // sng80.
    kestal8::R4 CR[8];
    // Has three readings in the second fit: a negative value is a level with its sign turned
    // round, 60 picks one fixed set of knees, and other values pick the second set.
    kestal8::I2 SpeechTK;
    kestal8::I2 MPO[8];
    kestal8::I2 ResGain;
    kestal8::I2 Use_CR;
};
// The fields end at byte 142; two bytes of tail padding bring the size to a multiple of 4.
static_assert(sizeof(Kestal8_Target2) == 144 && alignof(Kestal8_Target2) == 4);
static_assert(offsetof(Kestal8_Target2, sng80) == 44);
static_assert(offsetof(Kestal8_Target2, CR) == 88);
static_assert(offsetof(Kestal8_Target2, SpeechTK) == 120);
static_assert(offsetof(Kestal8_Target2, MPO) == 122);
static_assert(offsetof(Kestal8_Target2, ResGain) == 138);
static_assert(offsetof(Kestal8_Target2, Use_CR) == 140);

struct Kestal8_Response {
    kestal8::R4 element[kestal8::Kestal8ResponsePoints];
};
static_assert(sizeof(Kestal8_Response) == 260);

// The same 65 points as 16-bit values, so half the size of Kestal8_Response.
struct Kestal8_Response_Int {
    kestal8::I2 element[kestal8::Kestal8ResponsePoints];
};
static_assert(sizeof(Kestal8_Response_Int) == 130);
