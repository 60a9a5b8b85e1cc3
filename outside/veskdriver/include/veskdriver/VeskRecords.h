/*
 * Lays out the records that pass between VeskDriver and its callers, in two sets whose fields
 * differ in number, order and width. Params are tables indexed by a field constant and a program
 * number, while config, detect and target are structs with named members. The index constants
 * belong to one set each: VeskField goes with Vesk_Params and Vesk2Field with Vesk2_Params.
 * Reserved bytes keep the later members at their offsets, and the assertions at the end hold the
 * layout in place.
 */
#pragma once
// Records of VeskDriver: the Vesk_ set (platforms 0 to 4) and the Vesk2_ set (platforms 5
// and 6). Byte layouts are the driver's; callers keep them as they are.
#include <cstddef>
#include <cstdint>

// Both sets use it as the row length of their params, so changing it moves every field after the
// first.
constexpr int VeskPrograms = 4;

// Vesk_read page that reads every page (65535 as a 16-bit value).
constexpr std::uint16_t readAll = 65535;

// 29 fields of one word per program.
struct Vesk_Params {
    // Field f of program p lies at byte (f * 4 + p) * 2; MatrixGain of program 1 is (25 * 4 + 1) *
    // 2 = 202.
    std::int16_t Field[29][VeskPrograms];
};

namespace VeskField {
inline constexpr int InputMux = 0;
inline constexpr int PreGain = 1;
inline constexpr int Word2 = 2;
inline constexpr int FBCEnable = 5;
inline constexpr int Crossover = 6;
// The two channels follow each other as blocks of four fields, so a value of channel 2 is four
// above that of channel 1: LTH1 is 8 and LTH2 is 12.
inline constexpr int Ratio1 = 7;
inline constexpr int LTH1 = 8;
inline constexpr int TimeConst1 = 9;
inline constexpr int NoiseRDC1 = 10;
inline constexpr int Ratio2 = 11;
inline constexpr int LTH2 = 12;
inline constexpr int TimeConst2 = 13;
inline constexpr int NoiseRDC2 = 14;
// Band b is at BEQGain1 + b - 1.
inline constexpr int BEQGain1 = 15;  // bands 1 to 10: 15 to 24
inline constexpr int BEQBands = 10;
inline constexpr int MatrixGain = 25;
inline constexpr int MPO = 26;
inline constexpr int Count = 29;
}  // namespace VeskField

struct Vesk_Config {
    // One less than the count: 3 means four programs, 0 means one.
    std::int16_t number_of_programs;  // highest program number, 0 to 3
    std::int16_t ProgramSwitchMode;
    std::uint8_t reserved4[20];
    std::int16_t VCSwitch;
    std::uint8_t reserved26[18];
    std::int16_t VCLevel;
    std::int16_t ManfID;
    // Starts at byte 48, a multiple of four, so the 32-bit members need no padding.
    std::int32_t ProductPG;
    std::int32_t ProductID;
    std::int32_t SerialHigh;
    std::int32_t SerialLow;
    std::uint8_t reserved64[16];
    std::int16_t AlgVerMajor;
    std::int16_t AlgVerMinor;
};

struct Vesk_Detect_data {
    std::int16_t Platform_ID;
    std::int16_t AlgVer_Major;
    std::int16_t AlgVer_Minor;
    std::int16_t MANF_ID;
    // Twelve bytes here bring Product to 20, so this record needs no packing, unlike
    // Sorvel_Detect_data with its ten.
    std::uint8_t reserved8[12];
    std::int32_t Product;
    std::int32_t SerialHigh;
    std::int32_t SerialLow;
};

// The layout of TAutofitTarget.
struct Vesk_Target {
    float sng50[11];
    float sng80[11];
    std::int16_t MPO;
    std::int16_t ResGain;
};

// 27 fields of one word per program.
struct Vesk2_Params {
    std::int16_t Field[27][VeskPrograms];
};

namespace Vesk2Field {
inline constexpr int InputMux = 0;
inline constexpr int PreGain = 1;
// Grouped by kind and not by channel as in VeskField: channel 2 has its ratio at 3 and its LTH at
// 7.
inline constexpr int Ratio1 = 2;  // channels 1 to 4: 2 to 5
inline constexpr int LTH1 = 6;    // channels 1 to 4: 6 to 9
inline constexpr int Channels = 4;
inline constexpr int TimeConst = 10;
inline constexpr int NoiseRDC = 11;
inline constexpr int BEQGain1 = 12;  // bands 1 to 12: 12 to 23
inline constexpr int BEQBands = 12;
inline constexpr int MatrixGain = 24;
inline constexpr int MPO = 25;
// FBCEnable is 26 here, the number that means MPO in VeskField, so a constant from the wrong set
// compiles and addresses another field.
inline constexpr int FBCEnable = 26;
inline constexpr int Count = 27;
}  // namespace Vesk2Field

struct Vesk2_Config {
    std::int16_t number_of_programs;  // highest program number, 0 to 3
    std::int16_t ProgramSwitchMode;
    std::int16_t VCSwitch;
    std::int16_t VCLevel;
    std::int16_t DirSpacing;
    std::int16_t MicCal;
    std::int16_t CalInput;
    std::int16_t reserved14;
    std::int16_t ManfID;     // also the types of programs 2 and 3
    std::int16_t ProductPG;  // also the types of programs 0 and 1
    // 16 bits wide, as is ProductPG, where Vesk_Config has 32 for both; a value copied over from
    // there can lose its upper half.
    std::int16_t SerialHigh;
    std::int16_t OutMode;
    std::uint8_t reserved24[6];
    std::int16_t AlgVerMajor;
    std::int16_t AlgVerMinor;
    std::int16_t ProgramSwitchTone;
    // At byte 36 after eighteen 16-bit slots, again without padding.
    std::int32_t ProductID;
    std::int32_t SerialLow;
    std::uint8_t reserved44[4];
};

// 29 fields * 4 programs * 2 bytes.
static_assert(sizeof(Vesk_Params) == 232);
static_assert(offsetof(Vesk_Params, Field[VeskField::MatrixGain][1]) == (4 * 25 + 1) * 2);

static_assert(sizeof(Vesk_Config) == 84);
static_assert(offsetof(Vesk_Config, number_of_programs) == 0);
static_assert(offsetof(Vesk_Config, ProgramSwitchMode) == 2);
static_assert(offsetof(Vesk_Config, VCSwitch) == 24);
static_assert(offsetof(Vesk_Config, VCLevel) == 44);
static_assert(offsetof(Vesk_Config, ManfID) == 46);
static_assert(offsetof(Vesk_Config, ProductPG) == 48);
static_assert(offsetof(Vesk_Config, ProductID) == 52);
static_assert(offsetof(Vesk_Config, SerialHigh) == 56);
static_assert(offsetof(Vesk_Config, SerialLow) == 60);
static_assert(offsetof(Vesk_Config, AlgVerMajor) == 80);
static_assert(offsetof(Vesk_Config, AlgVerMinor) == 82);

static_assert(sizeof(Vesk_Detect_data) == 32);
static_assert(offsetof(Vesk_Detect_data, Platform_ID) == 0);
static_assert(offsetof(Vesk_Detect_data, MANF_ID) == 6);
static_assert(offsetof(Vesk_Detect_data, Product) == 20);
static_assert(offsetof(Vesk_Detect_data, SerialHigh) == 24);
static_assert(offsetof(Vesk_Detect_data, SerialLow) == 28);

static_assert(sizeof(Vesk_Target) == 92);
static_assert(offsetof(Vesk_Target, sng80) == 44);
static_assert(offsetof(Vesk_Target, MPO) == 88);
static_assert(offsetof(Vesk_Target, ResGain) == 90);

static_assert(sizeof(Vesk2_Params) == 216);
// The last word of the record, at byte 214 of 216.
static_assert(offsetof(Vesk2_Params, Field[Vesk2Field::FBCEnable][3]) == (4 * 26 + 3) * 2);

// A member added or resized has to be balanced in the reserved bytes, or the offsets checked below
// no longer hold.
static_assert(sizeof(Vesk2_Config) == 48);
static_assert(offsetof(Vesk2_Config, ProgramSwitchMode) == 2);
static_assert(offsetof(Vesk2_Config, VCSwitch) == 4);
static_assert(offsetof(Vesk2_Config, VCLevel) == 6);
static_assert(offsetof(Vesk2_Config, DirSpacing) == 8);
static_assert(offsetof(Vesk2_Config, MicCal) == 10);
static_assert(offsetof(Vesk2_Config, CalInput) == 12);
static_assert(offsetof(Vesk2_Config, ManfID) == 16);
static_assert(offsetof(Vesk2_Config, ProductPG) == 18);
static_assert(offsetof(Vesk2_Config, SerialHigh) == 20);
static_assert(offsetof(Vesk2_Config, OutMode) == 22);
static_assert(offsetof(Vesk2_Config, AlgVerMajor) == 30);
static_assert(offsetof(Vesk2_Config, AlgVerMinor) == 32);
static_assert(offsetof(Vesk2_Config, ProgramSwitchTone) == 34);
static_assert(offsetof(Vesk2_Config, ProductID) == 36);
static_assert(offsetof(Vesk2_Config, SerialLow) == 40);
