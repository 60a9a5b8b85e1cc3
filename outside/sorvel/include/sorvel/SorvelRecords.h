/*
 * Fixes the byte layout of the records that the Sorvel exports exchange with their callers, and
 * names the slots inside them. Params and config are plain word arrays, so a caller reaches a
 * value by index: a SorvelField constant plus a program number for params, a SorvelWord or
 * SorvelLong constant for config. The assertions at the end turn a shifted member into a build
 * error.
 */
#pragma once
// Records of the Sorvel driver (platform 10). Words are named by the facade parameter that
// addresses them.
#include <cstddef>
#include <cstdint>

constexpr int SorvelPrograms = 5;

// Each field holds its five program words side by side, so field f of program p lies at byte (f *
// 5 + p) * 2. TimeConst of program 4 is (42 * 5 + 4) * 2 = 428, the last word of the 430 bytes.
struct Sorvel_Params {
    std::int16_t Field[43][SorvelPrograms];
};

namespace SorvelField {
inline constexpr int InputMux = 0;
inline constexpr int PreGain0 = 1;
inline constexpr int PreGain1 = 2;
inline constexpr int Ratio1 = 3;  // 8 channels: 3 to 10
// Channels count from 1 in the names, so channel c is at LTH1 + c - 1: channel 8 is 18, just
// before MPO1.
inline constexpr int LTH1 = 11;   // 11 to 18
inline constexpr int MPO1 = 19;   // 19 to 26
inline constexpr int Channels = 8;
inline constexpr int BEQGain1 = 27;  // 12 bands: 27 to 38
inline constexpr int BEQBands = 12;
inline constexpr int MatrixGain = 39;
inline constexpr int NoiseRDC = 40;
inline constexpr int FBCEnable = 41;
inline constexpr int TimeConst = 42;
inline constexpr int Count = 43;
}  // namespace SorvelField

// The 26 words end at byte 52, a multiple of four, so the 32-bit values follow without padding.
struct Sorvel_Config {
    std::int16_t Word[26];
    std::int32_t Long[10];  // bytes 52 to 91
};

namespace SorvelWord {
inline constexpr int number_of_programs = 0;
inline constexpr int ProgramSwitchMode = 1;
inline constexpr int VCSwitch = 2;
inline constexpr int VCRange = 3;
inline constexpr int VCLevel = 4;
inline constexpr int DirSpacing = 5;
inline constexpr int ADSense = 6;
inline constexpr int ManfID = 7;
inline constexpr int ProgramSwitchTone = 8;
inline constexpr int LowBattWarning = 9;
inline constexpr int ToneFrequency = 10;
inline constexpr int ToneLevel = 11;
inline constexpr int ToneReference = 12;
inline constexpr int NoiseLevel = 13;
inline constexpr int ATC = 14;
inline constexpr int POL = 15;
inline constexpr int PowerOnDelay = 16;
inline constexpr int CalInput = 17;
inline constexpr int MicCal = 18;
inline constexpr int EnableHPmode = 19;
inline constexpr int AlgVerMajor = 21;
inline constexpr int AlgVerMinor = 22;
}  // namespace SorvelWord

namespace SorvelLong {
// Program 4 has bits 16 to 19, so the five programs together take the low 20 bits.
inline constexpr int ProgramTypes = 0;  // also ProductPG; program p in bits 4p to 4p+3
inline constexpr int ProductID = 1;
inline constexpr int SerialHigh = 2;
inline constexpr int SerialLow = 3;
}  // namespace SorvelLong

// Packed: its 32-bit words sit at offsets that are not multiples of four.
#pragma pack(push, 1)
struct Sorvel_Detect_data {
    std::int16_t Platform_ID;
    std::int16_t AlgVer_Major;
    std::int16_t AlgVer_Minor;
    std::int16_t MANF_ID;
    std::uint8_t reserved8[10];
    // At byte 18; without the packing the compiler would move it to 20 and shift what follows.
    std::int32_t Product;
    std::int32_t SerialHigh;
    std::int32_t SerialLow;
    std::uint8_t reserved30[26];
};
#pragma pack(pop)

constexpr int SorvelLogEvents = 500;

struct Sorvel_DataLog {
    std::int32_t DateCode;
    std::int32_t Clock;
    std::int32_t EventNum;
    std::int32_t EventPtr;
    std::int32_t Events[SorvelLogEvents];
};

struct Sorvel_Target {
    float sng50[11];
    float sng80[11];
    std::int16_t MPO;
    std::int16_t ResGain;
};

static_assert(sizeof(Sorvel_Params) == 430);
static_assert(offsetof(Sorvel_Params, Field[SorvelField::TimeConst][4]) == 428);
static_assert(sizeof(Sorvel_Config) == 92);
static_assert(offsetof(Sorvel_Config, Word[SorvelWord::AlgVerMajor]) == 42);
static_assert(offsetof(Sorvel_Config, Long[SorvelLong::ProgramTypes]) == 52);
static_assert(offsetof(Sorvel_Config, Long[SorvelLong::ProductID]) == 56);
static_assert(offsetof(Sorvel_Config, Long[SorvelLong::SerialHigh]) == 60);
static_assert(offsetof(Sorvel_Config, Long[SorvelLong::SerialLow]) == 64);
static_assert(sizeof(Sorvel_Detect_data) == 56);
static_assert(offsetof(Sorvel_Detect_data, MANF_ID) == 6);
static_assert(offsetof(Sorvel_Detect_data, Product) == 18);
static_assert(offsetof(Sorvel_Detect_data, SerialHigh) == 22);
static_assert(offsetof(Sorvel_Detect_data, SerialLow) == 26);
// Four leading 32-bit values and 500 events: 16 + 2000 bytes.
static_assert(sizeof(Sorvel_DataLog) == 2016);
static_assert(offsetof(Sorvel_DataLog, Clock) == 4);
static_assert(offsetof(Sorvel_DataLog, EventNum) == 8);
static_assert(offsetof(Sorvel_DataLog, Events) == 16);
static_assert(sizeof(Sorvel_Target) == 92);
static_assert(offsetof(Sorvel_Target, MPO) == 88);
