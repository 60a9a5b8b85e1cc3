#pragma once
// What sets the Ulmar-format platforms apart: field positions in the records, the page layout,
// the limits, the frames' chip codes and the model's and the fit's variants. The core in this
// folder works from one of these; Ulmar's own is ulmar_platform(), BrannicNR's lives with its
// driver.
#include <array>
#include <cstdint>
#include <span>

#include "ulmar/UlmarRecords.h"

namespace ulmar {

constexpr int kParamFields = 26;
constexpr int kConfigWords = 30;  // I2 words before the ten I4 MANF_reserve words
constexpr int kManfWords = 10;
constexpr int kNone = -1;  // a field the platform does not have

// Positions of the named params fields (0..25), kNone where the platform has none.
struct ParamIndex {
    int input_mux, preamp_gain0, preamp_gain1, CRL, CRH, threshold, Low_Cut, High_Cut, BEQ1_gain,
        matrix_gain, MPO_level, Cal_Input, Mic_Cal;
    int Mic_Expansion, FB_Notch, Noise_Reduction, FBC_Enable;
};

// Positions of the named config I2 words (0..29), kNone where the platform has none.
struct ConfigIndex {
    int number_of_programs, VC_MAP, VC_Range, VC_pos, SW_Mode, TK_MAP, HC_MAP, LC_MAP, MPO_MAP,
        FBN_MAP;
    int T1_DIR, T2_DIR, T3_DIR, CoilPGM, MANF_ID, OutMode, Switch_Tone, Low_Batt_Warning,
        Tone_Frequency, Tone_Level;
    int ATC, TimeConstants, Mic_Expansion, reserved1, reserved2, reserved3, reserved4, test, T1_POS,
        T2_POS, T3_POS;
};

// Where a page field comes from and goes to.
enum class Slot : std::uint8_t {
    Param,        // params field `index` of the word's program
    MatrixSplit,  // matrix_gain of the word's program as fine (3 bits) and coarse (3 bits) steps
    Config,       // config I2 word `index`
    Manf,         // low 16 bits of MANF_reserve `index`
};

// One field of the page. Program fields give the word within the program (0..5) and repeat
// for programs 0..4 at 6p; the others give the page word. `room` bits are written (0: never
// written), `read` bits are taken back (0: never read). Fields are named through the
// platform's index tables, so one entry serves every platform that has the field.
struct PageField {
    std::uint8_t word;
    std::uint8_t bit;
    std::uint8_t room;
    std::uint8_t read;
    Slot slot;
    int ParamIndex::*param = nullptr;    // Slot::Param
    int ConfigIndex::*config = nullptr;  // Slot::Config
    std::int8_t offset = 0;              // BEQ band after the first; MANF_reserve number - 1
    bool program = false;
};

// Words 32..50, the same on every platform of this page format.
std::span<const PageField> shared_page_tail();

struct EarState;

struct Platform {
    const char* name;
    I2 own_platform_id;                // set by Initialize
    std::int16_t own_reply;            // the Connected reply of the driver's own instruments
    std::int16_t highest_reply;        // replies above this are not recognised
    std::uint16_t own_identification;  // what a mute answer must carry
    std::uint8_t chip_for_others;      // chip field of frames for platforms other than 9 and 16
    std::uint8_t mute_chip;
    std::array<std::uint8_t, 8> answer_chips;  // 0 ends the list
    int update_rows;                           // rows find_changed_rows looks at (12 or 13)
    bool (*accepts_platform_id)(I2 id);

    ParamIndex p;
    ConfigIndex c;
    std::array<std::uint16_t, kParamFields> param_max;   // Set_params and the read clamp
    std::array<std::uint16_t, kConfigWords> config_max;  // the read clamp
    int checked_config_words;         // Set_config checks the first this many words
    std::span<const PageField> page;  // program words and words 30..31

    // Set_config's factory words: those always put back, those put back unless the guard
    // word is given (config word positions; kNone ends a list).
    std::array<int, 4> always_kept;
    std::array<int, 4> guarded;

    // Reply 500 (a Brannic instrument) in Detect: the record goes out whatever the own detect
    // gave, and the ear's platform stays.
    bool brannic_reply_copies_out;

    // Programs that reset_driver_data sets to the defaults (BrannicNR leaves program 4).
    int reset_programs;

    // Model and fit variants.
    float channel1_offset;  // g1 = B1 + this + ...
    bool notch;             // the feedback-notch table shapes the channels
    float low_cut_step0;    // the low-cut corner of step 0 (Hz)
    float (*volume)(const EarState& ear, I2 vc_range, I2 vc_pos);  // dB, VC_MAP set
    float (*mpo_step)(const EarState& ear);                        // dB per MPO_level step
    int (*reserve_steps)(const EarState& ear, I2 vc_range, I2 res_gain);
    bool mpo_fit_first;  // the output-limit step right after the starting point
};

const Platform& ulmar_platform();

// Ulmar's volume-control steps and reserve steps, which BrannicNR keeps for its own platform.
float ulmar_volume_step(I2 vc_range);
int ulmar_reserve_steps(const EarState& ear, I2 vc_range, I2 res_gain);

// Builders of page tables.
constexpr PageField program_field(std::uint8_t word, std::uint8_t bit, std::uint8_t room,
                                  std::uint8_t read, int ParamIndex::*f, std::int8_t offset = 0) {
    return {word, bit, room, read, Slot::Param, f, nullptr, offset, true};
}
constexpr PageField matrix_field() {
    return {0, 9, 6, 6, Slot::MatrixSplit, nullptr, nullptr, 0, true};
}
constexpr PageField config_field(std::uint8_t word, std::uint8_t bit, std::uint8_t room,
                                 std::uint8_t read, int ConfigIndex::*f) {
    return {word, bit, room, read, Slot::Config, nullptr, f, 0, false};
}

}  // namespace ulmar
