/*
 * Translates between the driver's records and the bits exchanged with the instrument. On the way
 * out a pack function turns the current ear's record into 16-bit words, and build_command_frame
 * spreads one row of them behind a 16-bit header, one array element per bit. On the way in
 * check_answer_frame copies the answer over the same frame buffer, and the unpack functions cut it
 * back into words and record fields. Packing must therefore come before building a load frame, and
 * an answer must be unpacked before the next frame is built. Checksums are plain 16-bit sums over
 * the stored words.
 */
#include "Kestal6Codec.h"

#include <algorithm>
#include <cmath>

#include "Kestal6Fields.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/ConnectedReplies.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/ResponseModel.h"

namespace kestal6 {

using namespace vt::boxes;

namespace {

// Bit fields inside one 16-bit instrument word.
void put(std::uint16_t& word, int value, int lo, int width) {
    // The field is cleared before it is set, so a word can be written twice. A value too wide for
    // its field loses its high bits instead of being clamped: 9 in a 3-bit field is stored as 1.
    const auto mask = static_cast<std::uint16_t>((1u << width) - 1u);
    word = static_cast<std::uint16_t>((word & ~(mask << lo)) |
                                      ((static_cast<unsigned>(value) & mask) << lo));
}
// Counterpart of put. The field comes back as a non-negative number, without sign extension.
I2 get(std::uint16_t word, int lo, int width) {
    return static_cast<I2>((word >> lo) & ((1u << width) - 1u));
}

// Word j starts at bit 16 + 16 * j, just behind the header; word 9 thus fills bits 160 to 175, the
// last of the 176-bit frame.
void putWord(std::uint8_t* frame, int j, std::uint16_t word) {
    put_bit_field(frame + 16 + 16 * j, word, 16);
}

using N = Kestal6_Params;
using NC = CommonFields<N>;
using NR = RatioFields<N>;

}  // namespace

const char* commandName(int command) {
    switch (command) {
        case cmdREADParams:
            return "cmdREADParams";
        case cmdREADConfig:
            return "cmdREADConfig";
        case cmdREADMDA:
            return "cmdREADMDA";
        case cmdLOADParams:
            return "cmdLOADParams";
        case cmdDetect:
            return "cmdDetect";
        case cmdLOADConfig:
            return "cmdLOADConfig";
        case cmdLOADMDA:
            return "cmdLOADMDA";
        case cmdLOCKParams:
            return "cmdLOCKParams";
        case cmdLOCKConfig:
            return "cmdLOCKConfig";
        case cmdLOCKMDA:
            return "cmdLOCKMDA";
        case cmdAUDIO_ON:
            return "cmdAUDIO_ON";
        case cmdSetVCActivePosition:
            return "cmdSetVCActivePosition";
        case cmdTestTone:
            return "cmdTestTone";
        case cmdGetEEPROMData:
            return "cmdGetEEPROMData";
        case cmdSetValidationMode:
            return "cmdSetValidationMode";
        case cmdPlayValidationTone:
            return "cmdPlayValidationTone";
        case cmdMute:
            return "cmdMute";
        case cmdConnected:
            return "cmdConnected";
        default:
            return "unknown";
    }
}

// Stores a ratio as the fraction 1 - 1/r, scaled to 32767, after limiting r to 1 through 8. A
// ratio of 1 gives 0, 2 gives 16384 and 8 gives 28671.
std::uint16_t encodeRatio(float ratio) {
    const double r = std::clamp(static_cast<double>(ratio), 1.0, 8.0);
    return static_cast<std::uint16_t>(std::round(32767.0 * (1.0 - 1.0 / r)));
}

float decodeRatio(std::uint16_t word) {
    // 28671 is the code of ratio 8. The limit also keeps the divisor below away from zero, which a
    // word of 32767 would otherwise make it.
    const double v = std::min<double>(word, 28671.0);
    // Rounding to hundredths hides the encoding error, so 16384 comes back as exactly 2.0. Other
    // words need not survive a round trip: 16000 decodes to 1.95, which encodes to 15963.
    return static_cast<float>(std::round(100.0 / (1.0 - v / 32767.0)) / 100.0);
}

// Bits 0-4 hold the command, 5-8 the item and 9-15 the chip code. Five bits reach up to 31, so
// cmdMute just fits while cmdConnected, 32, does not and is handled apart in build_command_frame.
void put_command_header(std::uint8_t* frame, int command, int item) {
    put_bit_field(frame, static_cast<std::uint32_t>(command), 5);
    put_bit_field(frame + 5, static_cast<std::uint32_t>(item), 4);
    put_bit_field(frame + 9, kChipCode, 7);
}

// Builds the request in s.frame from the current ear's state. For the load commands item is the
// row to send, and the matching pack function must have filled the image first, since only stored
// words are copied here.
void build_command_frame(DriverState& s, int command, int item) {
    std::uint8_t* f = s.frame.data();
    // This request has no header at all: the whole frame is zero.
    if (command == cmdConnected) {
        std::fill(s.frame.begin(), s.frame.end(), 0);
        return;
    }
    // The volume position travels in the data bits only.
    put_command_header(f, command,
                       command == cmdSetVCActivePosition || command == cmdMute ? 0 : item);
    if (command == cmdSetValidationMode) return;  // data bits keep the previous frame's
    // The buffer may still hold an earlier request or answer, so the data bits are cleared for the
    // commands that set only a few of them or none.
    std::fill(s.frame.begin() + 16, s.frame.end(), 0);
    const EarState& e = s.cur();
    switch (command) {
        case cmdLOADParams:
            for (int j = 0; j < kWords; ++j)
                putWord(f, j, e.image[static_cast<std::size_t>(item)][j]);
            break;
        case cmdLOADConfig:
            for (int j = 0; j < kWords; ++j) putWord(f, j, e.configWords[j]);
            break;
        case cmdLOADMDA:
            for (int j = 0; j < kWords; ++j)
                putWord(f, j, e.mdaImage[static_cast<std::size_t>(item)][j]);
            break;
        case cmdLOCKParams:
        case cmdLOCKConfig:
        case cmdLOCKMDA:
            f[17] = 1;
            f[18] = 1;
            break;
        case cmdAUDIO_ON:
            // Programs count from 0 in the record and from 1 in the frame, so program 4 is sent as
            // 5. The value comes from the record, not from item, so the caller must store the
            // program first.
            put_bit_field(f + 16, static_cast<std::uint32_t>(e.native.ActiveProgram + 1), 4);
            break;
        case cmdSetVCActivePosition:
        case cmdTestTone:
            // Eight data bits take values up to 255, where the header's item field ends at 15.
            put_bit_field(f + 16, static_cast<std::uint32_t>(item), 8);
            break;
        default:
            break;
    }
}

// The answer replaces the request in s.frame even when it is then refused, so the request cannot
// be sent again without building it anew.
I2 check_answer_frame(DriverState& s, const std::uint8_t* answer) {
    std::copy(answer, answer + kFrameBits, s.frame.begin());
    const int chip = get_bit_field(s.frame.data(), 7, 8);
    // In an answer the chip code starts at bit 8, one bit earlier than in a request. A whole range
    // of codes passes here, whereas check_reply_header accepts kChipCode alone.
    const bool knownChip = chip >= 80 && chip <= 91 && chip != 83;
    return get_bit_field(s.frame.data(), 2, 0) == 3 && knownChip ? veskOK : veskNoInstrument;
}

// Stricter test on the frame that check_answer_frame has already stored: the full low byte and
// this driver's own chip code must match.
I2 check_reply_header(const DriverState& s) {
    const std::uint8_t* f = s.frame.data();
    return get_bit_field(f, 8, 0) == kReplyHeaderLow && get_bit_field(f, 7, 8) == kChipCode
               ? veskOK
               : veskNoInstrument;
}

I2 decode_connected_reply(const std::uint8_t* frame) {
    return decode_connected_word(static_cast<std::uint16_t>(bit_field_value(frame, 16)), 1100,
                                 false);
}

// Counterpart of putWord for a whole frame. The header is skipped, not tested, so the answer must
// have been checked before.
Words frameWords(const std::uint8_t* frame) {
    Words w{};
    for (int j = 0; j < kWords; ++j)
        w[j] = static_cast<std::uint16_t>(bit_field_value(frame + 16 + 16 * j, 16));
    return w;
}

// Program p takes rows 2p and 2p + 1, so program 3 is in rows 6 and 7; row 10 holds what belongs
// to no single program. Any change to a position or width here must be repeated in
// decodeParamsRow, which reads the same layout back.
ParamImage paramsImage(const Kestal6_Params& n) {
    ParamImage image{};
    for (int p = 0; p < kPrograms; ++p) {
        Words& even = image[static_cast<std::size_t>(2 * p)];
        Words& odd = image[static_cast<std::size_t>(2 * p + 1)];
        // The matrix gain does not go out as one number but as two 3-bit steps, which
        // join_matrix_gain puts together again on reading.
        const MatrixSteps m = split_matrix_gain(n.matrix_gain[p]);
        put(even[0], n.input_mux[p], 0, 4);
        put(even[0], n.preamp_gain0[p], 4, 3);
        put(even[0], n.preamp_gain1[p], 7, 3);
        put(even[0], m.fine, 10, 3);
        put(even[0], m.coarse, 13, 3);
        // Three 5-bit gains take bits 0 to 14 of a word, which leaves bit 15 of word 1 free for
        // FBC_Enable.
        for (int c = 0; c < 3; ++c) {
            put(even[1], (n.*NativeFields::gain[c])[p], 5 * c, 5);
            put(even[2], (n.*NativeFields::gain[c + 3])[p], 5 * c, 5);
        }
        put(even[1], n.FBC_Enable[p], 15, 1);
        // Bands are packed three to a word from word 3 on: k = 4 goes to word 4 at bit 5.
        for (int k = 0; k < kBands; ++k) put(even[3 + k / 3], (n.*NC::beq[k])[p], 5 * (k % 3), 5);
        // Each ratio needs a full word, so the six are split: three close the even row and three
        // open the odd one.
        for (int c = 0; c < 3; ++c) {
            even[7 + c] = encodeRatio((n.*NR::ratio[c])[p]);
            odd[c] = encodeRatio((n.*NR::ratio[c + 3])[p]);
        }
        // Four 4-bit values fill a word, so the fifth and sixth time constants move on to word 4,
        // where they share the space with the first two TK values.
        for (int c = 0; c < 4; ++c) put(odd[3], (n.*NC::timeConstants[c])[p], 4 * c, 4);
        put(odd[4], n.TimeConstants5[p], 0, 4);
        put(odd[4], n.TimeConstants6[p], 4, 4);
        put(odd[4], n.C1_TK[p], 8, 4);
        put(odd[4], n.C2_TK[p], 12, 4);
        // The table is entered at index 2 because the first two channels are already stored in
        // word 4; the expTK and mpo loops below skip two for the same reason.
        for (int c = 0; c < 4; ++c) put(odd[5], (n.*NC::tk[c + 2])[p], 4 * c, 4);
        put(odd[6], n.Exp_Ratio[p], 0, 2);
        put(odd[6], n.Exp_Attack[p], 2, 3);
        put(odd[6], n.Exp_Release[p], 5, 3);
        put(odd[6], n.C1_ExpTK[p], 8, 4);
        put(odd[6], n.C2_ExpTK[p], 12, 4);
        for (int c = 0; c < 4; ++c) put(odd[7], (n.*NC::expTK[c + 2])[p], 4 * c, 4);
        put(odd[8], n.MPO_Attack[p], 0, 3);
        put(odd[8], n.MPO_Release[p], 3, 3);
        put(odd[8], n.C1_MPO[p], 6, 4);
        put(odd[8], n.C2_MPO[p], 10, 4);
        put(odd[8], n.Noise_Reduction[p], 14, 2);
        for (int c = 0; c < 4; ++c) put(odd[9], (n.*NC::mpo[c + 2])[p], 4 * c, 4);
    }
    image[10][0] = static_cast<std::uint16_t>(n.ActiveProgram);
    image[10][1] = static_cast<std::uint16_t>(n.VcPosition);
    // Must come last, as the sum covers all program rows and the two words just set.
    image[10][2] = params_checksum(image);
    return image;
}

// Reads one row back into the record and leaves the fields of other rows alone, so a full record
// needs rows 0 to 10. Row 7, for example, gives program 3 and its odd half. The checksum in row 10
// is left to unpack_params_row.
void decodeParamsRow(const Words& w, int row, Kestal6_Params& n) {
    if (row == 10) {
        n.ActiveProgram = static_cast<I2>(w[0]);
        n.VcPosition = static_cast<I2>(w[1]);
        return;
    }
    const int p = row / 2;
    if (row % 2 == 0) {
        n.input_mux[p] = get(w[0], 0, 4);
        n.preamp_gain0[p] = get(w[0], 4, 3);
        n.preamp_gain1[p] = get(w[0], 7, 3);
        n.matrix_gain[p] = static_cast<I2>(join_matrix_gain(get(w[0], 13, 3), get(w[0], 10, 3)));
        for (int c = 0; c < 3; ++c) {
            (n.*NativeFields::gain[c])[p] = get(w[1], 5 * c, 5);
            (n.*NativeFields::gain[c + 3])[p] = get(w[2], 5 * c, 5);
        }
        n.FBC_Enable[p] = get(w[1], 15, 1);
        for (int k = 0; k < kBands; ++k) (n.*NC::beq[k])[p] = get(w[3 + k / 3], 5 * (k % 3), 5);
        for (int c = 0; c < 3; ++c) (n.*NR::ratio[c])[p] = decodeRatio(w[7 + c]);
        return;
    }
    for (int c = 0; c < 3; ++c) (n.*NR::ratio[c + 3])[p] = decodeRatio(w[c]);
    for (int c = 0; c < 4; ++c) (n.*NC::timeConstants[c])[p] = get(w[3], 4 * c, 4);
    n.TimeConstants5[p] = get(w[4], 0, 4);
    n.TimeConstants6[p] = get(w[4], 4, 4);
    n.C1_TK[p] = get(w[4], 8, 4);
    n.C2_TK[p] = get(w[4], 12, 4);
    for (int c = 0; c < 4; ++c) (n.*NC::tk[c + 2])[p] = get(w[5], 4 * c, 4);
    n.Exp_Ratio[p] = get(w[6], 0, 2);
    n.Exp_Attack[p] = get(w[6], 2, 3);
    n.Exp_Release[p] = get(w[6], 5, 3);
    n.C1_ExpTK[p] = get(w[6], 8, 4);
    n.C2_ExpTK[p] = get(w[6], 12, 4);
    for (int c = 0; c < 4; ++c) (n.*NC::expTK[c + 2])[p] = get(w[7], 4 * c, 4);
    n.MPO_Attack[p] = get(w[8], 0, 3);
    n.MPO_Release[p] = get(w[8], 3, 3);
    n.C1_MPO[p] = get(w[8], 6, 4);
    n.C2_MPO[p] = get(w[8], 10, 4);
    n.Noise_Reduction[p] = get(w[8], 14, 2);
    for (int c = 0; c < 4; ++c) (n.*NC::mpo[c + 2])[p] = get(w[9], 4 * c, 4);
}

// The auto-save flag is not part of the configuration record, so it is passed in separately and
// placed in word 3 at bit 7.
Words configWords(const Kestal6_Config& c, I2 autoSave) {
    Words w{};
    put(w[0], c.Switch_Mode, 0, 2);
    put(w[0], c.VC_Mode, 2, 2);
    put(w[0], c.VC_DigitalNumSteps, 4, 3);
    put(w[0], c.VC_DigitalStepSize, 7, 3);
    put(w[0], c.Tone_Level, 10, 3);
    put(w[0], c.Tone_Frequency, 13, 3);
    put(w[1], c.number_of_programs, 0, 2);
    put(w[1], c.Dir_Spacing, 2, 3);
    put(w[1], c.Mic_Cal, 5, 5);
    put(w[1], c.Power_On_Level, 10, 2);
    put(w[1], c.Power_On_Delay, 12, 2);
    put(w[1], c.VC_Enable, 14, 1);
    put(w[2], c.Auto_Telecoil_Enable, 0, 1);
    put(w[2], c.Output_Mode, 1, 1);
    put(w[2], c.Cal_Input, 2, 1);
    put(w[2], c.Program_Beep_Enable, 3, 1);
    put(w[2], c.Low_Battery_Warning, 4, 1);
    // A fixed 4 in bits 5 to 7, taken from no record field; unpack_config_data passes over these
    // bits.
    put(w[2], 4, 5, 3);
    put(w[2], c.VC_AnalogRange, 8, 3);
    put(w[3], c.Program_StartUp, 0, 2);
    put(w[3], c.VC_StartUp, 2, 5);
    put(w[3], autoSave, 7, 1);
    // Needs words 0 to 3 complete; a field added after this line would not be in the sum.
    w[4] = config_checksum(w);
    return w;
}

// Lays out ten rows, with MANF_reserve running through all of them: entries 0-5 in row 0, 6-85 in
// rows 1 to 8 and 86-93 in row 9, ahead of the pass code and the checksum.
MdaImage mdaImage(const Kestal6_MDA& m) {
    MdaImage image{};
    image[0][0] = static_cast<std::uint16_t>(m.Platform_ID);
    put(image[0][1], m.AlgVer_Minor, 0, 8);
    put(image[0][1], m.AlgVer_Major, 8, 8);
    put(image[0][2], m.ManufacturerID, 0, 12);
    put(image[0][2], m.LayoutVersion, 12, 4);
    image[0][3] = static_cast<std::uint16_t>(m.ModelID);
    for (int j = 4; j < kWords; ++j)
        image[0][j] = static_cast<std::uint16_t>(m.MANF_reserve[j - 4]);
    // The offset -4 follows from the six entries in row 0: row 1 starts at entry 6 and row 8 ends
    // at 76 + 9 = 85.
    for (int r = 1; r <= 8; ++r)
        for (int j = 0; j < kWords; ++j)
            image[r][j] = static_cast<std::uint16_t>(m.MANF_reserve[10 * r - 4 + j]);
    for (int j = 0; j < 8; ++j) image[9][j] = static_cast<std::uint16_t>(m.MANF_reserve[86 + j]);
    image[9][8] = static_cast<std::uint16_t>(m.PassCode);
    image[9][9] = mda_checksum(image);
    return image;
}

// Clears the images of all ears and fills only the current one, so after switching ears the data
// must be packed again before it is sent. The lastWritten copies are left alone, which
// changed_param_rows relies on.
void pack_params_data(DriverState& s) {
    for (auto& e : s.ears) e.image = ParamImage{};
    s.cur().image = paramsImage(s.cur().native);
}

// Keeps the raw words beside the decoded fields, because the checksum has to be taken over what
// the instrument sent and not over rounded ratios.
void unpack_params_row(DriverState& s, int row) {
    EarState& e = s.cur();
    const Words w = frameWords(s.frame.data());
    e.image[static_cast<std::size_t>(row)] = w;
    decodeParamsRow(w, row, e.native);
    // The checksum received is set aside, so that it can be compared with params_checksum(s) once
    // all rows are in.
    if (row == 10) e.readParamsChecksum = w[2];
}

void pack_config_data(DriverState& s) {
    for (auto& e : s.ears) e.configWords = Words{};
    s.cur().configWords = configWords(s.cur().config, s.cur().autoSave);
}

// Reads the layout written by configWords from a single frame. The flag in word 3 goes to the
// ear's autoSave and the received sum to readConfigChecksum, not into the record.
void unpack_config_data(DriverState& s) {
    for (auto& e : s.ears) e.configWords = Words{};
    EarState& e = s.cur();
    const Words w = frameWords(s.frame.data());
    e.configWords = w;
    Kestal6_Config& c = e.config;
    c.Switch_Mode = get(w[0], 0, 2);
    c.VC_Mode = get(w[0], 2, 2);
    c.VC_DigitalNumSteps = get(w[0], 4, 3);
    c.VC_DigitalStepSize = get(w[0], 7, 3);
    c.Tone_Level = get(w[0], 10, 3);
    c.Tone_Frequency = get(w[0], 13, 3);
    c.number_of_programs = get(w[1], 0, 2);
    c.Dir_Spacing = get(w[1], 2, 3);
    c.Mic_Cal = get(w[1], 5, 5);
    c.Power_On_Level = get(w[1], 10, 2);
    c.Power_On_Delay = get(w[1], 12, 2);
    c.VC_Enable = get(w[1], 14, 1);
    c.Auto_Telecoil_Enable = get(w[2], 0, 1);
    c.Output_Mode = get(w[2], 1, 1);
    c.Cal_Input = get(w[2], 2, 1);
    c.Program_Beep_Enable = get(w[2], 3, 1);
    c.Low_Battery_Warning = get(w[2], 4, 1);
    c.VC_AnalogRange = get(w[2], 8, 3);
    c.Program_StartUp = get(w[3], 0, 2);
    c.VC_StartUp = get(w[3], 2, 5);
    e.autoSave = get(w[3], 7, 1);
    e.readConfigChecksum = w[4];
}

void pack_mda_data(DriverState& s) {
    for (auto& e : s.ears) e.mdaImage = MdaImage{};
    s.cur().mdaImage = mdaImage(s.cur().mda);
}

// Rows may arrive one at a time, each filling its own share of MANF_reserve as laid out by
// mdaImage. Row 9 also brings the pass code and the received checksum.
void unpack_mda_row(DriverState& s, int row) {
    EarState& e = s.cur();
    const Words w = frameWords(s.frame.data());
    e.mdaImage[static_cast<std::size_t>(row)] = w;
    Kestal6_MDA& m = e.mda;
    if (row == 0) {
        m.Platform_ID = static_cast<I2>(w[0]);
        m.AlgVer_Minor = get(w[1], 0, 8);
        m.AlgVer_Major = get(w[1], 8, 8);
        m.ManufacturerID = get(w[2], 0, 12);
        m.LayoutVersion = get(w[2], 12, 4);
        m.ModelID = static_cast<I2>(w[3]);
        for (int j = 4; j < kWords; ++j) m.MANF_reserve[j - 4] = static_cast<I2>(w[j]);
    } else if (row <= 8) {
        for (int j = 0; j < kWords; ++j) m.MANF_reserve[10 * row - 4 + j] = static_cast<I2>(w[j]);
    } else {
        for (int j = 0; j < 8; ++j) m.MANF_reserve[86 + j] = static_cast<I2>(w[j]);
        // The code read becomes the one Get_MDA and Set_MDA compare against. The record's own copy
        // is zeroed, so after a read Get_MDA does not hand the code out.
        s.passCode = static_cast<I2>(w[8]);
        m.PassCode = 0;
        e.readMdaChecksum = w[9];
    }
}

// Sums rows 0 to 9 and the first two words of row 10, leaving out the place of the checksum
// itself. Only the low 16 bits are kept: a total of 65540 gives 4.
std::uint16_t params_checksum(const ParamImage& image) {
    unsigned sum = 0;
    for (int r = 0; r < 10; ++r)
        for (auto w : image[static_cast<std::size_t>(r)]) sum += w;
    sum += image[10][0] + image[10][1];
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t config_checksum(const Words& w) {
    return static_cast<std::uint16_t>(w[0] + w[1] + w[2] + w[3]);
}

std::uint16_t mda_checksum(const MdaImage& image) {
    unsigned sum = 0;
    for (const auto& row : image)
        for (auto w : row) sum += w;
    // The stored checksum is taken out again, so the result is the same whether or not that word
    // has been filled in.
    return static_cast<std::uint16_t>(sum - image[9][9]);
}

// Works on the stored image, so it reflects the last pack or unpack and not later edits to the
// record.
std::uint16_t params_checksum(const DriverState& s) {
    return params_checksum(s.cur().image);
}
std::uint16_t config_checksum(const DriverState& s) {
    return config_checksum(s.cur().configWords);
}
std::uint16_t mda_checksum(const DriverState& s) {
    return mda_checksum(s.cur().mdaImage);
}

// Lists, in ascending order, the rows of the packed image that differ from the last one written.
// Call it after pack_params_data. A change in a program row that alters the sum also changes the
// checksum, which brings row 10 into the list.
std::vector<int> changed_param_rows(const DriverState& s) {
    std::vector<int> rows;
    const EarState& e = s.cur();
    for (int r = 0; r < kParamRows; ++r) {
        if (e.image[static_cast<std::size_t>(r)] != e.lastWritten[static_cast<std::size_t>(r)])
            rows.push_back(r);
    }
    return rows;
}

// To be called only after a load has succeeded: rows recorded here count as present in the
// instrument and are left out by changed_param_rows.
void remember_written_params(DriverState& s) {
    s.cur().lastWritten = s.cur().image;
}

}  // namespace kestal6
