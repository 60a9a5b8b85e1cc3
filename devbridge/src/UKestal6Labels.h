/*
 * Declares the label tables that the vocabulary code of the chip families refers to. The array
 * sizes are part of the types, so a definition with another length does not compile, and code that
 * includes this header knows how many options a parameter has.
 */
#pragma once
// Option labels of the Kestal6 family's parameters (the tables it shares with other families
// are in UpublicLabels.h).
#include "UpublicLabels.h"

namespace labels::kestal6 {
extern const char* const InputMux[15];
extern const char* const PreGain[8];
extern const char* const Ratio[16];
// The size of 16 goes with thresholds stored as 0 to 15.
extern const char* const CompressionThreshold[16];  // "34dB" ... "64dB"
extern const char* const ExpRatio[4];
extern const char* const ExpAttack[8];
extern const char* const ExpRelease[8];
extern const char* const ExpansionThreshold[16];  // "off", "30dB" ... "58dB"
extern const char* const NoiseReduction[4];
// Guided gain caps MPO at 11, the last index here; a different size needs that limit changed too.
extern const char* const MPO[12];
extern const char* const MPOAttack[4];
extern const char* const MPORelease[4];
// Has one entry for each of the twelve BEQ gain fields, in the same order.
extern const char* const BandFrequencies[12];
extern const char* const TimeConstants[9];
extern const char* const OutputMode[2];
extern const char* const SwitchMode[3];
extern const char* const VCMode[3];
extern const char* const VCAnalogRange[5];
extern const char* const VCDigitalStepSize[6];
extern const char* const VCDigitalNumSteps[6];
extern const char* const VCStartUp[32];
extern const char* const ProgramStartUp[4];
extern const char* const ProgramSwitchTone[2];
extern const char* const ToneFrequency[4];
extern const char* const ToneLevel[4];
extern const char* const MicCal[32];  // "0", "-0.1" ... "-3.1"
extern const char* const CalInput[2];
extern const char* const DirSpacing[8];
extern const char* const PowerOnDelay[4];
extern const char* const PowerOnLevel[4];
}  // namespace labels::kestal6
