/*
 * Lists record members as tables of member pointers, so that code can walk bands and channels by
 * index, although the records give each one a separate named field. A value is reached as
 * (record.*table[k])[program], with both indexes starting at 0. Tables for names and fields run in
 * parallel, so an entry added or moved in one needs the same change in the other. The shared
 * tables are templates over the record type, which is what lets copyCommonFields pair up two
 * different records by position.
 */
#pragma once
// Per-program fields of the three parameter records as tables, so conversions and checks
// loop over bands and channels while keeping the records' own field names.
#include <array>

#include "kestal6/Kestal6Records.h"

namespace kestal6 {

// Matches the five elements of I2x5 and R4x5, so valid program indexes are 0 to 4.
constexpr int kPrograms = 5;
constexpr int kBands = 12;
// The response model gives each channel two neighbouring bands, so kBands has to stay twice
// kChannels.
constexpr int kChannels = 6;

// Points to a whole five-program array within a record, not to a single value.
template <class R>
using Field = I2x5 R::*;

template <class R>
struct NamedField {
    // Not owned, so it must point to text that outlives the entry, such as a string literal.
    const char* name;
    Field<R> field;
};

// Fields every record shares (names, order of the range checks).
template <class R>
struct CommonFields {
    // Index k is band k + 1: beq[0] is BEQ1_gain and beq[11] is BEQ12_gain.
    static constexpr std::array<Field<R>, kBands> beq{
        &R::BEQ1_gain, &R::BEQ2_gain,  &R::BEQ3_gain,  &R::BEQ4_gain,
        &R::BEQ5_gain, &R::BEQ6_gain,  &R::BEQ7_gain,  &R::BEQ8_gain,
        &R::BEQ9_gain, &R::BEQ10_gain, &R::BEQ11_gain, &R::BEQ12_gain};
    static constexpr std::array<const char*, kBands> beqNames{
        "BEQ1_gain", "BEQ2_gain", "BEQ3_gain", "BEQ4_gain",  "BEQ5_gain",  "BEQ6_gain",
        "BEQ7_gain", "BEQ8_gain", "BEQ9_gain", "BEQ10_gain", "BEQ11_gain", "BEQ12_gain"};
    static constexpr std::array<Field<R>, kChannels> expTK{
        &R::C1_ExpTK, &R::C2_ExpTK, &R::C3_ExpTK, &R::C4_ExpTK, &R::C5_ExpTK, &R::C6_ExpTK};
    static constexpr std::array<const char*, kChannels> expTKNames{
        "C1_ExpTK", "C2_ExpTK", "C3_ExpTK", "C4_ExpTK", "C5_ExpTK", "C6_ExpTK"};
    static constexpr std::array<Field<R>, kChannels> mpo{&R::C1_MPO, &R::C2_MPO, &R::C3_MPO,
                                                         &R::C4_MPO, &R::C5_MPO, &R::C6_MPO};
    static constexpr std::array<const char*, kChannels> mpoNames{"C1_MPO", "C2_MPO", "C3_MPO",
                                                                 "C4_MPO", "C5_MPO", "C6_MPO"};
    static constexpr std::array<Field<R>, kChannels> tk{&R::C1_TK, &R::C2_TK, &R::C3_TK,
                                                        &R::C4_TK, &R::C5_TK, &R::C6_TK};
    static constexpr std::array<const char*, kChannels> tkNames{"C1_TK", "C2_TK", "C3_TK",
                                                                "C4_TK", "C5_TK", "C6_TK"};
    static constexpr std::array<Field<R>, kChannels> timeConstants{
        &R::TimeConstants1, &R::TimeConstants2, &R::TimeConstants3,
        &R::TimeConstants4, &R::TimeConstants5, &R::TimeConstants6};
    static constexpr std::array<const char*, kChannels> timeConstantNames{
        "TimeConstants1", "TimeConstants2", "TimeConstants3",
        "TimeConstants4", "TimeConstants5", "TimeConstants6"};

    // Global here means not split by band or channel; the values still differ per program.
    struct Global {
        const char* name;
        Field<R> field;
        I2 max;  // every global ranges from 0
    };
    // The count is written out and must equal the number of entries. With too few, the rest would
    // hold null member pointers, which the loops over this table would then use.
    static constexpr std::array<Global, 11> globals{{
        {"Exp_Attack", &R::Exp_Attack, 7},
        {"Exp_Ratio", &R::Exp_Ratio, 3},
        {"Exp_Release", &R::Exp_Release, 7},
        {"FBC_Enable", &R::FBC_Enable, 1},
        {"input_mux", &R::input_mux, 14},
        {"matrix_gain", &R::matrix_gain, 47},
        {"MPO_Attack", &R::MPO_Attack, 3},
        {"MPO_Release", &R::MPO_Release, 3},
        {"Noise_Reduction", &R::Noise_Reduction, 3},
        {"preamp_gain0", &R::preamp_gain0, 7},
        {"preamp_gain1", &R::preamp_gain1, 7},
    }};
};

// Ratio fields of the native record and the views, in channel order 1 to 6.
template <class R>
struct RatioFields {
    // These ratios are real numbers. The classic record stores its ratios as integer codes, so it
    // cannot use this table and has its own in ClassicFields.
    static constexpr std::array<R4x5 R::*, kChannels> ratio{
        &R::C1_Ratio, &R::C2_Ratio, &R::C3_Ratio, &R::C4_Ratio, &R::C5_Ratio, &R::C6_Ratio};
};

struct NativeFields {
    // Gain codes count downwards: the response model takes 2 dB off per step, so code 3 means -6
    // dB.
    static constexpr std::array<Field<Kestal6_Params>, kChannels> gain{
        &Kestal6_Params::C1_Gain, &Kestal6_Params::C2_Gain, &Kestal6_Params::C3_Gain,
        &Kestal6_Params::C4_Gain, &Kestal6_Params::C5_Gain, &Kestal6_Params::C6_Gain};
};

struct ClassicFields {
    using R = Kestal6_ParamsClassic;
    // Holds ratio codes, which have to be converted before they can stand in for the native
    // record's real ratios.
    static constexpr std::array<Field<R>, kChannels> ratio{
        &R::C1_Ratio, &R::C2_Ratio, &R::C3_Ratio, &R::C4_Ratio, &R::C5_Ratio, &R::C6_Ratio};
    static constexpr std::array<const char*, kChannels> ratioNames{
        "C1_Ratio", "C2_Ratio", "C3_Ratio", "C4_Ratio", "C5_Ratio", "C6_Ratio"};
};

struct HighLowFields {
    using R = Kestal6_ParamsHighLowGain;
    static constexpr std::array<Field<R>, kChannels> highGain{&R::C1_HighGain, &R::C2_HighGain,
                                                              &R::C3_HighGain, &R::C4_HighGain,
                                                              &R::C5_HighGain, &R::C6_HighGain};
    static constexpr std::array<const char*, kChannels> highGainNames{
        "C1_HighGain", "C2_HighGain", "C3_HighGain", "C4_HighGain", "C5_HighGain", "C6_HighGain"};
    // Has no table of names, unlike highGain and lowGain, but must keep the same channel order as
    // highGain.
    static constexpr std::array<Field<R>, kChannels> highGainMin{
        &R::C1_HighGainMin, &R::C2_HighGainMin, &R::C3_HighGainMin,
        &R::C4_HighGainMin, &R::C5_HighGainMin, &R::C6_HighGainMin};
    static constexpr std::array<Field<R>, kChannels> lowGain{&R::C1_LowGain, &R::C2_LowGain,
                                                             &R::C3_LowGain, &R::C4_LowGain,
                                                             &R::C5_LowGain, &R::C6_LowGain};
    static constexpr std::array<const char*, kChannels> lowGainNames{
        "C1_LowGain", "C2_LowGain", "C3_LowGain", "C4_LowGain", "C5_LowGain", "C6_LowGain"};
};

// Copies every per-program field the two records share by name (not gains or ratios).
template <class To, class From>
void copyCommonFields(To& to, const From& from, int p) {
    using T = CommonFields<To>;
    using F = CommonFields<From>;
    // Copies one program only, so a full conversion needs a call for each p from 0 to 4. Nothing
    // checks p, and fields without a program index, such as ActiveProgram, are left to the caller.
    for (int k = 0; k < kBands; ++k) (to.*T::beq[k])[p] = (from.*F::beq[k])[p];
    for (int c = 0; c < kChannels; ++c) {
        (to.*T::expTK[c])[p] = (from.*F::expTK[c])[p];
        (to.*T::mpo[c])[p] = (from.*F::mpo[c])[p];
        (to.*T::tk[c])[p] = (from.*F::tk[c])[p];
        (to.*T::timeConstants[c])[p] = (from.*F::timeConstants[c])[p];
    }
    // Pairs entries by position, which works because both tables come from the same template and
    // so have the same order.
    for (std::size_t g = 0; g < T::globals.size(); ++g)
        (to.*T::globals[g].field)[p] = (from.*F::globals[g].field)[p];
}

}  // namespace kestal6
