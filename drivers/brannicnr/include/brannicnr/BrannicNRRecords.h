/*
 * Fixes the memory layout of the records exchanged with the driver and has the compiler verify it.
 * The parameter record is an unbroken run of equally sized fields, while the configuration record
 * puts 16-bit values first and 32-bit values after them, with the gap between the two spelled out.
 * The assertions after each struct tie its fields to byte positions, so an edit that moves one
 * stops the build instead of silently shifting data at the boundary. The remaining records are
 * aliases of the Ulmar types, so a change to those takes effect here too.
 */
#pragma once
// Records of the BrannicNR driver's export boundary (type library "Brannic"): the Ulmar layouts
// with the BrannicNR parameter set. Sizes and offsets bind.
#include <cstddef>
#include <cstdint>

#include "ulmar/UlmarRecords.h"

// 26 fields of 10 bytes each, without gaps, give the 260 bytes asserted below. Declaration order
// is the layout: a field's offset is ten times its zero-based position.
struct BrannicNR_Params {
    ulmar::I2x5 input_mux, preamp_gain0, preamp_gain1, CRL, CRH, threshold, Low_Cut, High_Cut,
        Noise_Reduction;
    // BEQn_gain sits at 80 + 10n, so band 1 is at 90 and band 12 at 200.
    ulmar::I2x5 BEQ1_gain, BEQ2_gain, BEQ3_gain, BEQ4_gain, BEQ5_gain, BEQ6_gain, BEQ7_gain,
        BEQ8_gain, BEQ9_gain, BEQ10_gain, BEQ11_gain, BEQ12_gain;
    ulmar::I2x5 matrix_gain, MPO_level, FBC_Enable, Cal_Input, Mic_Cal;
};
// The size alone would not notice two fields of equal size trading places; the offset checks that
// follow do. The alignment of 2 means that the record may start at any even address.
static_assert(sizeof(BrannicNR_Params) == 260 && alignof(BrannicNR_Params) == 2);
static_assert(offsetof(BrannicNR_Params, input_mux) == 0);
static_assert(offsetof(BrannicNR_Params, preamp_gain0) == 10);
static_assert(offsetof(BrannicNR_Params, preamp_gain1) == 20);
static_assert(offsetof(BrannicNR_Params, CRL) == 30);
static_assert(offsetof(BrannicNR_Params, CRH) == 40);
static_assert(offsetof(BrannicNR_Params, threshold) == 50);
static_assert(offsetof(BrannicNR_Params, Low_Cut) == 60);
static_assert(offsetof(BrannicNR_Params, High_Cut) == 70);
static_assert(offsetof(BrannicNR_Params, Noise_Reduction) == 80);
static_assert(offsetof(BrannicNR_Params, BEQ1_gain) == 90);
static_assert(offsetof(BrannicNR_Params, BEQ2_gain) == 100);
static_assert(offsetof(BrannicNR_Params, BEQ3_gain) == 110);
static_assert(offsetof(BrannicNR_Params, BEQ4_gain) == 120);
static_assert(offsetof(BrannicNR_Params, BEQ5_gain) == 130);
static_assert(offsetof(BrannicNR_Params, BEQ6_gain) == 140);
static_assert(offsetof(BrannicNR_Params, BEQ7_gain) == 150);
static_assert(offsetof(BrannicNR_Params, BEQ8_gain) == 160);
static_assert(offsetof(BrannicNR_Params, BEQ9_gain) == 170);
static_assert(offsetof(BrannicNR_Params, BEQ10_gain) == 180);
static_assert(offsetof(BrannicNR_Params, BEQ11_gain) == 190);
static_assert(offsetof(BrannicNR_Params, BEQ12_gain) == 200);
static_assert(offsetof(BrannicNR_Params, matrix_gain) == 210);
static_assert(offsetof(BrannicNR_Params, MPO_level) == 220);
static_assert(offsetof(BrannicNR_Params, FBC_Enable) == 230);
static_assert(offsetof(BrannicNR_Params, Cal_Input) == 240);
static_assert(offsetof(BrannicNR_Params, Mic_Cal) == 250);

// 29 two-byte values fill bytes 0 to 57, the padding takes 58 and 59, and ten four-byte values
// fill 60 to 99, which makes 100 bytes.
struct BrannicNR_Config {
    ulmar::I2 number_of_programs, VC_MAP, VC_Range, VC_pos, TK_MAP, HC_MAP, LC_MAP, MPO_MAP, T1_DIR,
        T2_DIR;
    ulmar::I2 T3_DIR, CoilPGM, MANF_ID, OutMode, Switch_Tone, Low_Batt_Warning, Tone_Frequency,
        Tone_Level, ATC, TimeConstants;
    // The reserved fields hold their places: dropping one would move test and the T positions down
    // by two bytes.
    ulmar::I2 Mic_Expansion, reserved1, reserved2, reserved3, reserved4, test, T1_POS, T2_POS,
        T3_POS;
    // Names the two bytes that the compiler would insert anyway, because the four-byte values
    // after it need an offset divisible by 4 and T3_POS ends at 58.
    ulmar::I2 padding;
    // MANF_reserve_n sits at 56 + 4n, from 60 for the first to 96 for the tenth.
    ulmar::I4 MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    ulmar::I4 MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
};
// The four-byte fields raise the alignment to 4, unlike the parameter record's 2. As 100 is a
// multiple of 4, no tail padding is added and array elements lie exactly 100 bytes apart.
static_assert(sizeof(BrannicNR_Config) == 100 && alignof(BrannicNR_Config) == 4);
static_assert(offsetof(BrannicNR_Config, number_of_programs) == 0);
static_assert(offsetof(BrannicNR_Config, VC_MAP) == 2);
static_assert(offsetof(BrannicNR_Config, VC_Range) == 4);
static_assert(offsetof(BrannicNR_Config, VC_pos) == 6);
static_assert(offsetof(BrannicNR_Config, TK_MAP) == 8);
static_assert(offsetof(BrannicNR_Config, HC_MAP) == 10);
static_assert(offsetof(BrannicNR_Config, LC_MAP) == 12);
static_assert(offsetof(BrannicNR_Config, MPO_MAP) == 14);
static_assert(offsetof(BrannicNR_Config, T1_DIR) == 16);
static_assert(offsetof(BrannicNR_Config, T2_DIR) == 18);
static_assert(offsetof(BrannicNR_Config, T3_DIR) == 20);
static_assert(offsetof(BrannicNR_Config, CoilPGM) == 22);
static_assert(offsetof(BrannicNR_Config, MANF_ID) == 24);
static_assert(offsetof(BrannicNR_Config, OutMode) == 26);
static_assert(offsetof(BrannicNR_Config, Switch_Tone) == 28);
static_assert(offsetof(BrannicNR_Config, Low_Batt_Warning) == 30);
static_assert(offsetof(BrannicNR_Config, Tone_Frequency) == 32);
static_assert(offsetof(BrannicNR_Config, Tone_Level) == 34);
static_assert(offsetof(BrannicNR_Config, ATC) == 36);
static_assert(offsetof(BrannicNR_Config, TimeConstants) == 38);
static_assert(offsetof(BrannicNR_Config, Mic_Expansion) == 40);
static_assert(offsetof(BrannicNR_Config, reserved1) == 42);
static_assert(offsetof(BrannicNR_Config, reserved2) == 44);
static_assert(offsetof(BrannicNR_Config, reserved3) == 46);
static_assert(offsetof(BrannicNR_Config, reserved4) == 48);
static_assert(offsetof(BrannicNR_Config, test) == 50);
static_assert(offsetof(BrannicNR_Config, T1_POS) == 52);
static_assert(offsetof(BrannicNR_Config, T2_POS) == 54);
static_assert(offsetof(BrannicNR_Config, T3_POS) == 56);
// The step from 56 to 60 covers T3_POS and the padding, which has no assertion of its own; this
// line and the one before it pin it down.
static_assert(offsetof(BrannicNR_Config, MANF_reserve_1) == 60);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_2) == 64);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_3) == 68);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_4) == 72);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_5) == 76);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_6) == 80);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_7) == 84);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_8) == 88);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_9) == 92);
static_assert(offsetof(BrannicNR_Config, MANF_reserve_10) == 96);

// The detect, target and response records share the Ulmar layouts.
using BrannicNR_Detect_data = Ulmar_Detect_data;
using BrannicNR_Target = Ulmar_Target;
using BrannicNR_Response = Ulmar_Response;
using BrannicNR_Response_Int = Ulmar_Response_Int;
