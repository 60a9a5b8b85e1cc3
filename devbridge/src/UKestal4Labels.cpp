/*
 * Holds the option texts that the Kestal4 vocabulary pairs with its fields, where the position in
 * a table is the stored code.
 */
#include "UKestal4Labels.h"

namespace labels::kestal4 {

const char* const InputMux[7] = {"AI0 (TC)",
                                 "AI1 (Mic 1)",
                                 "AI2 (DAI/AUX)",
                                 "AI3 (Mic 2)",
                                 "Fixed Hyper Cardioid (AI1-AI3)",
                                 "AI1 +AI2 (Mic1+DAI)",
                                 "AI0 + AI3 (TC+Mic2)"};

// Code 0 is "1:1" and code 4 is "2.0:1"; the highest code, 6, is the limit guidedGain sets for
// Ratio.
const char* const Ratio[7] = {"1:1", "1.14:1", "1.33:1", "1.6:1", "2.0:1", "2.56:1", "4.0:1"};

// Each code after 0 lowers the level by 4 dB, so code 3 reads "-12dB".
const char* const MPO[7] = {"MUO", "-4dB", "-8dB", "-12dB", "-16dB", "-20dB", "-24dB"};

const char* const LowCut[7] = {"200Hz", "500Hz", "750Hz", "1000Hz", "1500Hz", "2000Hz", "3000Hz"};

// The frequency falls as the code rises.
const char* const HighCut[7] = {"off", "4000Hz", "3150Hz", "2500Hz", "2000Hz", "1600Hz", "1250Hz"};

const char* const MicExpansion[2] = {"Disable Expansion", "Enable Expansion"};

const char* const AutoSave[2] = {"Use program_StartUp and VC_Startup",
                                 "Autosave digital VC position and Program to power up to."};

const char* const TrimmerMap[3] = {"Trimmer not mapped", "Mapped to T1", "Mapped to T2"};

const char* const TrimmerDirection[2] = {"Forward rotation", "Reverse rotation"};

}  // namespace labels::kestal4
