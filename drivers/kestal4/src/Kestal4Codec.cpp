/*
 * Translates between the ear's records and the bits exchanged with the instrument. Two bit maps,
 * one for program fields and one for config fields, drive both directions, so packing and
 * unpacking stay in step when an entry changes. For writing, the records become page words with a
 * checksum, find_changed_rows compares them with the last snapshot, and build_command_frame puts a
 * row into a frame. For reading, each received row is stored as words and decoded into the records
 * at once. The manufacturer data takes a similar path in rows of ten words, but without a
 * snapshot.
 */
#include "Kestal4Codec.h"

#include <algorithm>

#include "Kestal4Fields.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/ConnectedReplies.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/ResponseModel.h"

namespace kestal4 {

using namespace vt::boxes;

namespace {

// Replaces just the bits from lo to lo + width - 1. The value is masked first, so one that is too
// large loses its high bits instead of spilling into the neighbouring field: 9 in a 3-bit field is
// stored as 1.
void put(std::uint16_t& word, int value, int lo, int width) {
    const auto mask = static_cast<unsigned>((1u << width) - 1u);
    word = static_cast<std::uint16_t>((word & ~(mask << lo)) |
                                      ((static_cast<unsigned>(value) & mask) << lo));
}
// Reads back what put wrote, without sign extension.
I2 get(std::uint16_t word, int lo, int width) {
    return static_cast<I2>((word >> lo) & ((1u << width) - 1u));
}

// Fields of a program's six words (word 6p + word).
struct ProgramBits {
    ProgramField field;
    int word, lo, width;
};
// Bits 9-14 of word 0 are left out because the matrix gain there is split into two parts and
// handled apart. Bits 11-15 of word 5 are free here; in the last program they carry Mic_Cal.
constexpr ProgramBits kProgramBits[] = {
    {&Kestal4_Params::input_mux, 0, 0, 3},    {&Kestal4_Params::preamp_gain0, 0, 3, 3},
    {&Kestal4_Params::preamp_gain1, 0, 6, 3}, {&Kestal4_Params::FBC_Enable, 0, 15, 1},
    {&Kestal4_Params::BEQ1_gain, 1, 0, 4},    {&Kestal4_Params::BEQ2_gain, 1, 4, 4},
    {&Kestal4_Params::BEQ3_gain, 1, 8, 4},    {&Kestal4_Params::BEQ4_gain, 1, 12, 4},
    {&Kestal4_Params::BEQ5_gain, 2, 0, 4},    {&Kestal4_Params::BEQ6_gain, 2, 4, 4},
    {&Kestal4_Params::BEQ7_gain, 2, 8, 4},    {&Kestal4_Params::BEQ8_gain, 2, 12, 4},
    {&Kestal4_Params::BEQ9_gain, 3, 0, 4},    {&Kestal4_Params::BEQ10_gain, 3, 4, 4},
    {&Kestal4_Params::BEQ11_gain, 3, 8, 4},   {&Kestal4_Params::BEQ12_gain, 3, 12, 4},
    {&Kestal4_Params::C1_ratio, 4, 0, 3},     {&Kestal4_Params::C2_ratio, 4, 3, 3},
    {&Kestal4_Params::C3_ratio, 4, 6, 3},     {&Kestal4_Params::C4_ratio, 4, 9, 3},
    {&Kestal4_Params::threshold, 4, 12, 3},   {&Kestal4_Params::Expansion_Enable, 4, 15, 1},
    {&Kestal4_Params::Low_Cut, 5, 0, 3},      {&Kestal4_Params::High_Cut, 5, 3, 3},
    {&Kestal4_Params::MPO_level, 5, 6, 3},    {&Kestal4_Params::Noise_Reduction, 5, 9, 2},
};

using ConfigField = I2 Kestal4_Config::*;
// Here word is a position in the whole page, not within a program.
struct ConfigBits {
    ConfigField field;
    int word, lo, width;
};
// Word 32 has a gap at bits 7-9, which page_image fills with a constant.
constexpr ConfigBits kConfigBits[] = {
    {&Kestal4_Config::Switch_Mode, 30, 0, 2},
    {&Kestal4_Config::VC_Mode, 30, 2, 2},
    {&Kestal4_Config::VC_DigitalNumSteps, 30, 4, 3},
    {&Kestal4_Config::VC_DigitalStepSize, 30, 7, 3},
    {&Kestal4_Config::Tone_Level, 30, 10, 2},
    {&Kestal4_Config::Tone_Frequency, 30, 12, 2},
    {&Kestal4_Config::number_of_programs, 30, 14, 2},
    {&Kestal4_Config::MAP_LC, 31, 0, 2},
    {&Kestal4_Config::MAP_HC, 31, 2, 2},
    {&Kestal4_Config::MAP_TK, 31, 4, 2},
    {&Kestal4_Config::MAP_MPO, 31, 6, 2},
    {&Kestal4_Config::T1_DIR, 31, 8, 1},
    {&Kestal4_Config::T2_DIR, 31, 9, 1},
    {&Kestal4_Config::VC_Enable, 31, 10, 1},
    {&Kestal4_Config::Auto_Save, 31, 11, 1},
    {&Kestal4_Config::ATC, 31, 12, 1},
    {&Kestal4_Config::Out_Mode, 31, 13, 1},
    {&Kestal4_Config::Low_Batt_Warning, 31, 14, 1},
    {&Kestal4_Config::Switch_Tone, 31, 15, 1},
    {&Kestal4_Config::Time_Constants, 32, 0, 4},
    {&Kestal4_Config::VC_AnalogRange, 32, 4, 3},
    {&Kestal4_Config::Cal_Input, 32, 10, 1},
    {&Kestal4_Config::Dir_Spacing, 32, 11, 3},
    {&Kestal4_Config::Program_StartUp, 33, 0, 2},
    {&Kestal4_Config::VC_Startup, 33, 2, 5},
    {&Kestal4_Config::Power_On_Level, 33, 7, 2},
    {&Kestal4_Config::Power_On_Delay, 33, 9, 2},
    {&Kestal4_Config::VC_Beep_Enable, 33, 11, 1},
    {&Kestal4_Config::T1_POS, 34, 0, 8},
    {&Kestal4_Config::T2_POS, 34, 8, 8},
    {&Kestal4_Config::Active_PGM, 35, 0, 4},
    {&Kestal4_Config::VC_Pos, 36, 0, 8},
};

// This is word 5 of program 4, so it is shared between a program's fields and the config.
constexpr int kMicCalWord = 29;
constexpr int kChecksumWord = 37;
constexpr std::uint16_t kOwnWord = 0x5C8B;

// The data follow 16 header elements, with 16 elements to a word: word 2 starts at element 48.
std::uint16_t wordAt(const std::uint8_t* frame, int k) {
    return static_cast<std::uint16_t>(bit_field_value(frame + 16 + 16 * k, 16));
}

// Every field the map places in word w, from the word into the records.
void decode_page_word(EarState& e, int w) {
    const std::uint16_t v = e.page_words[static_cast<std::size_t>(w)];
    if (w < 30) {
        // Word 16, for example, is word 4 of program 2, which holds the ratios and the threshold.
        const int p = w / 6;
        const int k = w % 6;
        for (const ProgramBits& b : kProgramBits)
            if (b.word == k) (e.params.*b.field)[p] = get(v, b.lo, b.width);
        // The coarse part sits in bits 12-14 and the fine part in bits 9-11, matching the two puts
        // in page_image.
        if (k == 0)
            e.params.matrix_gain[p] =
                static_cast<I2>(join_matrix_gain(get(v, 12, 3), get(v, 9, 3)));
        if (w == kMicCalWord) e.config.Mic_Cal = get(v, 11, 5);
        return;
    }
    for (const ConfigBits& b : kConfigBits)
        if (b.word == w) e.config.*b.field = get(v, b.lo, b.width);
    // The received checksum is only kept here; comparing it with page_checksum is left to the
    // caller.
    if (w == kChecksumWord) e.page_checksum_read = v;
}

}  // namespace

const char* command_name(int command) {
    switch (command) {
        case cmdREAD:
            return "cmdREAD";
        case cmdLOAD:
            return "cmdLOAD";
        case cmdLOCK:
            return "cmdLOCK";
        case cmdAUDIO_ON:
            return "cmdAUDIO_ON";
        case cmdDETECT:
            return "cmdDETECT";
        case cmdReadMDA:
            return "cmdReadMDA";
        case cmdLoadMDA:
            return "cmdLoadMDA";
        case cmdLockMDA:
            return "cmdLOCKMDA";
        case cmdTestTone:
            return "cmdTestTone";
        case cmdGetEEPROMData:
            return "cmdGetEEPROMData";
        case cmdSetActiveVCPostion:
            return "cmdSetActiveVCPostion";
        case cmdGetStatus:
            return "cmdGetStatus";
        case cmdResetStatus:
            return "cmdResetStatus";
        case cmdConnected:
            return "cmdConnected";
        case cmdMute:
            return "cmdMute";
        case cmdDetectOld:
            return "cmdDetectOld";
        default:
            return "unknown command";
    }
}

const char* error_message(I2 code) {
    // Codes with a text of their own in this driver come first and the rest go to the shared
    // table. The qualified call is needed, as the plain name would find this function again and
    // recurse.
    switch (code) {
        case 49:
            return "wrong passcode";
        case 50:
            return "memory allocation error";
        case 90:
            return "wrong program parameter passed in";
        case 91:
            return "wrong config parameter passed in";
        case 100:
            return "invalid attempt to place expansion threshold equal to or higher than "
                   "compression threshold";
        default:
            return vt::boxes::error_message(code);
    }
}

int command_frame_bits(int command) {
    // The test relies on the command codes from cmdDETECT to cmdLockMDA being consecutive.
    return command >= cmdDETECT && command <= cmdLockMDA ? kLongFrame : kShortFrame;
}

void build_command_frame(const EarState& e, int command, int item, std::uint8_t* f) {
    const bool mda = command >= cmdReadMDA && command <= cmdLockMDA;
    // The whole long frame is cleared even for a short command, so the buffer must always have 176
    // elements. Data bits that no case below sets stay 0.
    std::fill(f, f + kLongFrame, 0);
    int field = command;
    int headerItem = item;
    int chip = kChipField;
    // From here on the header can differ from the arguments. cmdConnected sends an all-zero
    // header, cmdMute goes out as command 15, and several commands leave the item nibble at 0.
    if (command == cmdConnected) field = headerItem = chip = 0;
    if (command == cmdMute) field = 15, headerItem = 0;
    if (command == cmdSetActiveVCPostion || command == cmdLOCK || command == cmdLockMDA ||
        command == cmdAUDIO_ON || command == cmdGetEEPROMData)
        headerItem = 0;
    put_bit_field(f, static_cast<std::uint32_t>(field), 4);
    put_bit_field(f + 4, static_cast<std::uint32_t>(headerItem), 4);
    put_bit_field(f + 8, static_cast<std::uint32_t>(chip), 8);
    switch (command) {
        case cmdLOCK:
        case cmdLockMDA:
            f[17] = f[18] = 1;
            break;
        case cmdAUDIO_ON:
            // Programs are counted from 1 in the frame, so active program 0 is sent as 1.
            put_bit_field(f + 16, static_cast<std::uint32_t>(e.active_program + 1), 4);
            break;
        case cmdLoadMDA:
            // A manufacturer row has ten words: item 3 sends words 30-39. The item must be 0-9, as
            // it indexes the words directly.
            for (int k = 0; k < 10; ++k)
                put_bit_field(f + 16 + 16 * k, e.mda_words[static_cast<std::size_t>(10 * item + k)],
                              16);
            break;
        case cmdTestTone:
        case cmdSetActiveVCPostion:
            // The item goes out as 8 data bits here, since a volume position can be larger than
            // the header nibble holds.
            put_bit_field(f + 16, static_cast<std::uint32_t>(item), 8);
            break;
        case cmdREAD:
        case cmdLOAD:
        case cmdDETECT:
            // A page row has four words: item 7 sends words 28-31. An item outside the page leaves
            // the data bits at 0.
            if (!mda && item >= 0 && item < kPageRows)
                for (int k = 0; k < 4; ++k)
                    put_bit_field(f + 16 + 16 * k,
                                  e.page_words[static_cast<std::size_t>(4 * item + k)], 16);
            break;
        default:
            break;
    }
}

I2 check_answer_frame(const std::uint8_t* f) {
    const int chip = static_cast<int>(bit_field_value(f + 8, 7));
    // Seven bits are read as the chip number; 80 to 92 are accepted, except 83.
    const bool known = (chip >= 80 && chip <= 92 && chip != 83);
    return bit_field_value(f, 2) == 3 && known ? veskOK : veskNoInstrument;
}

I2 check_own_reply(const std::uint8_t* f) {
    return bit_field_value(f, 16) == kOwnWord ? veskOK : veskNoInstrument;
}

I2 decode_connected_reply(const std::uint8_t* f) {
    return decode_connected_word(static_cast<std::uint16_t>(bit_field_value(f, 16)), 1200, true);
}

PageWords page_image(const Kestal4_Params& params, const Kestal4_Config& config) {
    // Starting from zeros matters, because put keeps the bits around a field and unmapped bits
    // would otherwise be undefined.
    PageWords w{};
    for (int p = 0; p < kPrograms; ++p) {
        for (const ProgramBits& b : kProgramBits)
            put(w[static_cast<std::size_t>(6 * p + b.word)], (params.*b.field)[p], b.lo, b.width);
        // The matrix gain is stored as a coarse and a fine step, which decode_page_word joins
        // again.
        const MatrixSteps m = split_matrix_gain(params.matrix_gain[p]);
        put(w[static_cast<std::size_t>(6 * p)], m.fine, 9, 3);
        put(w[static_cast<std::size_t>(6 * p)], m.coarse, 12, 3);
    }
    put(w[kMicCalWord], config.Mic_Cal, 11, 5);
    for (const ConfigBits& b : kConfigBits) {
        // Active_PGM and VC_Pos go out as whole words.
        const bool whole =
            b.field == &Kestal4_Config::Active_PGM || b.field == &Kestal4_Config::VC_Pos;
        // The map's width is ignored for these two, so high bits reach the word, while decoding
        // still reads only the low 4 or 8 bits.
        if (whole)
            w[static_cast<std::size_t>(b.word)] = static_cast<std::uint16_t>(config.*b.field);
        else
            put(w[static_cast<std::size_t>(b.word)], config.*b.field, b.lo, b.width);
    }
    // Fills the gap in the config map. No field is decoded from these bits.
    put(w[32], 4, 7, 3);
    // Must stay last: the sum covers words 0-36, and a put after it would leave the checksum
    // stale.
    w[kChecksumWord] = page_checksum(w);
    return w;
}

// Run this after a change to the records and before find_changed_rows, which looks only at the
// words.
void pack_aid_data(EarState& e) {
    const PageWords w = page_image(e.params, e.config);
    std::copy(w.begin(), w.begin() + kChecksumWord + 1, e.page_words.begin());  // 38, 39 as read
}

// Adds words 0-36 and keeps the low 16 bits, so a sum of 70000 gives 4464. The checksum word and
// the two after it are not included.
std::uint16_t page_checksum(const PageWords& words) {
    unsigned sum = 0;
    for (int i = 0; i < kChecksumWord; ++i) sum += words[static_cast<std::size_t>(i)];
    return static_cast<std::uint16_t>(sum);
}

void unpack_aid_row(EarState& e, int row, const std::uint8_t* frame) {
    for (int k = 0; k < 4; ++k) {
        // Row 7 gives words 28-31 and so touches both the last program and the config. Words 38
        // and 39 are stored without being decoded.
        const int w = 4 * row + k;
        e.page_words[static_cast<std::size_t>(w)] = wordAt(frame, k);
        decode_page_word(e, w);
    }
}

// Sets the baseline for find_changed_rows, so it belongs at a point where the page words match
// what the instrument holds.
void store_page_snapshot(EarState& e) {
    e.written_page_words = e.page_words;
}

// Returns rows in ascending order. A row counts as changed when one of its four words differs from
// the snapshot, or when the page guard reports it torn even though the words match. Since the
// checksum is in word 37, a change in word 31 normally lists row 9 along with row 7.
std::vector<int> find_changed_rows(const EarState& e) {
    std::vector<int> rows;
    for (int r = 0; r < kPageRows; ++r)
        if (!std::equal(e.page_words.begin() + 4 * r, e.page_words.begin() + 4 * r + 4,
                        e.written_page_words.begin() + 4 * r) ||
            e.page_guard.torn(r))
            rows.push_back(r);
    return rows;
}

void pack_mda_data(EarState& e) {
    const Kestal4_MDA& m = e.mda;
    MdaWords& w = e.mda_words;
    w[0] = static_cast<std::uint16_t>(m.Platform_ID);
    // Major version in the high byte and minor in the low one: 2 and 1 give 0x0201. The next word
    // holds the layout version in its top 4 bits and the manufacturer in the other 12.
    w[1] = static_cast<std::uint16_t>((m.AlgVer_Major & 0xFF) << 8 | (m.AlgVer_Minor & 0xFF));
    w[2] = static_cast<std::uint16_t>((m.LayoutVersion & 0xF) << 12 | (m.ManufacturerID & 0xFFF));
    w[3] = static_cast<std::uint16_t>(m.ModelID);
    for (int i = 0; i < numberOfManfReserveWords; ++i)
        w[static_cast<std::size_t>(4 + i)] = static_cast<std::uint16_t>(m.MANF_reserve[i]);
    // The pass code comes from the ear, not from the record's PassCode. It has to be in place
    // before the checksum below, which includes it.
    w[98] = static_cast<std::uint16_t>(e.stored_pass_code);
    w[99] = mda_checksum(w);
}

std::uint16_t mda_checksum(const MdaWords& words) {
    unsigned sum = 0;
    // Covers words 0-98 and leaves out word 99, where the result is stored; the sum wraps at 16
    // bits.
    for (int i = 0; i < 99; ++i) sum += words[static_cast<std::size_t>(i)];
    return static_cast<std::uint16_t>(sum);
}

void unpack_mda_row(EarState& e, int row, const std::uint8_t* frame) {
    Kestal4_MDA& m = e.mda;
    for (int k = 0; k < 10; ++k) {
        // Row 9 ends with words 98 and 99, the pass code and the checksum; words 4-97 fall to the
        // default case as reserve words.
        const int w = 10 * row + k;
        const std::uint16_t v = wordAt(frame, k);
        e.mda_words[static_cast<std::size_t>(w)] = v;
        switch (w) {
            case 0:
                m.Platform_ID = static_cast<I2>(v);
                break;
            case 1:
                m.AlgVer_Minor = get(v, 0, 8);
                m.AlgVer_Major = get(v, 8, 8);
                break;
            case 2:
                m.ManufacturerID = get(v, 0, 12);
                m.LayoutVersion = get(v, 12, 4);
                break;
            case 3:
                m.ModelID = v;
                break;
            case 98:
                // The pass code read is kept on the ear only, and the record's own field is
                // cleared so that it does not show there.
                e.stored_pass_code = v;
                m.PassCode = 0;
                break;
            case 99:
                // Kept for a later comparison with mda_checksum, which needs the other rows read
                // as well.
                e.mda_checksum_read = v;
                break;
            default:
                m.MANF_reserve[w - 4] = v;
                break;
        }
    }
}

}  // namespace kestal4
