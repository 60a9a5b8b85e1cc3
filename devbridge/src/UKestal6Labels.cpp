/*
 * Holds the texts for the option values of the family's parameters. The position in a table is the
 * stored value, so entries may not be reordered or dropped without changing what a setting means.
 * Namespace-scope constants have internal linkage by default; the extern declarations in the
 * included header are what make these tables visible to the chip code.
 */
#include "UKestal6Labels.h"

namespace labels::kestal6 {

// Other code relies on these positions: the simulated read in TKestal6Operation writes 1 for mic
// 1, and the program type rules name inputs 0, 1, 2, 7, 8 and 13.
const char* const InputMux[15] = {"IN0 (TC)",
                                  "IN1 (mic 1)",
                                  "IN2 (DAI)",
                                  "IN3 (mic 2)",
                                  "Fixed Cardioid",
                                  "Fixed SuperCardioid",
                                  "Fixed HyperCardioid",
                                  "Adaptive Directional (Cardioid)",
                                  "Adaptive Directional (SuperCardioid)",
                                  "Adaptive Directional (Hyper Cardioid)",
                                  "*Filtered Fixed Directional(Cardioid)",
                                  "*Filtered Fixed Directional (Super Cardioid)",
                                  "*Filtered Fixed Directional (Hyper Cardioid)",
                                  "AI0 + AI3",
                                  "AI1 + AI2"};

// The first step is uneven: 0 is 0dB, and from 1 on the gain is 9 + 3n dB, so 7 gives 30dB.
const char* const PreGain[8] = {"0dB", "12dB", "15dB", "18dB", "21dB", "24dB", "27dB", "30dB"};

const char* const Ratio[16] = {"1:1",    "1.05:1", "1.11:1", "1.18:1", "1.25:1", "1.33:1",
                               "1.43:1", "1.54:1", "1.67:1", "1.82:1", "2:1",    "2.22:1",
                               "2.5:1",  "2.86:1", "3.33:1", "4:1"};

// Index n stands for 34 + 2n dB; autofit's starting value 8 is therefore 50dB.
const char* const CompressionThreshold[16] = {"34dB", "36dB", "38dB", "40dB", "42dB", "44dB",
                                              "46dB", "48dB", "50dB", "52dB", "54dB", "56dB",
                                              "58dB", "60dB", "62dB", "64dB"};

const char* const ExpRatio[4] = {"1.25", "1.50", "1.75", "2.00"};

// The time doubles with each index: 3ms times 2 to the power n, up to 3 * 128 = 384ms.
const char* const ExpAttack[8] = {"3ms", "6ms", "12ms", "24ms", "48ms", "96ms", "192ms", "384ms"};

// Doubles in the same way from 30ms.
const char* const ExpRelease[8] = {"30ms",  "60ms",  "120ms",  "240ms",
                                   "480ms", "960ms", "1920ms", "3840ms"};

// Index 0 switches expansion off, so the scale is shifted against the compression table: n from 1
// on means 28 + 2n dB. The same index 8 is 44dB here but 50dB there.
const char* const ExpansionThreshold[16] = {"off",  "30dB", "32dB", "34dB", "36dB", "38dB",
                                            "40dB", "42dB", "44dB", "46dB", "48dB", "50dB",
                                            "52dB", "54dB", "56dB", "58dB"};

// Autofit sets 0 before and 2 after fitting, that is "off" and then "middle".
const char* const NoiseReduction[4] = {"off", "low", "middle", "high"};

// The first two entries are not reductions. From index 2 on the value is -2(n - 1) dB, so a higher
// index means a lower limit, and 11 gives -20dB.
const char* const MPO[12] = {"No limit", "MUO",   "-2dB",  "-4dB",  "-6dB",  "-8dB",
                             "-10dB",    "-12dB", "-14dB", "-16dB", "-18dB", "-20dB"};

const char* const MPOAttack[4] = {"2ms", "5ms", "10ms", "20ms"};

const char* const MPORelease[4] = {"30ms", "60ms", "120ms", "240ms"};

// The spacing is uneven, so a frequency cannot be computed from the index. The guided-gain ranges
// depend on it: 3 is 1500Hz, 6 is 3000Hz and 8 is 4250Hz.
const char* const BandFrequencies[12] = {"250Hz",  "500Hz",  "1000Hz", "1500Hz",
                                         "2000Hz", "2500Hz", "3000Hz", "3500Hz",
                                         "4250Hz", "5250Hz", "6250Hz", "7250Hz"};

// Three modes with three variants each, so the index is 3 * mode + variant: 7 = 3 * 2 + 1 is the
// DCD mode, variant B.
const char* const TimeConstants[9] = {
    "Single mode - Basic A",         "Single mode - Basic B",
    "Single mode - Basic C",         "Dual mode - Basic/Fast A",
    "Dual mode - Basic/Fast B",      "Dual mode - Basic/Fast C",
    "DCD mode - Basic/Fast/Reach A", "DCD mode - Basic/Fast/Reach B",
    "DCD mode - Basic/Fast/Reach C"};

const char* const OutputMode[2] = {"Switching output on, aux output off",
                                   "Switching output off, aux output on"};

const char* const SwitchMode[3] = {"Momentary", "Static", "Multifunction Rocker Control (Digital)"};

const char* const VCMode[3] = {"Analog Control", "Digital Control",
                               "Rocker Control (SW_Mode is ignored)"};

// Runs downward: a higher index means a smaller range, 50 - 10n dB.
const char* const VCAnalogRange[5] = {"50dB", "40dB", "30dB", "20dB", "10dB"};

// The index is one less than the step in dB; the Kestal8 vocabulary uses this table too.
const char* const VCDigitalStepSize[6] = {"1dB", "2dB", "3dB", "4dB", "5dB", "6dB"};

// Index n means 5(n + 1) steps, so 0 is already 5. This table is also shared with Kestal8.
const char* const VCDigitalNumSteps[6] = {"5", "10", "15", "20", "25", "30"};

// From 1 on, text and index agree; only 0 has words.
const char* const VCStartUp[32] = {"Max volume(no attenuation)",
                                   "1",
                                   "2",
                                   "3",
                                   "4",
                                   "5",
                                   "6",
                                   "7",
                                   "8",
                                   "9",
                                   "10",
                                   "11",
                                   "12",
                                   "13",
                                   "14",
                                   "15",
                                   "16",
                                   "17",
                                   "18",
                                   "19",
                                   "20",
                                   "21",
                                   "22",
                                   "23",
                                   "24",
                                   "25",
                                   "26",
                                   "27",
                                   "28",
                                   "29",
                                   "30",
                                   "31"};

// The texts count from 1 but the stored value from 0, so value 2 shows "3".
const char* const ProgramStartUp[4] = {"1", "2", "3", "4"};

const char* const ProgramSwitchTone[2] = {"Switch Tones Off", "Switch Tones Enable"};

const char* const ToneFrequency[4] = {"500Hz", "1000Hz", "1500Hz", "2000Hz"};

const char* const ToneLevel[4] = {"60dB", "66dB", "72dB", "78dB"};

// Index n is -0.1n, so 17 shows "-1.7".
const char* const MicCal[32] = {"0",    "-0.1", "-0.2", "-0.3", "-0.4", "-0.5", "-0.6", "-0.7",
                                "-0.8", "-0.9", "-1.0", "-1.1", "-1.2", "-1.3", "-1.4", "-1.5",
                                "-1.6", "-1.7", "-1.8", "-1.9", "-2.0", "-2.1", "-2.2", "-2.3",
                                "-2.4", "-2.5", "-2.6", "-2.7", "-2.8", "-2.9", "-3.0", "-3.1"};

const char* const CalInput[2] = {"Apply Mic_cal to front mic", "Apply Mic_cal to rear mic"};

// Steps of 1mm up to index 5, then of 2mm: 6 is 12mm, not 11mm.
const char* const DirSpacing[8] = {"5mm", "6mm", "7mm", "8mm", "9mm", "10mm", "12mm", "14mm"};

// Shared with the Kestal8 vocabulary, so a change here reaches both families.
const char* const PowerOnDelay[4] = {"3 sec", "5 sec", "10 sec", "15 sec"};

const char* const PowerOnLevel[4] = {"Mute(-60 dB)", "-30dB", "-20dB", "-10dB"};

}  // namespace labels::kestal6
