/*
 * Lists the parameter and configuration fields as pointers to members, so that code can walk them
 * by channel, band or table entry instead of naming each one. The limit tables pair those fields
 * with their highest values, and the default setters write through the same channel and band
 * tables. A field is reached as (p.*kBand[b])[program].
 */
#include "Kestal8State.h"

namespace kestal8 {

using P = Kestal8_Params;
using C = Kestal8_Config;

// Entries stand in channel order: index 0 is channel 1. The response model uses the same index for
// its weights and limits, so the order must not change.
const std::array<ParamsField, kChannels> kRatio{&P::C1_Ratio, &P::C2_Ratio, &P::C3_Ratio,
                                                &P::C4_Ratio, &P::C5_Ratio, &P::C6_Ratio,
                                                &P::C7_Ratio, &P::C8_Ratio};
const std::array<ParamsField, kChannels> kKnee{&P::C1_TK, &P::C2_TK, &P::C3_TK, &P::C4_TK,
                                               &P::C5_TK, &P::C6_TK, &P::C7_TK, &P::C8_TK};
const std::array<ParamsField, kChannels> kMpo{&P::C1_MPO, &P::C2_MPO, &P::C3_MPO, &P::C4_MPO,
                                              &P::C5_MPO, &P::C6_MPO, &P::C7_MPO, &P::C8_MPO};
const std::array<ParamsField, kBands> kBand{
    &P::BEQ1_gain, &P::BEQ2_gain, &P::BEQ3_gain, &P::BEQ4_gain,  &P::BEQ5_gain,  &P::BEQ6_gain,
    &P::BEQ7_gain, &P::BEQ8_gain, &P::BEQ9_gain, &P::BEQ10_gain, &P::BEQ11_gain, &P::BEQ12_gain};

// The size must equal the entries written below: 3 + 3 * 8 + 12 + 4 = 43. A new field needs a
// larger size here and in the header.
const std::array<ParamsLimit, 43> kParamsLimits = [] {
    std::array<ParamsLimit, 43> l{};
    std::size_t i = 0;
    l[i++] = {&P::input_mux, 15};
    l[i++] = {&P::preamp_gain0, 7};
    l[i++] = {&P::preamp_gain1, 7};
    for (auto f : kRatio) l[i++] = {f, 15};
    for (auto f : kKnee) l[i++] = {f, 7};
    for (auto f : kMpo) l[i++] = {f, 15};
    for (auto f : kBand) l[i++] = {f, 20};
    l[i++] = {&P::matrix_gain, 47};
    l[i++] = {&P::Noise_Reduction, 4};
    l[i++] = {&P::FBC_Enable, 1};
    l[i++] = {&P::TimeConstants, 8};
    return l;
}();

// The two numbers differ only where the page field is too narrow for the first: two bits hold at
// most 3, five bits at most 31.
const std::array<ConfigLimit, 25> kConfigLimits{{
    {&C::AutoSave_Enable, 1, 1},
    {&C::ATC, 1, 1},
    {&C::EnableHPmode, 1, 1},
    {&C::Noise_Level, 7, 7},
    {&C::POL, 3, 3},
    {&C::POD, 3, 3},
    {&C::AD_Sens, 3, 3},
    {&C::Cal_Input, 1, 1},
    {&C::Dir_Spacing, 7, 7},
    {&C::Mic_Cal, 31, 31},
    {&C::number_of_programs, 4, 3},  // two bits on the page
    {&C::PGM_Startup, 4, 3},         // two bits
    {&C::Switch_Mode, 2, 2},
    {&C::Program_Prompt_Mode, 2, 2},
    {&C::Warning_Prompt_Mode, 2, 2},
    {&C::Tone_Frequency, 3, 3},
    {&C::Tone_Level, 6, 6},
    {&C::VC_Enable, 1, 1},
    {&C::VC_Analog_Range, 4, 4},
    {&C::VC_Digital_Numsteps, 5, 5},
    {&C::VC_Digital_Startup, 100, 31},  // five bits
    {&C::VC_Digital_Stepsize, 5, 5},
    {&C::VC_Mode, 3, 3},
    {&C::VC_pos, 31, 31},
    {&C::VC_Prompt_Mode, 4, 4},
}};

const std::array<I4 C::*, 10> kManfReserve{
    &C::MANF_reserve_1, &C::MANF_reserve_2, &C::MANF_reserve_3, &C::MANF_reserve_4,
    &C::MANF_reserve_5, &C::MANF_reserve_6, &C::MANF_reserve_7, &C::MANF_reserve_8,
    &C::MANF_reserve_9, &C::MANF_reserve_10};

// `i` indexes the per-program arrays directly, so it must lie in 0..kPrograms - 1.
void set_program_params(Kestal8_Params& p, int i, I2 inputMux, I2 matrixGain, I2 fbcEnable) {
    p.input_mux[i] = inputMux;
    p.preamp_gain0[i] = 4;
    p.preamp_gain1[i] = 4;
    // In the response model these codes mean ratio 1, a knee of 50 dB and a limit of 0 dB relative
    // to saturation; band code 18 below means -4 dB.
    for (int c = 0; c < kChannels; ++c) {
        (p.*kRatio[c])[i] = 0;
        (p.*kKnee[c])[i] = 2;
        (p.*kMpo[c])[i] = 1;
    }
    for (auto band : kBand) (p.*band)[i] = 18;
    p.matrix_gain[i] = matrixGain;
    p.Noise_Reduction[i] = 0;
    p.FBC_Enable[i] = fbcEnable;
    p.TimeConstants[i] = 7;
}

void set_default_params(Kestal8_Params& p) {
    // Every program starts out the same, with input 0, matrix gain 15 and FBC_Enable 1.
    for (int i = 0; i < kPrograms; ++i) set_program_params(p, i, 0, 15, 1);
}

}  // namespace kestal8
