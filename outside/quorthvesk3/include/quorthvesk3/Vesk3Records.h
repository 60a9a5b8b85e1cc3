/*
 * Fixes the binary layout of the records that callers and the driver exchange by pointer. Field
 * order, types and reserved bytes make up the format, and the assertions at the end stop the build
 * when a size or a checked offset moves. A reserved field's number is its byte offset.
 */
#pragma once
// Records of QuorthVesk3 (platform 6). The parameter record has the Vesk2 layout.
#include <cstddef>
#include <cstdint>

#include "veskdriver/VeskRecords.h"

struct Vesk3_Params {
    // The field is the first index, so one field's values for all programs lie side by side. The
    // asserted 216 bytes hold 108 values.
    std::int16_t Field[Vesk2Field::Count][VeskPrograms];
};

struct Vesk3_Config {
    std::int16_t number_of_programs;  // highest program number, 0 to 3
    std::int16_t ProgramSwitchMode;
    std::int16_t VCSwitch;
    std::int16_t VCLevel;
    std::int16_t DirSpacing;
    std::int16_t MicCal;
    std::int16_t CalInput;
    std::int16_t reserved14;
    std::int16_t ManfID;
    std::int16_t OutMode;
    std::int16_t ProgramSwitchTone;
    std::int16_t LowBattWarning;
    std::int16_t ToneFrequency;
    std::int16_t ToneLevel;
    std::int16_t AlgVerMajor;
    std::int16_t AlgVerMinor;
    std::uint8_t reserved32[8];
    // With 0x321, program 0 has type 1, program 1 type 2 and program 2 type 3, read as
    // (ProgramTypes >> 8) & 15.
    std::int32_t ProgramTypes;  // program p's type in bits 4p to 4p+3; also ProductPG
    std::int32_t ProductID;
    std::int32_t SerialHigh;
    std::int32_t SerialLow;
    std::uint8_t reserved56[24];
};

// Packed: its 32-bit words sit at offsets that are not multiples of four.
#pragma pack(push, 1)
struct Vesk3_Detect_data {
    std::int16_t Platform_ID;
    std::int16_t AlgVer_Major;
    std::int16_t AlgVer_Minor;
    std::int16_t MANF_ID;
    std::uint8_t reserved8[10];
    // At offset 18, after four 16-bit fields and ten reserved bytes; normal alignment would move
    // it to 20.
    std::int32_t Product;
    std::int32_t SerialHigh;
    std::int32_t SerialLow;
    std::uint8_t reserved30[26];
};
#pragma pack(pop)

struct Vesk3_Target {
    // Two arrays of 44 bytes each put MPO at 88 and end the record at 92.
    float sng50[11];
    float sng80[11];
    std::int16_t MPO;
    std::int16_t ResGain;
};

static_assert(sizeof(Vesk3_Params) == 216);

static_assert(sizeof(Vesk3_Config) == 80);
static_assert(offsetof(Vesk3_Config, VCSwitch) == 4);
static_assert(offsetof(Vesk3_Config, DirSpacing) == 8);
static_assert(offsetof(Vesk3_Config, ManfID) == 16);
static_assert(offsetof(Vesk3_Config, OutMode) == 18);
static_assert(offsetof(Vesk3_Config, ProgramSwitchTone) == 20);
static_assert(offsetof(Vesk3_Config, LowBattWarning) == 22);
static_assert(offsetof(Vesk3_Config, ToneFrequency) == 24);
static_assert(offsetof(Vesk3_Config, ToneLevel) == 26);
static_assert(offsetof(Vesk3_Config, AlgVerMajor) == 28);
static_assert(offsetof(Vesk3_Config, AlgVerMinor) == 30);
static_assert(offsetof(Vesk3_Config, ProgramTypes) == 40);
static_assert(offsetof(Vesk3_Config, ProductID) == 44);
static_assert(offsetof(Vesk3_Config, SerialHigh) == 48);
static_assert(offsetof(Vesk3_Config, SerialLow) == 52);

static_assert(sizeof(Vesk3_Detect_data) == 56);
static_assert(offsetof(Vesk3_Detect_data, MANF_ID) == 6);
static_assert(offsetof(Vesk3_Detect_data, Product) == 18);
static_assert(offsetof(Vesk3_Detect_data, SerialHigh) == 22);
static_assert(offsetof(Vesk3_Detect_data, SerialLow) == 26);

static_assert(sizeof(Vesk3_Target) == 92);
static_assert(offsetof(Vesk3_Target, MPO) == 88);
static_assert(offsetof(Vesk3_Target, ResGain) == 90);
