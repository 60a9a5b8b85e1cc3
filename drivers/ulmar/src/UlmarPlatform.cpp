// Ulmar's own platform: its record layouts, page layout and limits.
#include "UlmarPlatform.h"

#include "UlmarState.h"

namespace ulmar {

namespace {

using P = ParamIndex;
using C = ConfigIndex;

// n counts from 0, so page word 37 with n = 0 carries MANF_reserve_1. Only the low 16 bits of the
// I4 have a place on the page.
constexpr PageField manf(std::uint8_t word, std::int8_t n) {
    return {word, 0, 16, 16, Slot::Manf, nullptr, nullptr, n, false};
}

// Program words repeat every six words: word 3 of program 2 is page word 6 * 2 + 3 = 15, and five
// programs fill words 0..29. Where room is wider than read, as for FB_Notch with 6 and 3 bits, the
// field owns the extra bits when writing but only the low ones are taken back. The rooms within a
// word must not overlap.
constexpr PageField kUlmarPage[] = {
    program_field(0, 0, 3, 3, &P::input_mux),
    program_field(0, 3, 3, 3, &P::preamp_gain0),
    program_field(0, 6, 3, 3, &P::preamp_gain1),
    matrix_field(),
    program_field(0, 15, 1, 1, &P::Mic_Expansion),
    program_field(1, 0, 4, 4, &P::BEQ1_gain, 0),
    program_field(1, 4, 4, 4, &P::BEQ1_gain, 1),
    program_field(1, 8, 4, 4, &P::BEQ1_gain, 2),
    program_field(1, 12, 4, 4, &P::BEQ1_gain, 3),
    program_field(2, 0, 4, 4, &P::BEQ1_gain, 4),
    program_field(2, 4, 4, 4, &P::BEQ1_gain, 5),
    program_field(2, 8, 4, 4, &P::BEQ1_gain, 6),
    program_field(2, 12, 4, 4, &P::BEQ1_gain, 7),
    program_field(3, 0, 4, 4, &P::BEQ1_gain, 8),
    program_field(3, 4, 4, 4, &P::BEQ1_gain, 9),
    program_field(3, 8, 4, 4, &P::BEQ1_gain, 10),
    program_field(3, 12, 4, 4, &P::BEQ1_gain, 11),
    program_field(4, 0, 3, 3, &P::CRL),
    program_field(4, 3, 3, 3, &P::CRH),
    program_field(4, 6, 6, 3, &P::FB_Notch),
    program_field(4, 12, 3, 3, &P::threshold),
    program_field(4, 15, 1, 1, &P::Cal_Input),
    program_field(5, 0, 3, 3, &P::Low_Cut),
    program_field(5, 3, 3, 3, &P::High_Cut),
    program_field(5, 6, 5, 3, &P::MPO_level),
    program_field(5, 11, 5, 5, &P::Mic_Cal),
    config_field(30, 0, 3, 3, &C::FBN_MAP),
    config_field(30, 3, 3, 3, &C::LC_MAP),
    config_field(30, 6, 3, 3, &C::VC_Range),
    config_field(30, 9, 2, 2, &C::Tone_Level),
    config_field(30, 11, 5, 2, &C::Tone_Frequency),
    config_field(31, 0, 6, 3, &C::MPO_MAP),
    config_field(31, 6, 1, 1, &C::T1_DIR),
    config_field(31, 7, 1, 1, &C::T2_DIR),
    config_field(31, 8, 1, 1, &C::T3_DIR),
    config_field(31, 10, 1, 1, &C::VC_MAP),
    config_field(31, 11, 1, 1, &C::ATC),
    config_field(31, 12, 1, 1, &C::OutMode),
    config_field(31, 13, 1, 1, &C::SW_Mode),
    config_field(31, 14, 1, 1, &C::Low_Batt_Warning),
    config_field(31, 15, 1, 1, &C::Switch_Tone),
};

// Entries with room 0, the checksum word and the position fields of words 48..50, are read from
// the instrument but never written. MANF_ID owns all of word 33, yet only its low 8 bits are read
// back, which fits its limit of 255.
constexpr PageField kSharedTail[] = {
    config_field(32, 0, 3, 3, &C::TK_MAP),
    config_field(32, 3, 3, 3, &C::HC_MAP),
    config_field(32, 6, 2, 2, &C::number_of_programs),
    config_field(32, 8, 4, 4, &C::TimeConstants),
    config_field(32, 13, 3, 3, &C::CoilPGM),
    config_field(33, 0, 16, 8, &C::MANF_ID),
    config_field(34, 0, 16, 16, &C::reserved1),
    config_field(35, 0, 16, 16, &C::reserved2),
    config_field(36, 0, 16, 16, &C::reserved3),
    manf(37, 0),
    manf(38, 1),
    manf(39, 2),
    manf(40, 3),
    manf(41, 4),
    manf(42, 5),
    manf(43, 6),
    manf(44, 7),
    manf(45, 8),
    manf(46, 9),
    config_field(kChecksumWord, 0, 0, 16, &C::reserved4),
    config_field(48, 0, 0, 8, &C::T2_POS),
    config_field(48, 8, 0, 8, &C::T1_POS),
    config_field(49, 8, 0, 8, &C::T3_POS),
    config_field(50, 0, 0, 8, &C::VC_pos),
};

// Ulmar's own frames carry 18; the driver also takes 16 for BrannicNR instruments it programs.
bool ulmar_accepts(I2 id) {
    return id == 16 || id == 18;
}

// Each entry is a total range spread over 32 steps: 50, 40, 30 and 20 dB. For example, 30 / 32 =
// 0.9375.
constexpr float kUlmarVolumeSteps[] = {1.5625f, 1.25f, 0.9375f, 0.625f};

// Position 0 is full volume and higher positions attenuate: range 2 at position 16 gives -15 dB.
float ulmar_volume(const EarState&, I2 vc_range, I2 vc_pos) {
    return -static_cast<float>(vc_pos) * ulmar_volume_step(vc_range);
}

// The model multiplies this by MPO_level, so the highest level, 6, lowers the output limit by 24
// dB.
float ulmar_mpo_step(const EarState&) {
    return 4.0f;
}

// Positions in .p and .c index the raw records, and the limit arrays use the same order, so moving
// a field means changing both. BEQ1_gain is the first of twelve consecutive fields, 10..21, which
// is why matrix_gain sits at 22. The entries of .guarded are config positions too: 22 to 24 are
// reserved1 to reserved3. The first 22 config words, checked by Set_config, end with TimeConstants
// at 21.
const Platform kUlmar = {
    .name = "Ulmar",
    .own_platform_id = 18,
    .own_reply = 800,
    .highest_reply = 800,
    .own_identification = 0x518B,
    .chip_for_others = 81,
    .mute_chip = 81,
    .answer_chips = {80, 81, 84, 85, 86, 88, 89, 90},
    .update_rows = kWrittenRows,
    .accepts_platform_id = ulmar_accepts,
    .p = {.input_mux = 0,
          .preamp_gain0 = 1,
          .preamp_gain1 = 2,
          .CRL = 3,
          .CRH = 4,
          .threshold = 5,
          .Low_Cut = 7,
          .High_Cut = 8,
          .BEQ1_gain = 10,
          .matrix_gain = 22,
          .MPO_level = 23,
          .Cal_Input = 24,
          .Mic_Cal = 25,
          .Mic_Expansion = 6,
          .FB_Notch = 9,
          .Noise_Reduction = kNone,
          .FBC_Enable = kNone},
    .c = {.number_of_programs = 0,
          .VC_MAP = 1,
          .VC_Range = 2,
          .VC_pos = 3,
          .SW_Mode = 4,
          .TK_MAP = 5,
          .HC_MAP = 6,
          .LC_MAP = 7,
          .MPO_MAP = 8,
          .FBN_MAP = 9,
          .T1_DIR = 10,
          .T2_DIR = 11,
          .T3_DIR = 12,
          .CoilPGM = 13,
          .MANF_ID = 14,
          .OutMode = 15,
          .Switch_Tone = 16,
          .Low_Batt_Warning = 17,
          .Tone_Frequency = 18,
          .Tone_Level = 19,
          .ATC = 20,
          .TimeConstants = 21,
          .Mic_Expansion = kNone,
          .reserved1 = 22,
          .reserved2 = 23,
          .reserved3 = 24,
          .reserved4 = 25,
          .test = 26,
          .T1_POS = 27,
          .T2_POS = 28,
          .T3_POS = 29},
    .param_max = {5,  7,  7,  6,  6,  6,  1,  6,  6,  6,  15, 15, 15,
                  15, 15, 15, 15, 15, 15, 15, 15, 15, 47, 6,  1,  31},
    // number_of_programs: the page holds two bits, so at most four programs (code 3).
    .config_max = {3, 1, 4, 31, 1, 3, 3,  3,     3,     3,     1,     1,     1, 4, 255,
                   1, 1, 1, 3,  3, 1, 15, 65535, 65535, 65535, 65535, 65535, 6, 6, 6},
    .checked_config_words = 22,
    .page = kUlmarPage,
    .always_kept = {kNone, kNone, kNone, kNone},
    .guarded = {22, 23, 24, kNone},
    .brannic_reply_copies_out = false,
    .reset_programs = 5,
    .channel1_offset = -6.0f,
    .notch = true,
    .low_cut_step0 = 100.0f,
    .volume = ulmar_volume,
    .mpo_step = ulmar_mpo_step,
    .reserve_steps = ulmar_reserve_steps,
    .mpo_fit_first = false,
};

}  // namespace

// A range outside 0..3 gets 10 dB over 32 steps; this includes range 4, which config_max allows.
float ulmar_volume_step(I2 vc_range) {
    return vc_range >= 0 && vc_range <= 3 ? kUlmarVolumeSteps[vc_range] : 0.3125f;
}

// Turns a reserve gain into volume-control steps, the counterpart of ulmar_volume_step.
int ulmar_reserve_steps(const EarState&, I2 vc_range, I2 res_gain) {
    switch (vc_range) {
        case 0:
        case 1:
            // Ranges 0 and 1 take the number itself as the step count.
            return res_gain;
        case 2:
            // 32 steps span 30 dB here, so 15 becomes 16 steps. The integer division drops the
            // fraction: 10 gives 320 / 30 = 10 steps, or 9.375 dB.
            return res_gain * 32 / 30;
        case 3:
            return res_gain * 32 / 20;
        case 4:
            return res_gain * 32 / 10;
        default:
            return 0;
    }
}

// The span points into a constant table with static lifetime, so callers may keep it.
std::span<const PageField> shared_page_tail() {
    return kSharedTail;
}

// DriverState holds a reference to its platform rather than a copy, which works because this
// object lasts as long as the program.
const Platform& ulmar_platform() {
    return kUlmar;
}

}  // namespace ulmar
