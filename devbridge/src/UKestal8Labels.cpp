/*
 * Defines the option texts of four Kestal8 settings; the array sizes must match the header's
 * extern declarations, and moving an entry changes the text found at that index.
 */
#include "UKestal8Labels.h"

namespace labels::kestal8 {

const char* const ATC[2] = {"Disable Auto Telecoil Switch", "Enable Auto Telecoil Switch"};

const char* const PowerOnLevel[4] = {"Mute", "-10dB", "-20dB", "-30dB"};

const char* const SwitchMode[3] = {"Momentary", "Static", "Multi-Function PB"};

const char* const VCPromptMode[5] = {"Off", "Beep on press, 3 Beeps Max or Min Volume",
                                     "Beep on press, Voice Prompt on Max or Min Volume",
                                     "Series of Beeps on Press*",
                                     "Beep on press with Voice Prompt for Volume Level*"};

}  // namespace labels::kestal8
