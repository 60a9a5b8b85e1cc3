/*
 * Defines the option-label tables as constant arrays of string literals, which live as long as the
 * program. A TLabelTable made from one of them keeps just a pointer to the array and the length
 * taken from its bound, so no text is copied and a label is found purely by its position.
 * Reordering entries therefore changes what an index reads, even though everything still compiles.
 */
#include "UpublicLabels.h"

namespace labels {

// The bound must agree with the extern declaration. Too many labels fail to compile, but too few
// leave null pointers at the end that still count as entries.
const char* const ProgramTypes[11] = {"universal",      "noisy_environment",
                                      "tv_music",       "telephone_acoustically",
                                      "telephone_t_",   "telephone_microphone_mt_",
                                      "outdoor_sports", "privacy",
                                      "directional",    "tinnitus",
                                      "tinnitus_t_"};

// An array even for one label, so that it converts to a TLabelTable with Count 1.
const char* const ProgramTypeUniversal[1] = {"universal"};

const char* const OffOn[2] = {"off", "on"};

const char* const DisabledEnabled[2] = {"Disabled", "Enabled"};

// Runs downwards, so a higher index means less gain: index 0 reads "47dB", index 12 "35dB" and
// index 47 "0dB".
const char* const MatrixGain48[48] = {
    "47dB", "46dB", "45dB", "44dB", "43dB", "42dB", "41dB", "40dB", "39dB", "38dB", "37dB", "36dB",
    "35dB", "34dB", "33dB", "32dB", "31dB", "30dB", "29dB", "28dB", "27dB", "26dB", "25dB", "24dB",
    "23dB", "22dB", "21dB", "20dB", "19dB", "18dB", "17dB", "16dB", "15dB", "14dB", "13dB", "12dB",
    "11dB", "10dB", "9dB",  "8dB",  "7dB",  "6dB",  "5dB",  "4dB",  "3dB",  "2dB",  "1dB",  "0dB"};

// Both ends are included, hence 40 / 2 + 1 = 21 entries.
const char* const EvenSteps21[21] = {"0",  "2",  "4",  "6",  "8",  "10", "12",
                                     "14", "16", "18", "20", "22", "24", "26",
                                     "28", "30", "32", "34", "36", "38", "40"};

// Indexes 14 and 15 both read "Open", so the text alone cannot give the index back; the repeat
// keeps the table at 16 entries.
const char* const InputMux16[16] = {"MIC1",
                                    "DAI",
                                    "TC+",
                                    "MIC2",
                                    "Fixed Directional - Cardioid",
                                    "Fixed Directional - SuperCardioid",
                                    "Fixed Directional - HyperCardioid",
                                    "Adaptive Directional - Cardioid",
                                    "Adaptive Directional - SuperCardioid",
                                    "Adaptive Directional - HyperCardioid",
                                    "Noise Generator",
                                    "MIC1 + TC+",
                                    "MIC1 + DAI",
                                    "MIC1 + Noise Generator",
                                    "Open",
                                    "Open"};

const char* const ADSense4[4] = {"Low", "Mid", "High", "Highest"};

}  // namespace labels
