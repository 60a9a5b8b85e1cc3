/*
 * Fixes the memory layout of the records that pass between the Brannic driver and its callers, and
 * names the positions inside them. Parameters and configuration are plain arrays, so a value is
 * reached through an index constant, as in Field[BrannicField::MPO][program] or
 * Word[BrannicWord::VCRange]. Compile-time checks pin sizes and key offsets, so an edit that
 * shifts them stops the build.
 */
#pragma once
// Records of the Brannic driver (platform 9). Words are named by the facade parameter that
// addresses them; the driver's own names are not part of its interface.
#include <cstddef>
#include <cstdint>

constexpr int BrannicPrograms = 5;

// The field comes first and the program second, so the five program values of one field lie side
// by side.
struct Brannic_Params {
    std::int16_t Field[25][BrannicPrograms];
};

namespace BrannicField {
inline constexpr int InputMux = 0;
inline constexpr int PreGain0 = 1;
inline constexpr int PreGain1 = 2;
inline constexpr int Ratio0 = 3;
inline constexpr int Ratio1 = 4;
inline constexpr int LTH = 5;
inline constexpr int LowCut = 6;
inline constexpr int HighCut = 7;
// Band b, counted from 0, is at BEQGain1 + b; band 11 lands on 19, just before MatrixGain.
inline constexpr int BEQGain1 = 8;  // 12 bands: 8 to 19
inline constexpr int BEQBands = 12;
inline constexpr int MatrixGain = 20;
inline constexpr int MPO = 21;
inline constexpr int FBCEnable = 22;
inline constexpr int MicCal = 23;
inline constexpr int CalInput = 24;
inline constexpr int Count = 25;
}  // namespace BrannicField

// The 30 words fill 60 bytes, a multiple of four, so the longs follow without padding.
struct Brannic_Config {
    std::int16_t Word[30];
    std::int32_t Long[10];  // bytes 60 to 99
};

namespace BrannicWord {
inline constexpr int number_of_programs = 0;
inline constexpr int VCSwitch = 1;
inline constexpr int VCRange = 2;
inline constexpr int VCLevel = 3;
inline constexpr int TKMAP = 4;
inline constexpr int HCMAP = 5;
inline constexpr int LCMAP = 6;
inline constexpr int MPOMAP = 7;
inline constexpr int T1DIR = 8;
inline constexpr int T2DIR = 9;
inline constexpr int T3DIR = 10;
inline constexpr int CoilPGM = 11;
inline constexpr int ManfID = 12;
inline constexpr int OutMode = 13;
inline constexpr int ProgramSwitchTone = 14;
inline constexpr int LowBattWarning = 15;
inline constexpr int ToneFrequency = 16;
inline constexpr int ToneLevel = 17;
inline constexpr int ATC = 18;
inline constexpr int TimeConst = 19;
inline constexpr int NoiseRDC = 20;
inline constexpr int T1POS = 27;
inline constexpr int T2POS = 28;
inline constexpr int T3POS = 29;
}  // namespace BrannicWord

namespace BrannicLong {
// Program 2, for example, is (value >> 8) & 0xF; five programs take bits 0 to 19.
inline constexpr int ProgramTypes = 0;  // also ProductPG; program p in bits 4p to 4p+3
inline constexpr int ProductID = 1;
inline constexpr int SerialHigh = 2;
inline constexpr int SerialLow = 3;
}  // namespace BrannicLong

struct Brannic_Detect_data {
    std::int16_t Platform_ID;
    std::int16_t AlgVer_Major;
    std::int16_t AlgVer_Minor;
    std::int16_t MANF_ID;
    // Keeps Product at byte 20: four words make 8 bytes, plus these 12.
    std::uint8_t reserved8[12];
    std::int32_t Product;
    std::int32_t SerialHigh;
    std::int32_t SerialLow;
    std::uint8_t reserved32[24];
};

struct Brannic_Target {
    float sng50[11];
    float sng80[11];
    std::int16_t MPO;
    std::int16_t ResGain;
};

static_assert(sizeof(Brannic_Params) == 250);
// Field 20 times 5 programs times 2 bytes gives 200.
static_assert(offsetof(Brannic_Params, Field[BrannicField::MatrixGain][0]) == 200);
static_assert(sizeof(Brannic_Config) == 100);
static_assert(offsetof(Brannic_Config, Word[BrannicWord::T3POS]) == 58);
static_assert(offsetof(Brannic_Config, Long[BrannicLong::ProgramTypes]) == 60);
static_assert(offsetof(Brannic_Config, Long[BrannicLong::ProductID]) == 64);
static_assert(offsetof(Brannic_Config, Long[BrannicLong::SerialHigh]) == 68);
static_assert(offsetof(Brannic_Config, Long[BrannicLong::SerialLow]) == 72);
static_assert(sizeof(Brannic_Detect_data) == 56);
static_assert(offsetof(Brannic_Detect_data, MANF_ID) == 6);
static_assert(offsetof(Brannic_Detect_data, Product) == 20);
static_assert(offsetof(Brannic_Detect_data, SerialHigh) == 24);
static_assert(offsetof(Brannic_Detect_data, SerialLow) == 28);
// Two curves of 11 floats take 88 bytes and the two words 4 more.
static_assert(sizeof(Brannic_Target) == 92);
static_assert(offsetof(Brannic_Target, MPO) == 88);
