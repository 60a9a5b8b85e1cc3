// What BrannicNR does differently from Ulmar: its records, the page words it packs differently,
// its chip codes, its limits, and the volume, output-limit and reserve steps of platform 22 and
// of the VC mode.
#include "BrannicNRPlatform.h"

#include "UlmarState.h"

namespace brannicnr {

namespace {

using namespace ulmar;
using P = ParamIndex;
using C = ConfigIndex;

// CRL and CRH are written twice and read from their first copy. Word 51 is not read: it is not
// the factory word 35 that reserved2 carries.
constexpr PageField kPage[] = {
    program_field(0, 0, 3, 3, &P::input_mux),
    program_field(0, 3, 3, 3, &P::preamp_gain0),
    program_field(0, 6, 3, 3, &P::preamp_gain1),
    matrix_field(),
    program_field(0, 15, 1, 1, &P::FBC_Enable),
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
    program_field(4, 3, 3, 0, &P::CRL),
    program_field(4, 6, 3, 3, &P::CRH),
    program_field(4, 9, 3, 0, &P::CRH),
    program_field(4, 12, 3, 3, &P::threshold),
    program_field(4, 15, 1, 1, &P::Cal_Input),
    program_field(5, 0, 3, 3, &P::Low_Cut),
    program_field(5, 3, 3, 3, &P::High_Cut),
    program_field(5, 6, 3, 3, &P::MPO_level),
    program_field(5, 9, 2, 2, &P::Noise_Reduction),
    program_field(5, 11, 5, 5, &P::Mic_Cal),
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
    config_field(31, 13, 1, 1, &C::Mic_Expansion),
    config_field(31, 14, 1, 1, &C::Low_Batt_Warning),
    config_field(31, 15, 1, 1, &C::Switch_Tone),
};

// The second platform id this driver takes besides its own 16. The volume, output-limit and
// reserve functions below branch on it, so each instrument's stored Platform_ID picks the
// arithmetic.
constexpr I2 kVariant22 = 22;

// Hooked into the table as accepts_platform_id. Only 16, which is also own_platform_id, and 22
// pass; every other id answers false.
bool accepts(I2 id) {
    return id == 16 || id == kVariant22;
}

// Turns a volume control position into a gain change: position 0 gives zero and higher positions
// go further negative, by a step that vc_range selects. The step sizes belong with the counts in
// reserve_steps, so a change to one needs the matching change in the other.
float volume(const EarState& ear, I2 vc_range, I2 vc_pos) {
    const auto pos = static_cast<float>(vc_pos);
    // The VC mode is tested before the platform, so it overrides the platform 22 steps as well.
    // Ranges 0 and 1 step by 3 and all others by 2: position 4 in range 0 gives -12, in range 2 it
    // gives -8.
    if (ear.vc_mode == 1) return -pos * (vc_range == 0 || vc_range == 1 ? 3.0f : 2.0f);
    if (ear.Platform_ID == kVariant22) {
        static constexpr float steps[] = {1.25f, 1.0f, 0.75f, 0.5f};
        // The bounds test keeps the index inside the four-entry table. Range 4, the highest that
        // config_max allows, is not in the table and takes the 0.25 step. Position 4 in range 2
        // gives -4 * 0.75 = -3.
        return -pos * (vc_range >= 0 && vc_range <= 3 ? steps[vc_range] : 0.25f);
    }
    return -pos * ulmar_volume_step(vc_range);
}

// Depends on the platform alone; unlike volume and reserve_steps, it ignores the VC mode.
float mpo_step(const EarState& ear) {
    return ear.Platform_ID == kVariant22 ? 3.0f : 4.0f;
}

// Converts a reserve gain into a whole number of volume control steps, testing the VC mode first
// and the platform second, in the same order as volume.
int reserve_steps(const EarState& ear, I2 vc_range, I2 res_gain) {
    // A range outside 0 to 4 yields no reserve steps, whereas volume still falls back to a step
    // size for it. The check also means the switch default below can only be range 4.
    if (vc_range < 0 || vc_range > 4) return 0;
    // Integer division drops the remainder, so a positive reserve is never exceeded: a res_gain of
    // 10 gives 3 steps of 3 in range 0, or 5 steps of 2 in range 2.
    if (ear.vc_mode == 1) return vc_range <= 1 ? res_gain / 3 : res_gain / 2;
    if (ear.Platform_ID == kVariant22) {
        switch (vc_range) {
            case 0:
            case 1:
                return res_gain;
            case 2:
                // Division by the 0.75 step in integers. Multiplying first matters, because 32 /
                // 24 on its own would truncate to 1. A res_gain of 10 gives 320 / 24 = 13 steps,
                // which cover 9.75.
                return res_gain * 32 / 24;
            case 3:
                return res_gain * 2;
            default:
                // Range 4 has the 0.25 step, so four steps make up one unit of reserve.
                return res_gain * 4;
        }
    }
    // Reached outside the VC mode for any platform other than 22, with vc_range already known to
    // be 0 to 4.
    return ulmar_reserve_steps(ear, vc_range, res_gain);
}

// The traits the Ulmar core works from. The .p and .c numbers are positions in the parameter and
// configuration records, and param_max and config_max are listed in those same positions, so
// moving a field means moving its limit too. BEQ1_gain starts at 9 and fills twelve places up to
// 20, which is why matrix_gain follows at 21. The identification 0x508B is chip 80 (0x50) above
// the low byte 0x8B.
const Platform kBrannicNR = {
    .name = "BrannicNR",
    .own_platform_id = 16,
    .own_reply = 700,
    .highest_reply = 700,
    .own_identification = 0x508B,
    .chip_for_others = 80,
    .mute_chip = 80,
    .answer_chips = {80, 84, 85, 86, 88, 89, 90, 0},
    .update_rows = kRows,
    .accepts_platform_id = accepts,
    .p = {.input_mux = 0,
          .preamp_gain0 = 1,
          .preamp_gain1 = 2,
          .CRL = 3,
          .CRH = 4,
          .threshold = 5,
          .Low_Cut = 6,
          .High_Cut = 7,
          .BEQ1_gain = 9,
          .matrix_gain = 21,
          .MPO_level = 22,
          .Cal_Input = 24,
          .Mic_Cal = 25,
          .Mic_Expansion = kNone,
          .FB_Notch = kNone,
          .Noise_Reduction = 8,
          .FBC_Enable = 23},
    .c = {.number_of_programs = 0,
          .VC_MAP = 1,
          .VC_Range = 2,
          .VC_pos = 3,
          .SW_Mode = kNone,
          .TK_MAP = 4,
          .HC_MAP = 5,
          .LC_MAP = 6,
          .MPO_MAP = 7,
          .FBN_MAP = kNone,
          .T1_DIR = 8,
          .T2_DIR = 9,
          .T3_DIR = 10,
          .CoilPGM = 11,
          .MANF_ID = 12,
          .OutMode = 13,
          .Switch_Tone = 14,
          .Low_Batt_Warning = 15,
          .Tone_Frequency = 16,
          .Tone_Level = 17,
          .ATC = 18,
          .TimeConstants = 19,
          .Mic_Expansion = 20,
          .reserved1 = 21,
          .reserved2 = 22,
          .reserved3 = 23,
          .reserved4 = 24,
          .test = 25,
          .T1_POS = 26,
          .T2_POS = 27,
          .T3_POS = 28},
    .param_max = {5,  7,  7,  6,  6,  6,  6,  6,  3,  15, 15, 15, 15,
                  15, 15, 15, 15, 15, 15, 15, 15, 47, 6,  1,  1,  31},
    // number_of_programs: two page bits, at most four programs (code 3).
    .config_max = {3, 1, 4, 31, 3,  3, 3,     3,     1,     1,     1,     4, 255, 1, 1,
                   1, 3, 3, 1,  15, 1, 65535, 65535, 65535, 65535, 65535, 6, 6,   6, 65535},
    .checked_config_words = 22,
    .page = kPage,
    .always_kept = {21, 22, 24, kNone},
    .guarded = {23, kNone, kNone, kNone},
    .brannic_reply_copies_out = true,
    .reset_programs = 4,
    .channel1_offset = -12.0f,
    .notch = false,
    .low_cut_step0 = 200.0f,
    .volume = volume,
    .mpo_step = mpo_step,
    .reserve_steps = reserve_steps,
    .mpo_fit_first = true,
};

}  // namespace

// Hands out a reference to the one constant table, not a copy. The exports build their single
// driver on it, so the table has to stay at namespace scope and outlive that driver's use of it.
const Platform& brannicnr_platform() {
    return kBrannicNR;
}

}  // namespace brannicnr
