// Frames of the platform and the words of its parameter page and manufacturer data.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "Kestal4Codec.h"
#include "Kestal4Fields.h"
#include "drivers/common/BitFrame.h"

using namespace kestal4;
using vt::boxes::bit_field_value;
using vt::boxes::put_bit_field;

namespace {

// Frames hold one bit per array element, so offset and width both count bits: bits(f, 16, 16)
// reads elements 16 to 31 as one number.
std::uint32_t bits(const std::uint8_t* f, int offset, int width) {
    return bit_field_value(f + offset, static_cast<std::int16_t>(width));
}

// The elements after the first sixteen stay zero, so the results of the checks can depend on the
// word alone.
std::array<std::uint8_t, 176> answerWord(std::uint16_t word) {
    std::array<std::uint8_t, 176> f{};
    put_bit_field(f.data(), word, 16);
    return f;
}

// Page words are numbered from 0x100 and manufacturer words from 0x200, so a value found in a
// frame tells which word was sent. Row 3 of cmdREAD must start with 0x10C, word 12 = 4 * 3, and
// row 2 of cmdLoadMDA with 0x214, word 20 = 10 * 2.
TEST(Kestal4Frames, HeadersAndDataBitsOfEveryCommand) {
    EarState e{};
    e.active_program = 0;
    for (int w = 0; w < kPageWords; ++w)
        e.page_words[static_cast<std::size_t>(w)] = static_cast<std::uint16_t>(0x100 + w);
    for (int w = 0; w < kMdaWords; ++w)
        e.mda_words[static_cast<std::size_t>(w)] = static_cast<std::uint16_t>(0x200 + w);
    struct Case {
        int command, item;
        // Command code in bits 0-3, item in bits 4-7 and 92 from bit 8 on: cmdREAD with item 3
        // gives 0x5C30.
        std::uint32_t header;  // bits 0-15
        std::uint32_t data16;  // bits 16-31
        std::uint32_t data32;  // bits 32-47
        int bits;
    };
    // A volume position of 20 does not fit the four item bits, so it travels in bits 16-31 and the
    // header item stays 0, while the test tone number appears in both places. cmdConnected expects
    // zeros throughout, header included.
    const Case cases[] = {
        {cmdREAD, 3, 0u | 3u << 4 | 92u << 8, 0x10C, 0x10D, 80},
        {cmdLOAD, 9, 1u | 9u << 4 | 92u << 8, 0x124, 0x125, 80},
        {cmdLOCK, 0, 2u | 92u << 8, 0b110, 0, 80},
        {cmdAUDIO_ON, 0, 3u | 92u << 8, 1, 0, 80},
        {cmdDETECT, 1, 4u | 1u << 4 | 92u << 8, 0x104, 0x105, 176},
        {cmdReadMDA, 2, 5u | 2u << 4 | 92u << 8, 0, 0, 176},
        {cmdLoadMDA, 2, 6u | 2u << 4 | 92u << 8, 0x214, 0x215, 176},
        {cmdLockMDA, 0, 7u | 92u << 8, 0b110, 0, 176},
        {cmdTestTone, 3, 9u | 3u << 4 | 92u << 8, 3, 0, 80},
        {cmdGetEEPROMData, 0, 10u | 92u << 8, 0, 0, 80},
        {cmdSetActiveVCPostion, 20, 14u | 92u << 8, 20, 0, 80},
        {cmdConnected, 0, 0, 0, 0, 80},
        {cmdMute, 0, 15u | 92u << 8, 0, 0, 80},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 176> f;
        // Starting from ones makes an element that the builder leaves uncleared fail the checks
        // for zero below.
        f.fill(1);
        build_command_frame(e, c.command, c.item, f.data());
        EXPECT_EQ(bits(f.data(), 0, 16), c.header) << command_name(c.command);
        EXPECT_EQ(bits(f.data(), 16, 16), c.data16) << command_name(c.command);
        EXPECT_EQ(bits(f.data(), 32, 16), c.data32) << command_name(c.command);
        EXPECT_EQ(command_frame_bits(c.command), c.bits) << command_name(c.command);
        // First bit of the zero scan. Ten words after the 16-bit header end at 176 and four end at
        // 80. For the other commands bits 32-47 are already compared with data32, so the scan
        // starts at 48. It runs to 176 even for 80-bit frames, because the whole buffer must come
        // back cleared.
        const int dataEnd =
            c.command == cmdLoadMDA
                ? 176
                : (c.command == cmdREAD || c.command == cmdLOAD || c.command == cmdDETECT ? 80
                                                                                          : 48);
        for (int i = dataEnd; i < 176; ++i)
            ASSERT_EQ(f[static_cast<std::size_t>(i)], 0) << command_name(c.command) << " bit " << i;
    }
    EXPECT_STREQ(command_name(cmdLockMDA), "cmdLOCKMDA");
    EXPECT_STREQ(command_name(8), "unknown command");
    EXPECT_STREQ(error_message(48), "unknown error number");
    EXPECT_STREQ(error_message(103), "unknown error number");
    EXPECT_STREQ(error_message(49), "wrong passcode");
    EXPECT_STREQ(error_message(10),
                 "Instrument connected is not the one specified in Set_Platform_ID");
}

// Bits 8-14 of the word hold the chip number and the two lowest bits the marker: 0x5C8B is chip
// 0x5C = 92 with marker 3.
TEST(Kestal4Frames, AnswerChecksAndReplyCodes) {
    struct Case {
        std::uint16_t word;
        I2 frameCheck, ownCheck, replyCode;
    };
    // The reply code of chips 92, 91 and 84 ignores bit 15, so 0xD48B counts as 0x548B, chip 84,
    // and gives 600. For chip 90 that bit matters: 0x5A8B gives 100 but 0xDA8B gives 2.
    const Case cases[] = {
        {0x5C8B, 0, 0, 1200}, {0xDC8B, 0, 2, 1200},  // bit 15 set: still 1200, not the own word
        {0x5A8B, 0, 2, 100},  {0xDA8B, 0, 2, 2},     // 16 bits compared for chip 90
        {0x5B8B, 0, 2, 1100}, {0xD48B, 0, 2, 600},   // 15 bits for chips 91 and 84
        {0x538B, 2, 2, 2},                           // chip 83
        {0x5C8A, 2, 2, 2},                           // marker bits not 3
        {0x5D8B, 2, 2, 2},                           // chip 93
    };
    for (const Case& c : cases) {
        const auto f = answerWord(c.word);
        EXPECT_EQ(check_answer_frame(f.data()), c.frameCheck) << std::hex << c.word;
        EXPECT_EQ(check_own_reply(f.data()), c.ownCheck) << std::hex << c.word;
        EXPECT_EQ(decode_connected_reply(f.data()), c.replyCode) << std::hex << c.word;
    }
}

TEST(Kestal4Page, AllZeroRecordsGiveTheDocumentedWords) {
    const PageWords w = page_image(Kestal4_Params{}, Kestal4_Config{});
    for (int i = 0; i < 37; ++i) {
        // Words 0, 6, 12, 18 and 24 start the five program blocks of six words; the bound of 30
        // keeps words 30 and 36 out of the pattern.
        const std::uint16_t expected = (i % 6 == 0 && i < 30) ? 0x7000 : (i == 32 ? 0x0200 : 0);
        EXPECT_EQ(w[static_cast<std::size_t>(i)], expected) << i;
    }
    // Word 37 is the 16-bit sum of words 0 to 36: 5 * 0x7000 + 0x0200 = 0x23200, cut to 0x3200.
    EXPECT_EQ(w[37], 0x3200);
}

TEST(Kestal4Page, EveryFieldRoundTripsThroughItsRow) {
    EarState e{};
    Kestal4_Params& p = e.params;
    // Starting i at the program number shifts the pattern between programs, and the remainder
    // keeps a value below its field's limit. The first field gets 1 % limit in program 0 and 4 %
    // limit in program 1.
    for (int q = 0; q < 5; ++q) {
        int i = q;
        for (const ProgramFieldInfo& f : kProgramFields)
            (p.*f.field)[q] = static_cast<I2>((i++ * 3 + 1) % f.limit);
    }
    p.matrix_gain[0] = 47;
    p.matrix_gain[1] = 41;
    p.matrix_gain[2] = 5;
    Kestal4_Config& c = e.config;
    // The values are positional, so they follow the declaration order of Kestal4_Config;
    // reordering that record means reordering this list.
    c = {1, 1, 1, 7, 1, 2, 1, 0, 0, 31, 3, 3, 3,  2, 1, 2, 1,
         1, 1, 0, 3, 3, 8, 4, 1, 5, 5,  1, 2, 31, 4, 6, 5, 29};
    pack_aid_data(e);
    EXPECT_EQ(e.page_words[35], 4);
    EXPECT_EQ(e.page_words[36], 29);
    // Shifting a 16-bit word by 11 leaves its top five bits, and 31 sets all five, so a truncated
    // or shifted field would show.
    EXPECT_EQ(e.page_words[29] >> 11, 31) << "Mic_Cal in word 29";
    EXPECT_EQ((e.page_words[32] >> 7) & 7, 4);

    EarState back{};
    // A row carries four words after the 16 header bits, so word 4 * row + k sits at bit 16 + 16 *
    // k. The rows fill a second ear, which keeps the packed values from hiding a field that was
    // not unpacked.
    for (int row = 0; row < kPageRows; ++row) {
        std::array<std::uint8_t, 176> f{};
        for (int k = 0; k < 4; ++k)
            put_bit_field(f.data() + 16 + 16 * k,
                          e.page_words[static_cast<std::size_t>(4 * row + k)], 16);
        unpack_aid_row(back, row, f.data());
    }
    for (int q = 0; q < 5; ++q)
        for (const ProgramFieldInfo& f : kProgramFields)
            EXPECT_EQ((back.params.*f.field)[q], (p.*f.field)[q]) << f.name << q;
    Kestal4_Config expected = c;
    // The test field is not carried by the page words, so it comes back as 0 while the rest must
    // match.
    expected.test = 0;
    EXPECT_EQ(std::memcmp(&back.config, &expected, sizeof expected), 0);
    EXPECT_EQ(back.page_checksum_read, page_checksum(e.page_words));

    // Active_PGM goes out whole and comes back from bits 0-3.
    back.page_words[35] = 0x0012;
    std::array<std::uint8_t, 176> row8{};
    for (int k = 0; k < 4; ++k)
        put_bit_field(row8.data() + 16 + 16 * k, back.page_words[static_cast<std::size_t>(32 + k)],
                      16);
    // Row 8 holds words 32 to 35, and the low four bits of 0x12 are 2.
    unpack_aid_row(back, 8, row8.data());
    EXPECT_EQ(back.config.Active_PGM, 2);
}

TEST(Kestal4Page, ChangedRowsAndChecksumWrap) {
    EarState e{};
    pack_aid_data(e);
    // The snapshot is the reference for find_changed_rows, so it has to be taken after packing and
    // before the change.
    store_page_snapshot(e);
    EXPECT_TRUE(find_changed_rows(e).empty());
    e.params.BEQ5_gain[1] = 9;  // word 8 (row 2) and the checksum (row 9)
    // Changing a parameter leaves the page words as they were until they are packed again. Word 8
    // is in row 8 / 4 = 2 and checksum word 37 in row 37 / 4 = 9.
    pack_aid_data(e);
    EXPECT_EQ(find_changed_rows(e), (std::vector<int>{2, 9}));

    PageWords w{};
    w.fill(0xFFFF);
    // The sum covers 37 words and not the checksum word itself, which is also 0xFFFF here. It
    // wraps to 65536 - 37 = 0xFFDB.
    EXPECT_EQ(page_checksum(w), static_cast<std::uint16_t>(37u * 0xFFFFu));
}

TEST(Kestal4Mda, WordsPassCodeAndRows) {
    EarState e{};
    e.mda = Kestal4_MDA{3, 4, 2, 0x123, 21, 0x12345, 77, {}};
    for (int i = 0; i < numberOfManfReserveWords; ++i) e.mda.MANF_reserve[i] = 1000 + i;
    // Differs from the 77 in the record, so word 98 shows which of the two codes was packed.
    e.stored_pass_code = 4321;
    pack_mda_data(e);
    EXPECT_EQ(e.mda_words[0], 21);
    // Major version in the upper byte, minor in the lower. The next word puts the layout version 2
    // above the twelve bits of 0x123, and the model number 0x12345 loses what exceeds 16 bits.
    EXPECT_EQ(e.mda_words[1], 0x0304);
    EXPECT_EQ(e.mda_words[2], 0x2123);
    EXPECT_EQ(e.mda_words[3], 0x2345);
    EXPECT_EQ(e.mda_words[4], 1000);
    EXPECT_EQ(e.mda_words[97], 1093);
    EXPECT_EQ(e.mda_words[98], 4321) << "the ear's pass code, not the record's";
    EXPECT_EQ(e.mda_words[99], mda_checksum(e.mda_words));

    EarState back{};
    // Ten words after the header fill the frame exactly: 16 + 10 * 16 = 176.
    for (int row = 0; row < kMdaRows; ++row) {
        std::array<std::uint8_t, 176> f{};
        for (int k = 0; k < 10; ++k)
            put_bit_field(f.data() + 16 + 16 * k,
                          e.mda_words[static_cast<std::size_t>(10 * row + k)], 16);
        unpack_mda_row(back, row, f.data());
    }
    EXPECT_EQ(back.mda.AlgVer_Major, 3);
    EXPECT_EQ(back.mda.AlgVer_Minor, 4);
    EXPECT_EQ(back.mda.LayoutVersion, 2);
    EXPECT_EQ(back.mda.ManufacturerID, 0x123);
    EXPECT_EQ(back.mda.ModelID, 0x2345);
    EXPECT_EQ(back.mda.MANF_reserve[93], 1093);
    // The code read from the ear goes to stored_pass_code, and the record handed to callers keeps
    // 0.
    EXPECT_EQ(back.mda.PassCode, 0);
    EXPECT_EQ(back.stored_pass_code, 4321);
    EXPECT_EQ(back.mda_checksum_read, e.mda_words[99]);
}

}  // namespace
