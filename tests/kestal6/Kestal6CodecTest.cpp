/*
 * Checks the conversion between the Kestal6 records and the 16-bit words and bit frames exchanged
 * with an instrument. Parameters take eleven rows of ten words: two rows for each of five programs
 * and one with the active program, volume position and checksum. Round trips show that encoder and
 * decoder agree, and the words worked out by hand pin the layout itself, which a round trip can't
 * do. For incoming data the tests put words behind the 16 header bits of the frame in DriverState,
 * and an unpack function moves them into the current ear's records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Kestal6Codec.h"
#include "Kestal6Fields.h"
#include "drivers/common/BitFrame.h"

using namespace kestal6;
using vt::boxes::bit_field_value;
using vt::boxes::put_bit_field;

namespace {

// A native record with a different in-range value in every field.
Kestal6_Params varied() {
    using NC = CommonFields<Kestal6_Params>;
    // The index of the field and the program both enter the values, so that swapped fields or
    // programs show up in a comparison; the modulus keeps each value within its field's range.
    Kestal6_Params n{};
    // The round trip compares bytes, so each ratio must come back as the same float. For 1.33 the
    // word is 8130, which by itself gives 1.32999, so the decoder has to round.
    static constexpr float ratios[] = {1.0f, 1.33f, 2.0f, 2.5f, 4.0f, 8.0f};
    for (int p = 0; p < kPrograms; ++p) {
        // Band gains run from 0 to 20, hence 21: the last band of program 4 gets (33 + 4) % 21 =
        // 16.
        for (int k = 0; k < kBands; ++k) (n.*NC::beq[k])[p] = static_cast<I2>((k * 3 + p) % 21);
        for (int c = 0; c < kChannels; ++c) {
            (n.*NC::expTK[c])[p] = static_cast<I2>((c + p) % 16);
            (n.*NC::tk[c])[p] = static_cast<I2>((c * 5 + p) % 16);
            (n.*NC::mpo[c])[p] = static_cast<I2>((c + 2 * p) % 12);
            (n.*NC::timeConstants[c])[p] = static_cast<I2>((c + p) % 9);
            (n.*NativeFields::gain[c])[p] = static_cast<I2>((c * 7 + p) % 32);
            (n.*RatioFields<Kestal6_Params>::ratio[c])[p] = ratios[(c + p) % 6];
        }
        n.Exp_Attack[p] = static_cast<I2>(p + 2);
        n.Exp_Ratio[p] = static_cast<I2>(p % 4);
        n.Exp_Release[p] = static_cast<I2>(7 - p);
        n.FBC_Enable[p] = static_cast<I2>(p % 2);
        n.input_mux[p] = static_cast<I2>(p * 3);
        // Gives 0 to 44 over the five programs, within the upper limit of 47.
        n.matrix_gain[p] = static_cast<I2>(p * 11);
        n.MPO_Attack[p] = static_cast<I2>(p % 4);
        n.MPO_Release[p] = static_cast<I2>((p + 1) % 4);
        n.Noise_Reduction[p] = static_cast<I2>((p + 2) % 4);
        n.preamp_gain0[p] = static_cast<I2>(p + 1);
        n.preamp_gain1[p] = static_cast<I2>(7 - p);
    }
    // These two belong to no program; they travel in row 10 and are part of its checksum.
    n.ActiveProgram = 3;
    n.VcPosition = 12;
    return n;
}

TEST(Kestal6Codec, RatioWordsAreLimitedAndRoundedHalfAway) {
    EXPECT_EQ(encodeRatio(1.0f), 0);
    EXPECT_EQ(encodeRatio(0.5f), 0);
    // The word is 32767 * (1 - 1 / ratio). For ratio 2 that is 16383.5, which is rounded up to
    // 16384.
    EXPECT_EQ(encodeRatio(2.0f), 16384);
    EXPECT_EQ(encodeRatio(8.0f), 28671);
    // Ratios are limited to 1 to 8 before encoding, so 20 gives the word of 8 and 0.5 gives the
    // word of 1. Decoding limits too: 65535 is past the word of 8 and still reads as 8.
    EXPECT_EQ(encodeRatio(20.0f), 28671);
    EXPECT_FLOAT_EQ(decodeRatio(0), 1.0f);
    EXPECT_FLOAT_EQ(decodeRatio(16384), 2.0f);
    EXPECT_FLOAT_EQ(decodeRatio(28671), 8.0f);
    EXPECT_FLOAT_EQ(decodeRatio(65535), 8.0f);
}

TEST(Kestal6Codec, ParameterImageRoundTripsEveryField) {
    const Kestal6_Params n = varied();
    const ParamImage image = paramsImage(n);
    // Starts from zero, so a field that no row carries would differ from n in the comparison.
    Kestal6_Params back{};
    for (int r = 0; r < kParamRows; ++r)
        decodeParamsRow(image[static_cast<std::size_t>(r)], r, back);
    EXPECT_EQ(std::memcmp(&back, &n, sizeof n), 0);
    EXPECT_EQ(image[10][2], params_checksum(image));
    // The sum is formed here a second time, without params_checksum, so that a mistake in that
    // function can't hide. 3 and 12 are the active program and the volume position.
    unsigned sum = 0;
    for (int r = 0; r < 10; ++r)
        for (auto w : image[static_cast<std::size_t>(r)]) sum += w;
    EXPECT_EQ(image[10][2], static_cast<std::uint16_t>(sum + 3 + 12));
}

TEST(Kestal6Codec, ConfigurationWordsAndChecksum) {
    Kestal6_Config c{};
    c.VC_StartUp = 31;
    c.Program_StartUp = 2;
    c.Dir_Spacing = 5;
    c.VC_AnalogRange = 3;
    const Words w = configWords(c, 1);
    // 124 is the start-up volume 31 shifted left by two bits.
    EXPECT_EQ(w[3], 124 + 128 + 2);
    EXPECT_EQ(w[2], (4 << 5) | (3 << 8)) << "the fixed field is written as 4";
    EXPECT_EQ(w[1], 5 << 2);
    // The checksum is the sum of the four words before it, cut to 16 bits.
    EXPECT_EQ(w[4], static_cast<std::uint16_t>(w[0] + w[1] + w[2] + w[3]));

    DriverState s;
    // Word j starts at bit 16 + 16 * j, behind the header, where unpack_config_data expects it.
    for (int j = 0; j < kWords; ++j)
        put_bit_field(s.frame.data() + 16 + 16 * j, w[static_cast<std::size_t>(j)], 16);
    unpack_config_data(s);
    EXPECT_EQ(std::memcmp(&s.cur().config, &c, sizeof c), 0);
    EXPECT_EQ(s.cur().autoSave, 1);
    // The checksum that came with the data is kept apart from the record.
    EXPECT_EQ(s.cur().readConfigChecksum, w[4]);
}

TEST(Kestal6Codec, ManufacturerDataRowsAndPassCode) {
    Kestal6_MDA m{};
    m.Platform_ID = 20;
    m.AlgVer_Major = 2;
    m.AlgVer_Minor = 7;
    m.ManufacturerID = 0xABC;
    m.LayoutVersion = 5;
    m.ModelID = 321;
    m.PassCode = 4242;
    // Consecutive values make a reserve word's place visible: word i holds 1000 + i.
    for (int i = 0; i < numberOfManfReserveWords; ++i)
        m.MANF_reserve[i] = static_cast<I2>(1000 + i);
    const MdaImage image = mdaImage(m);
    // The major version is in the high byte and the minor one in the low byte.
    EXPECT_EQ(image[0][1], 0x0207);
    // The layout version takes the top four bits, above the twelve of the manufacturer number.
    EXPECT_EQ(image[0][2], 0x5ABC);
    // Row 0 has room for the first six reserve words, so word j of row r is number 10 * r + j - 4.
    // Row 1 word 0 is number 6, row 8 word 9 is 85 and row 9 word 7 is 93; the pass code and the
    // checksum close the last row.
    EXPECT_EQ(image[1][0], 1006);
    EXPECT_EQ(image[8][9], 1085);
    EXPECT_EQ(image[9][7], 1093);
    EXPECT_EQ(image[9][8], 4242);
    EXPECT_EQ(image[9][9], mda_checksum(image));

    DriverState s;
    // The frame holds one row at a time, so each row is put in and unpacked before the next one
    // overwrites it.
    for (int r = 0; r < kMdaRows; ++r) {
        for (int j = 0; j < kWords; ++j)
            put_bit_field(s.frame.data() + 16 + 16 * j,
                          image[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)], 16);
        unpack_mda_row(s, r);
    }
    EXPECT_EQ(s.passCode, 4242) << "the driver learns the instrument's pass code";
    EXPECT_EQ(s.cur().mda.PassCode, 0) << "the record read back does not carry it";
    // Cleared so that the byte comparison covers the other fields alone.
    m.PassCode = 0;
    EXPECT_EQ(std::memcmp(&s.cur().mda, &m, sizeof m), 0);
}

TEST(Kestal6Codec, OnlyChangedRowsAreListed) {
    DriverState s;
    s.cur().native = varied();
    // The order is pack, then remember: the comparison works on packed rows, so a changed record
    // has to be packed again before changed_param_rows can see it.
    pack_params_data(s);
    remember_written_params(s);
    EXPECT_TRUE(changed_param_rows(s).empty());
    // Program 2 starts at row 4, and its bands are in that even row.
    s.cur().native.BEQ1_gain[2] = 19;
    pack_params_data(s);
    EXPECT_EQ(changed_param_rows(s), (std::vector<int>{4, 10})) << "the checksum row changes too";
    // C6_Ratio is in the odd row of its program, 2 * 4 + 1 = 9. Row 4 is still listed, since
    // nothing was remembered as written in between.
    s.cur().native.C6_Ratio[4] = 3.0f;
    pack_params_data(s);
    EXPECT_EQ(changed_param_rows(s), (std::vector<int>{4, 9, 10}));
}

TEST(Kestal6Codec, FrameHeadersAndDataBits) {
    DriverState s;
    s.cur().native.ActiveProgram = 2;
    build_command_frame(s, cmdAUDIO_ON, 0);
    // The header is five bits, then four bits for the row, then seven for the chip number 91. The
    // data bits start at 16, lowest bit first.
    EXPECT_EQ(bit_field_value(s.frame.data(), 5), 10u);
    EXPECT_EQ(bit_field_value(s.frame.data() + 9, 7), 91u);
    EXPECT_EQ(bit_field_value(s.frame.data() + 16, 4), 3u);
    // The rest of the data must be zero, so nothing from an earlier frame may go out with the
    // command.
    for (int i = 20; i < kFrameBits; ++i) ASSERT_EQ(s.frame[static_cast<std::size_t>(i)], 0) << i;

    build_command_frame(s, cmdLOCKConfig, 0);
    EXPECT_EQ(bit_field_value(s.frame.data() + 16, 4), 6u);  // bit 16 clear, 17 and 18 set

    build_command_frame(s, cmdTestTone, 3);
    // For the test tone the argument goes into the row field and into the data.
    EXPECT_EQ(bit_field_value(s.frame.data() + 5, 4), 3u);
    EXPECT_EQ(bit_field_value(s.frame.data() + 16, 8), 3u);

    // 25 does not fit into the four bits of the row field, so it may appear only in the data.
    build_command_frame(s, cmdSetVCActivePosition, 25);
    EXPECT_EQ(bit_field_value(s.frame.data() + 5, 4), 0u) << "the position is no row";
    EXPECT_EQ(bit_field_value(s.frame.data() + 16, 8), 25u);

    // A pattern is laid into the data area first, so that clearing it would be noticed.
    put_bit_field(s.frame.data() + 100, 0x5A5A, 16);
    build_command_frame(s, cmdSetValidationMode, 1);
    EXPECT_EQ(bit_field_value(s.frame.data() + 100, 16), 0x5A5Au)
        << "validation mode keeps the data bits";

    // This frame is all zero, header included. The pattern from the step before is still in the
    // buffer, so the builder has to clear it.
    build_command_frame(s, cmdConnected, 0);
    for (auto bit : s.frame) ASSERT_EQ(bit, 0);
}

TEST(Kestal6Codec, AnswerHeadersAndPlatformReplies) {
    std::uint8_t answer[kFrameBits] = {};
    DriverState s;
    // Clears the whole answer first, so that no bits of the previous header remain.
    auto header = [&](int low, int chip) {
        std::fill(std::begin(answer), std::end(answer), 0);
        put_bit_field(answer, static_cast<std::uint32_t>(low), 8);
        put_bit_field(answer + 8, static_cast<std::uint32_t>(chip), 7);
    };
    header(139, 91);
    // The two checks belong together: the first tests the raw answer and hands it to the state,
    // the second tests the header kept there. The first lets 90 pass as a known chip; only the
    // second insists on 91.
    EXPECT_EQ(check_answer_frame(s, answer), 0);
    EXPECT_EQ(check_reply_header(s), 0);
    header(139, 83);
    EXPECT_EQ(check_answer_frame(s, answer), 2);
    header(139, 90);
    EXPECT_EQ(check_answer_frame(s, answer), 0);
    EXPECT_EQ(check_reply_header(s), 2) << "another platform's header";
    // 138 differs from 139 in the lowest bit alone, and the answer is refused although the chip is
    // right.
    header(138, 91);
    EXPECT_EQ(check_answer_frame(s, answer), 2);

    // Each known chip has its own multiple of 100. 83 is not among them and gives 2, the code for
    // no instrument.
    const std::pair<int, int> replies[] = {{90, 100}, {85, 200},  {89, 300},  {88, 400},
                                           {86, 500}, {84, 600},  {80, 700},  {81, 800},
                                           {82, 900}, {87, 1000}, {91, 1100}, {83, 2}};
    for (auto [chip, code] : replies) {
        header(139, chip);
        EXPECT_EQ(decode_connected_reply(answer), code) << chip;
    }
    // 11 is 139 without bit 7, which is enough to make the reply unknown even with chip 91.
    header(11, 91);
    EXPECT_EQ(decode_connected_reply(answer), 2);
}

}  // namespace

namespace {

// Program 1 with a different value in every field (other programs silent, matrix gain 42 so that
// their rows are all zero), and the words worked out by hand from the row layouts.
Kestal6_Params handWorkedProgram() {
    Kestal6_Params n{};
    // 42 makes both parts of the gain zero: (47 - 42) div 6 = 0 and 42 + 0 - 42 = 0. A plain 0
    // would leave bits set in the rows of the other programs.
    for (auto& gain : n.matrix_gain) gain = 42;
    const int p = 1;
    n.input_mux[p] = 9;
    n.preamp_gain0[p] = 5;
    n.preamp_gain1[p] = 3;
    n.matrix_gain[p] = 20;  // coarse (47 - 20) div 6 = 4, fine 20 + 24 - 42 = 2
    n.C1_Gain[p] = 17, n.C2_Gain[p] = 22, n.C3_Gain[p] = 13;
    n.C4_Gain[p] = 6, n.C5_Gain[p] = 29, n.C6_Gain[p] = 11;
    n.FBC_Enable[p] = 1;
    const I2 bands[] = {1, 14, 7, 19, 2, 16, 10, 4, 20, 8, 12, 3};
    // Pointers to the twelve fields in band order, so that the values above can be handed out in a
    // loop.
    I2x5* beq[] = {&n.BEQ1_gain, &n.BEQ2_gain,  &n.BEQ3_gain,  &n.BEQ4_gain,
                   &n.BEQ5_gain, &n.BEQ6_gain,  &n.BEQ7_gain,  &n.BEQ8_gain,
                   &n.BEQ9_gain, &n.BEQ10_gain, &n.BEQ11_gain, &n.BEQ12_gain};
    for (int k = 0; k < 12; ++k) (*beq[k])[p] = bands[k];
    n.C1_Ratio[p] = 1.25f, n.C2_Ratio[p] = 2.5f, n.C3_Ratio[p] = 1.6f;
    n.C4_Ratio[p] = 4.0f, n.C5_Ratio[p] = 1.1f, n.C6_Ratio[p] = 8.0f;
    n.TimeConstants1[p] = 3, n.TimeConstants2[p] = 8, n.TimeConstants3[p] = 1;
    n.TimeConstants4[p] = 6, n.TimeConstants5[p] = 5, n.TimeConstants6[p] = 7;
    n.C1_TK[p] = 12, n.C2_TK[p] = 9, n.C3_TK[p] = 2, n.C4_TK[p] = 15, n.C5_TK[p] = 4;
    n.C6_TK[p] = 11;
    n.Exp_Ratio[p] = 2, n.Exp_Attack[p] = 5, n.Exp_Release[p] = 3;
    n.C1_ExpTK[p] = 13, n.C2_ExpTK[p] = 6, n.C3_ExpTK[p] = 1, n.C4_ExpTK[p] = 10;
    n.C5_ExpTK[p] = 14, n.C6_ExpTK[p] = 8;
    n.MPO_Attack[p] = 3, n.MPO_Release[p] = 1, n.Noise_Reduction[p] = 2;
    n.C1_MPO[p] = 9, n.C2_MPO[p] = 4, n.C3_MPO[p] = 7, n.C4_MPO[p] = 11, n.C5_MPO[p] = 5;
    n.C6_MPO[p] = 10;
    n.ActiveProgram = 1;
    n.VcPosition = 23;
    return n;
}

// The first word holds the input, both preamplifier gains and the fine and coarse matrix gain. Two
// words follow with the channel gains, five bits each, with FBC_Enable in the top bit of the
// first. Then come twelve bands, three to a word, and the ratios of channels 1 to 3.
const Words handEvenRow{
    9 | 5 << 4 | 3 << 7 | 2 << 10 | 4 << 13,  // 35289
    17 | 22 << 5 | 13 << 10 | 1 << 15,        // 46801
    6 | 29 << 5 | 11 << 10,                   // 12198
    1 | 14 << 5 | 7 << 10,                    // 7617
    19 | 2 << 5 | 16 << 10,                   // 16467
    10 | 4 << 5 | 20 << 10,                   // 20618
    8 | 12 << 5 | 3 << 10,                    // 3464
    6553,                                     // 32767 * (1 - 1 / 1.25) = 6553.4
    19660,                                    // 32767 * 0.6 = 19660.2
    12288,                                    // 32767 * 0.375 = 12287.6
};
// Continues with the ratios of channels 4 to 6. The time constants run over into the next word,
// whose upper half begins the thresholds. Then follow the expansion settings, and in the ninth
// word the MPO times, two MPO levels and Noise_Reduction in the top two bits.
const Words handOddRow{
    24575,                                    // 32767 * 0.75 = 24575.25
    2979,                                     // 32767 * (1 - 1 / 1.1) = 2978.8
    28671,                                    // ratio 8
    3 | 8 << 4 | 1 << 8 | 6 << 12,            // 24963
    5 | 7 << 4 | 12 << 8 | 9 << 12,           // 40053
    2 | 15 << 4 | 4 << 8 | 11 << 12,          // 46322
    2 | 5 << 2 | 3 << 5 | 13 << 8 | 6 << 12,  // 28022
    1 | 10 << 4 | 14 << 8 | 8 << 12,          // 36513
    3 | 1 << 3 | 9 << 6 | 4 << 10 | 2 << 14,  // 37451
    7 | 11 << 4 | 5 << 8 | 10 << 12,          // 42423
};
// 35289 + 46801 + ... + 42423 + ActiveProgram 1 + VcPosition 23, modulo 65536.
constexpr std::uint16_t handChecksum = 34199;

// The words and the two extra values add up to 492951; less 7 * 65536 that leaves the checksum
// 34199.
TEST(Kestal6Codec, ParameterImageRowsAndChecksumAreTheHandWorkedWords) {
    const ParamImage image = paramsImage(handWorkedProgram());
    for (int r = 0; r < kParamRows; ++r) {
        const Words& row = image[static_cast<std::size_t>(r)];
        // Rows other than 2, 3 and 10 must be zero, so a field written into a wrong program's row
        // is found as well.
        const Words expected = r == 2    ? handEvenRow
                               : r == 3  ? handOddRow
                               : r == 10 ? Words{1, 23, handChecksum}
                                         : Words{};
        for (int j = 0; j < kWords; ++j)
            EXPECT_EQ(row[static_cast<std::size_t>(j)], expected[static_cast<std::size_t>(j)])
                << "row " << r << ", word " << j;
    }
}

TEST(Kestal6Codec, HandWorkedRowsDecodeIntoEveryFieldOfTheProgram) {
    Kestal6_Params back{};
    // Rows of the other programs are not decoded, so their matrix gain is set by hand to match the
    // expected record. Decoding their zero rows would not match it either: a zero ratio word reads
    // as 1.0, while the expected record holds 0 there.
    for (auto& gain : back.matrix_gain) gain = 42;
    decodeParamsRow(handEvenRow, 2, back);
    decodeParamsRow(handOddRow, 3, back);
    decodeParamsRow(Words{1, 23, handChecksum}, 10, back);
    const Kestal6_Params expected = handWorkedProgram();
    // Compares the whole record, so a decoder that touched another program's fields would fail
    // too.
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
    EXPECT_FLOAT_EQ(back.C5_Ratio[1], 1.1f);
    EXPECT_EQ(back.matrix_gain[1], 20);
    EXPECT_EQ(back.C6_MPO[1], 10);
}

}  // namespace
