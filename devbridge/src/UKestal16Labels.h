/*
 * Declares the label tables so that the parameter vocabulary can refer to them without holding the
 * texts. Each bound is part of the array's type, so a user of this header knows the number of
 * options, and a bound that differs from the definition stops the build.
 */
#pragma once
// Option labels of the Kestal16 vocabulary that no other family shares.

namespace labels::kestal16 {

extern const char* const PreGain[13];
extern const char* const Ratio[36];
extern const char* const Threshold[32];
extern const char* const FBC[3];
extern const char* const NoiseReduction[5];
extern const char* const TimeConst[9];
extern const char* const OnOff[2];
extern const char* const NoiseLevel[8];
extern const char* const PowerOnLevel[4];
extern const char* const PowerOnDelay[4];
extern const char* const PGMStartup[6];
extern const char* const SwitchMode[4];
extern const char* const PromptMode[3];
extern const char* const WarningMode[3];
extern const char* const ToneLevel[7];
extern const char* const VCStartUp[31];
extern const char* const VCMode[4];
extern const char* const VCPromptMode[3];
extern const char* const TessilonMode[2];
extern const char* const TessilonSensitivity[2];
extern const char* const BandFrequencies[16];

}  // namespace labels::kestal16
