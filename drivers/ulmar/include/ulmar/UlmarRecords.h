/*
 * Pins down the memory layout of the structs exchanged across the export boundary, and the
 * command, program and page numbers used beside them. Nothing here runs: the static_asserts after
 * each struct stop the build as soon as a size, an alignment or an offset moves. Values that
 * differ by program sit in arrays of five, values for the whole ear in single words. Code on both
 * sides of the boundary relies on the same bytes, so fields must not be reordered, widened or
 * inserted.
 */
#pragma once
// Records of the Ulmar driver's export boundary (type library "Ulmar"): little-endian wire
// layouts that the facade's Ulmar family keeps its blocks in. Sizes and offsets bind.
#include <cstddef>
#include <cstdint>

namespace ulmar {

using I2 = std::int16_t;
using I4 = std::int32_t;
using I2x5 = std::int16_t[5];  // one value per program 0 to 4

// The I2 base type gives a command the width of a 16-bit argument. The numbers have gaps and must
// keep their values, so a new name must not shift the others.
enum veskCommand : I2 {
    cmdREAD = 0,
    cmdLOAD = 1,
    cmdLOCK = 2,
    cmdAUDIO_ON = 3,
    cmdDETECT = 4,
    cmdGetStatus = 6,
    cmdResetStatus = 7,
    cmdConnected = 8,
    cmdGetEEPROMData = 10,
    cmdMute = 15,
};
// Being a plain I2 and not an enumerator, this value needs a switch over the I2 number; a switch
// over veskCommand would not accept it as a case without a cast.
constexpr I2 cmdTestTone = 9;  // carried by the engine without a name

// The names count from one but the values from zero: nbrprog5Program is 4, the last index of an
// I2x5.
constexpr I2 nbrprog1Program = 0;
constexpr I2 nbrprog2Program = 1;
constexpr I2 nbrprog3Program = 2;
constexpr I2 nbrprog4Program = 3;
constexpr I2 nbrprog5Program = 4;
// Pages of Read and Load, as the 16-bit argument sees them.
constexpr I2 readAll = -1;
// Shares the value -2 with loadUpdates, so a page number means something only together with its
// command. Negative values keep clear of the page items that count up from 0.
constexpr I2 readManf = -2;
constexpr I2 loadAll = -1;
// Selects just the rows that differ from the last stored snapshot, where loadAll takes each
// written row.
constexpr I2 loadUpdates = -2;

// Sizes both response records: 65 floats make 260 bytes, 65 I2 values make 130.
constexpr int kResponsePoints = 65;

}  // namespace ulmar

// The layout runs field by field, not program by program: field f of program p lies at byte 10 * f
// + 2 * p. CRL is field 3, so its value for program 2 is at byte 34.
struct Ulmar_Params {
    ulmar::I2x5 input_mux, preamp_gain0, preamp_gain1, CRL, CRH, threshold, Mic_Expansion, Low_Cut,
        High_Cut, FB_Notch;
    // The twelve bands must stay adjacent and in order, so that band n of program p is at byte 100
    // + 10 * (n - 1) + 2 * p; band 7 of program 3 is at 166.
    ulmar::I2x5 BEQ1_gain, BEQ2_gain, BEQ3_gain, BEQ4_gain, BEQ5_gain, BEQ6_gain, BEQ7_gain,
        BEQ8_gain, BEQ9_gain, BEQ10_gain, BEQ11_gain, BEQ12_gain;
    // matrix_gain is one number per program here, while the instrument page carries it as two
    // 3-bit steps.
    ulmar::I2x5 matrix_gain, MPO_level, Cal_Input, Mic_Cal;
};
// 26 fields of five 2-byte values give 260 bytes. With nothing wider than I2 there is no padding.
static_assert(sizeof(Ulmar_Params) == 260 && alignof(Ulmar_Params) == 2);
// The size check alone would miss two swapped fields, since the total stays the same; the offsets
// catch that.
static_assert(offsetof(Ulmar_Params, input_mux) == 0);
static_assert(offsetof(Ulmar_Params, preamp_gain0) == 10);
static_assert(offsetof(Ulmar_Params, preamp_gain1) == 20);
static_assert(offsetof(Ulmar_Params, CRL) == 30);
static_assert(offsetof(Ulmar_Params, CRH) == 40);
static_assert(offsetof(Ulmar_Params, threshold) == 50);
static_assert(offsetof(Ulmar_Params, Mic_Expansion) == 60);
static_assert(offsetof(Ulmar_Params, Low_Cut) == 70);
static_assert(offsetof(Ulmar_Params, High_Cut) == 80);
static_assert(offsetof(Ulmar_Params, FB_Notch) == 90);
static_assert(offsetof(Ulmar_Params, BEQ1_gain) == 100);
static_assert(offsetof(Ulmar_Params, BEQ2_gain) == 110);
static_assert(offsetof(Ulmar_Params, BEQ3_gain) == 120);
static_assert(offsetof(Ulmar_Params, BEQ4_gain) == 130);
static_assert(offsetof(Ulmar_Params, BEQ5_gain) == 140);
static_assert(offsetof(Ulmar_Params, BEQ6_gain) == 150);
static_assert(offsetof(Ulmar_Params, BEQ7_gain) == 160);
static_assert(offsetof(Ulmar_Params, BEQ8_gain) == 170);
static_assert(offsetof(Ulmar_Params, BEQ9_gain) == 180);
static_assert(offsetof(Ulmar_Params, BEQ10_gain) == 190);
static_assert(offsetof(Ulmar_Params, BEQ11_gain) == 200);
static_assert(offsetof(Ulmar_Params, BEQ12_gain) == 210);
static_assert(offsetof(Ulmar_Params, matrix_gain) == 220);
static_assert(offsetof(Ulmar_Params, MPO_level) == 230);
static_assert(offsetof(Ulmar_Params, Cal_Input) == 240);
static_assert(offsetof(Ulmar_Params, Mic_Cal) == 250);

// Thirty I2 words fill bytes 0 to 59 and ten I4 words bytes 60 to 99. Because 60 is a multiple of
// 4, no padding falls between the two groups.
struct Ulmar_Config {
    ulmar::I2 number_of_programs, VC_MAP, VC_Range, VC_pos, SW_Mode, TK_MAP, HC_MAP, LC_MAP,
        MPO_MAP, FBN_MAP;
    ulmar::I2 T1_DIR, T2_DIR, T3_DIR, CoilPGM, MANF_ID, OutMode, Switch_Tone, Low_Batt_Warning,
        Tone_Frequency, Tone_Level;
    // reserved4 is not free for other use: packing a page stores the page checksum in the config
    // word of that name.
    ulmar::I2 ATC, TimeConstants, reserved1, reserved2, reserved3, reserved4, test, T1_POS, T2_POS,
        T3_POS;
    // The page holds these as 16-bit words; the wider I4 lets 65535 stay positive instead of
    // turning into -1.
    ulmar::I4 MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    ulmar::I4 MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
};
// A single extra I2 would not just add two bytes: the I4 group would move from 60 to 64 with two
// bytes of padding before it.
static_assert(sizeof(Ulmar_Config) == 100 && alignof(Ulmar_Config) == 4);
static_assert(offsetof(Ulmar_Config, number_of_programs) == 0);
static_assert(offsetof(Ulmar_Config, VC_MAP) == 2);
static_assert(offsetof(Ulmar_Config, VC_Range) == 4);
static_assert(offsetof(Ulmar_Config, VC_pos) == 6);
static_assert(offsetof(Ulmar_Config, SW_Mode) == 8);
static_assert(offsetof(Ulmar_Config, TK_MAP) == 10);
static_assert(offsetof(Ulmar_Config, HC_MAP) == 12);
static_assert(offsetof(Ulmar_Config, LC_MAP) == 14);
static_assert(offsetof(Ulmar_Config, MPO_MAP) == 16);
static_assert(offsetof(Ulmar_Config, FBN_MAP) == 18);
static_assert(offsetof(Ulmar_Config, T1_DIR) == 20);
static_assert(offsetof(Ulmar_Config, T2_DIR) == 22);
static_assert(offsetof(Ulmar_Config, T3_DIR) == 24);
static_assert(offsetof(Ulmar_Config, CoilPGM) == 26);
static_assert(offsetof(Ulmar_Config, MANF_ID) == 28);
static_assert(offsetof(Ulmar_Config, OutMode) == 30);
static_assert(offsetof(Ulmar_Config, Switch_Tone) == 32);
static_assert(offsetof(Ulmar_Config, Low_Batt_Warning) == 34);
static_assert(offsetof(Ulmar_Config, Tone_Frequency) == 36);
static_assert(offsetof(Ulmar_Config, Tone_Level) == 38);
static_assert(offsetof(Ulmar_Config, ATC) == 40);
static_assert(offsetof(Ulmar_Config, TimeConstants) == 42);
static_assert(offsetof(Ulmar_Config, reserved1) == 44);
static_assert(offsetof(Ulmar_Config, reserved2) == 46);
static_assert(offsetof(Ulmar_Config, reserved3) == 48);
static_assert(offsetof(Ulmar_Config, reserved4) == 50);
static_assert(offsetof(Ulmar_Config, test) == 52);
static_assert(offsetof(Ulmar_Config, T1_POS) == 54);
static_assert(offsetof(Ulmar_Config, T2_POS) == 56);
static_assert(offsetof(Ulmar_Config, T3_POS) == 58);
static_assert(offsetof(Ulmar_Config, MANF_reserve_1) == 60);
static_assert(offsetof(Ulmar_Config, MANF_reserve_2) == 64);
static_assert(offsetof(Ulmar_Config, MANF_reserve_3) == 68);
static_assert(offsetof(Ulmar_Config, MANF_reserve_4) == 72);
static_assert(offsetof(Ulmar_Config, MANF_reserve_5) == 76);
static_assert(offsetof(Ulmar_Config, MANF_reserve_6) == 80);
static_assert(offsetof(Ulmar_Config, MANF_reserve_7) == 84);
static_assert(offsetof(Ulmar_Config, MANF_reserve_8) == 88);
static_assert(offsetof(Ulmar_Config, MANF_reserve_9) == 92);
static_assert(offsetof(Ulmar_Config, MANF_reserve_10) == 96);

// Eight I2 words take 16 bytes, so the I4 group starts aligned at 16 and ends at 56.
struct Ulmar_Detect_data {
    ulmar::I2 Platform_ID, AlgVer_Major, AlgVer_Minor, MANF_ID, reserved1, reserved2, reserved3,
        reserved4;
    ulmar::I4 MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    ulmar::I4 MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
};
static_assert(sizeof(Ulmar_Detect_data) == 56 && alignof(Ulmar_Detect_data) == 4);
static_assert(offsetof(Ulmar_Detect_data, Platform_ID) == 0);
static_assert(offsetof(Ulmar_Detect_data, AlgVer_Major) == 2);
static_assert(offsetof(Ulmar_Detect_data, AlgVer_Minor) == 4);
static_assert(offsetof(Ulmar_Detect_data, MANF_ID) == 6);
static_assert(offsetof(Ulmar_Detect_data, reserved1) == 8);
static_assert(offsetof(Ulmar_Detect_data, reserved2) == 10);
static_assert(offsetof(Ulmar_Detect_data, reserved3) == 12);
static_assert(offsetof(Ulmar_Detect_data, reserved4) == 14);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_1) == 16);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_2) == 20);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_3) == 24);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_4) == 28);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_5) == 32);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_6) == 36);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_7) == 40);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_8) == 44);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_9) == 48);
static_assert(offsetof(Ulmar_Detect_data, MANF_reserve_10) == 52);

// The two curves hold wanted gains, not output levels; the fit adds the input level, 50 or 80 dB,
// before it compares them with a response. It reads elements 2 to 10 of sng50, and 2 and 4 to 8 of
// sng80.
struct Ulmar_Target {
    float sng50[11];
    float sng80[11];
    // Compared with the mean modelled output at 90 dB input, so it is a level and not a gain.
    ulmar::I2 MPO;
    ulmar::I2 ResGain;
};
static_assert(sizeof(Ulmar_Target) == 92 && alignof(Ulmar_Target) == 4);
static_assert(offsetof(Ulmar_Target, sng50) == 0);
static_assert(offsetof(Ulmar_Target, sng80) == 44);
static_assert(offsetof(Ulmar_Target, MPO) == 88);
static_assert(offsetof(Ulmar_Target, ResGain) == 90);

struct Ulmar_Response {
    float element[ulmar::kResponsePoints];
};
static_assert(sizeof(Ulmar_Response) == 260 && offsetof(Ulmar_Response, element) == 0);

// Same points as Ulmar_Response at half the width, so a value must fit the I2 range before it is
// stored here.
struct Ulmar_Response_Int {
    ulmar::I2 element[ulmar::kResponsePoints];
};
static_assert(sizeof(Ulmar_Response_Int) == 130 && offsetof(Ulmar_Response_Int, element) == 0);
