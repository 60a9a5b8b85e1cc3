/*
 * Holds the display texts of the Kestal16 options; for a stored option, the position of a text is
 * the number kept in the server's dictionaries. The vocabulary in UKestal16Params.cpp points at
 * these tables and derives the range of a parameter from the label count, so inserting or
 * reordering texts changes what stored numbers mean. The header has to stay included, since its
 * extern declarations give these constant arrays the external linkage they would otherwise lack.
 */
#include "UKestal16Labels.h"

namespace labels::kestal16 {

const char* const PreGain[13] = {
    "0dB",  "3dB",  "6dB",  "9dB",  "12dB", "15dB", "18dB",
    "21dB", "24dB", "27dB", "30dB", "33dB", "36dB",
};

// Position n stands for 40 / (40 - n), rounded: 20 gives 40 / 20 = 2:1 and the last, 35, gives 40
// / 5 = 8:1.
const char* const Ratio[36] = {
    "1:1",    "1.03:1", "1.05:1", "1.08:1", "1.11:1", "1.14:1", "1.18:1", "1.21:1", "1.25:1",
    "1.29:1", "1.33:1", "1.38:1", "1.43:1", "1.48:1", "1.54:1", "1.60:1", "1.67:1", "1.74:1",
    "1.82:1", "1.9:1",  "2:1",    "2.11:1", "2.22:1", "2.35:1", "2.5:1",  "2.67:1", "2.86:1",
    "3.08:1", "3.33:1", "3.64:1", "4:1",    "4.44:1", "5:1",    "5.71:1", "6.67:1", "8:1",
};

// Even steps of 2 dB from 20, so position 31 reads 20 + 2 * 31 = 82dB.
const char* const Threshold[32] = {
    "20dB", "22dB", "24dB", "26dB", "28dB", "30dB", "32dB", "34dB", "36dB", "38dB", "40dB",
    "42dB", "44dB", "46dB", "48dB", "50dB", "52dB", "54dB", "56dB", "58dB", "60dB", "62dB",
    "64dB", "66dB", "68dB", "70dB", "72dB", "74dB", "76dB", "78dB", "80dB", "82dB",
};

const char* const FBC[3] = {
    "off",
    "Normal",
    "Aggressive",
};

const char* const NoiseReduction[5] = {
    "off", "Low (7dB)", "Medium (10dB)", "High (13dB)", "Highest (17dB)",
};

const char* const TimeConst[9] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8",
};

// Here 0 reads on and 1 reads off, so a table that starts with off can't replace this one.
const char* const OnOff[2] = {
    "on",
    "off",
};

const char* const NoiseLevel[8] = {
    "30dB SPL", "35dB SPL", "40dB SPL", "45dB SPL", "50dB SPL", "55dB SPL", "60dB SPL", "65dB SPL",
};

const char* const PowerOnLevel[4] = {
    "Mute(-60dB)",
    "-30dB",
    "-20dB",
    "-10dB",
};

const char* const PowerOnDelay[4] = {
    "0 sec",
    "5 sec",
    "10 sec",
    "15 sec",
};

const char* const PGMStartup[6] = {
    "Program 1", "Program 2", "Program 3", "Program 4", "Program 5", "Program 6",
};

const char* const SwitchMode[4] = {
    "Momentary",
    "Static",
    "Multifunction Pushbutton",
    "Tessilon",
};

const char* const PromptMode[3] = {
    "Off",
    "Tones",
    "Voice Prompts",
};

const char* const WarningMode[3] = {
    "off",
    "Tones",
    "Voice Prompts",
};

const char* const ToneLevel[7] = {
    "70dB", "75dB", "80dB", "85dB", "90dB", "95dB", "100dB",
};

const char* const VCStartUp[31] = {
    "VC Position 0 (max volume)",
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
};

const char* const VCMode[4] = {
    "Analog VC Enabled",
    "Digital VC Enabled",
    "Multi-function Rocker",
    "Single push button VC",
};

const char* const VCPromptMode[3] = {
    "None",
    "Press tones with min and max tones",
    "Press tones with min and max voice prompts",
};

const char* const TessilonMode[2] = {
    "Single Tap",
    "Double Tap",
};

const char* const TessilonSensitivity[2] = {
    "Normal",
    "High",
};

// Positions 1 to 14 are 500 Hz times the position, but the two ends are not.
const char* const BandFrequencies[16] = {
    "125Hz",  "500Hz",  "1000Hz", "1500Hz", "2000Hz", "2500Hz", "3000Hz", "3500Hz",
    "4000Hz", "4500Hz", "5000Hz", "5500Hz", "6000Hz", "6500Hz", "7000Hz", "7625Hz",
};

}  // namespace labels::kestal16
