// Entries of a Kestal16 instrument and the values a fresh instrument holds.
#include "Kestal16Sim.h"

namespace kestal16sim {

namespace {

// Appends the stem with the band numbers 1 to 16, without leading zeros. Code that builds a name
// from a band index has to count from 1 as well.
void addBands(std::vector<std::string>& names, const std::string& stem) {
    for (int k = 1; k <= 16; ++k) names.push_back(stem + std::to_string(k));
}

}  // namespace

// The order is the order on the wire: entry i sits at bit 16 + 32 * i of a block frame. Server and
// instrument both walk this list, so moving a name moves its word for both.
const std::vector<std::string>& configEntries() {
    static const std::vector<std::string> names = {"Num_Programs",
                                                   "Auto_Save",
                                                   "Auto_Telecoil",
                                                   "High_Power_Mode",
                                                   "Noise_Level",
                                                   "Power_On_Level",
                                                   "Power_On_Delay",
                                                   "ADir_Sensitivity",
                                                   "Dir_Mic_Cal_Input",
                                                   "Dir_Spacing",
                                                   "Dir_Mic_Cal",
                                                   "Power_On_Program",
                                                   "Switch_Mode",
                                                   "Program_Prompt_Mode",
                                                   "Warning_Prompt_Mode",
                                                   "Tone_Frequency",
                                                   "Prompt_Level",
                                                   "VC_Enable",
                                                   "VC_Analog_Range",
                                                   "VC_Num_Steps",
                                                   "Power_On_VC",
                                                   "VC_Step_Size",
                                                   "VC_Mode",
                                                   "VC_Prompt_Mode",
                                                   "Tessilon_Mode",
                                                   "Tessilon_Sensitivity"};
    return names;
}

// Builds the list once, on first use. It has 86 names; Matrix_Gain, for example, is at index 69
// and so starts at bit 16 + 32 * 69 = 2224 of the frame.
const std::vector<std::string>& programEntries() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"Input_Mux", "Preamp_Gain_1", "Preamp_Gain_2"};
        addBands(n, "Comp_Ratio_");
        addBands(n, "Comp_Threshold_");
        addBands(n, "MPO_Threshold_");
        n.insert(n.end(), {"Feedback_Canceller", "Noise_Reduction"});
        addBands(n, "Comp_Time_Consts_");
        n.push_back("Matrix_Gain");
        addBands(n, "BEQ_Gain_");
        return n;
    }();
    return names;
}

// Nine names, which makes this block's frame 16 + 32 * 9 = 304 bits long.
const std::vector<std::string>& mdaEntries() {
    static const std::vector<std::string> names = {"MANF_ID",       "MDA_0",        "MDA_1",
                                                   "MDA_2",         "MDA_3",        "ModelID",
                                                   "LayoutVersion", "AlgVer_Major", "AlgVer_Minor"};
    return names;
}

// Any number that is neither the config nor the manufacturer block is taken for a program, without
// a range check. Callers keep `block` below blockCount.
const std::vector<std::string>& blockEntries(unsigned block) {
    if (block == configBlock) return configEntries();
    if (block == mdaBlock) return mdaEntries();
    return programEntries();
}

// Program blocks count from 1, so block 1 is programs[0]. The checked at() throws when a memory
// holds fewer programs than the block number asks for.
Entries& blockOf(Memory& m, unsigned block) {
    if (block == configBlock) return m.config;
    if (block == mdaBlock) return m.mda;
    return m.programs.at(block - 1);
}

// Each config and program name is first set to 0 and then some get their own value. The zeros
// matter: a dictionary refuses names it does not hold, so an entry left out here could not be set
// later.
Memory defaultMemory() {
    Memory m;
    for (const auto& name : configEntries()) m.config[name] = 0;
    m.config["Num_Programs"] = 3;
    m.config["VC_Enable"] = 1;
    m.config["Noise_Level"] = 2;
    m.config["Prompt_Level"] = 3;

    Entries program;
    for (const auto& name : programEntries()) program[name] = 0;
    // With these values Server::response() is flat: a BEQ_Gain of 10 adds nothing, and a
    // Matrix_Gain of 20 gives 47 - 20 = 27 over the input level.
    program["Preamp_Gain_1"] = 4;
    program["Preamp_Gain_2"] = 4;
    for (int k = 1; k <= 16; ++k) {
        const std::string band = std::to_string(k);
        program["Comp_Ratio_" + band] = 10;
        program["Comp_Threshold_" + band] = 10;
        program["MPO_Threshold_" + band] = 2;
        program["Comp_Time_Consts_" + band] = 3;
        program["BEQ_Gain_" + band] = 10;
    }
    program["Feedback_Canceller"] = 1;
    program["Noise_Reduction"] = 1;
    program["Matrix_Gain"] = 20;
    // Each program slot starts as a copy of the same program.
    m.programs.assign(programSlots, program);

    // Nothing fills this block with zeros first, so each name of mdaEntries() has to be listed
    // here.
    m.mda = {{"MANF_ID", 17},      {"MDA_0", 0},        {"MDA_1", 1601},
             {"MDA_2", 0},         {"MDA_3", 4242},     {"ModelID", 3},
             {"LayoutVersion", 2}, {"AlgVer_Major", 1}, {"AlgVer_Minor", 4}};
    return m;
}

}  // namespace kestal16sim
