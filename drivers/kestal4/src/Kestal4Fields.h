/*
 * Lets code loop over record fields that have separate names. An expression such as
 * (p.*kBandFields[k])[a] picks band k of program a, and the response model reads bands and ratios
 * this way. The driver uses the volume limit at the end to check a position.
 */
#pragma once
// The record's per-program fields as member pointers, in record order, with their names and
// the first value each does not allow.
#include "kestal4/Kestal4Records.h"

namespace kestal4 {

using ProgramField = I2x5 Kestal4_Params::*;

// The order matters: index k stands for band k + 1, and the model pairs it with its own band
// tables by that index.
inline constexpr ProgramField kBandFields[12] = {
    &Kestal4_Params::BEQ1_gain,  &Kestal4_Params::BEQ2_gain,  &Kestal4_Params::BEQ3_gain,
    &Kestal4_Params::BEQ4_gain,  &Kestal4_Params::BEQ5_gain,  &Kestal4_Params::BEQ6_gain,
    &Kestal4_Params::BEQ7_gain,  &Kestal4_Params::BEQ8_gain,  &Kestal4_Params::BEQ9_gain,
    &Kestal4_Params::BEQ10_gain, &Kestal4_Params::BEQ11_gain, &Kestal4_Params::BEQ12_gain};
inline constexpr ProgramField kRatioFields[4] = {
    &Kestal4_Params::C1_ratio, &Kestal4_Params::C2_ratio, &Kestal4_Params::C3_ratio,
    &Kestal4_Params::C4_ratio};

// `limit` is exclusive: 16 for a band gain allows codes up to 15, which the model turns into 0 dB.
struct ProgramFieldInfo {
    ProgramField field;
    const char* name;
    int limit;  // first value not allowed
};
// Limits agree with the model's tables, for example 7 ratios and 8 preamplifier gains. The size is
// written out, so removing a row without lowering it leaves a last entry with null pointers.
inline constexpr ProgramFieldInfo kProgramFields[27] = {
    {&Kestal4_Params::BEQ1_gain, "BEQ1_gain", 16},
    {&Kestal4_Params::BEQ2_gain, "BEQ2_gain", 16},
    {&Kestal4_Params::BEQ3_gain, "BEQ3_gain", 16},
    {&Kestal4_Params::BEQ4_gain, "BEQ4_gain", 16},
    {&Kestal4_Params::BEQ5_gain, "BEQ5_gain", 16},
    {&Kestal4_Params::BEQ6_gain, "BEQ6_gain", 16},
    {&Kestal4_Params::BEQ7_gain, "BEQ7_gain", 16},
    {&Kestal4_Params::BEQ8_gain, "BEQ8_gain", 16},
    {&Kestal4_Params::BEQ9_gain, "BEQ9_gain", 16},
    {&Kestal4_Params::BEQ10_gain, "BEQ10_gain", 16},
    {&Kestal4_Params::BEQ11_gain, "BEQ11_gain", 16},
    {&Kestal4_Params::BEQ12_gain, "BEQ12_gain", 16},
    {&Kestal4_Params::C1_ratio, "C1_ratio", 7},
    {&Kestal4_Params::C2_ratio, "C2_ratio", 7},
    {&Kestal4_Params::C3_ratio, "C3_ratio", 7},
    {&Kestal4_Params::C4_ratio, "C4_ratio", 7},
    {&Kestal4_Params::Expansion_Enable, "Expansion_Enable", 2},
    {&Kestal4_Params::FBC_Enable, "FBC_Enable", 2},
    {&Kestal4_Params::High_Cut, "High_Cut", 7},
    {&Kestal4_Params::input_mux, "input_mux", 7},
    {&Kestal4_Params::Low_Cut, "Low_Cut", 7},
    {&Kestal4_Params::matrix_gain, "matrix_gain", 48},
    {&Kestal4_Params::MPO_level, "MPO_level", 7},
    {&Kestal4_Params::Noise_Reduction, "Noise_Reduction", 4},
    {&Kestal4_Params::preamp_gain0, "preamp_gain0", 8},
    {&Kestal4_Params::preamp_gain1, "preamp_gain1", 8},
    {&Kestal4_Params::threshold, "threshold", 7},
};

// 31 with the analog control, else (VC_DigitalNumSteps + 1) x 5.
inline int max_vc_position(const Kestal4_Config& c) {
    // With VC_DigitalNumSteps at 3 the result is 20, and 20 itself is still a valid position.
    return c.VC_Mode == 0 ? 31 : (c.VC_DigitalNumSteps + 1) * 5;
}

}  // namespace kestal4
