// The page codec and frame tests, each against the values the instrument's page format fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "TovrekCodec.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/DriverCodes.h"

using namespace tovrek;

namespace {

// Checks the conversion between the parameter and configuration records and the 16-bit words of
// the instrument's page, and the frames that carry those words, without a driver or a bench.
// sampleParams and sampleConfig fill records by walking the field tables, so a field added to a
// table is covered at once. readBack decodes a packed page row by row into fresh records for
// comparison. The other tests set single fields or headers and compare with literal values, since
// a round trip would not notice a field misplaced the same way in both directions.
Tovrek_Params sampleParams() {
    Tovrek_Params p{};
    int v = 0;
    for (const ParamField& f : kParamFields) {
        // The remainder by max + 1 keeps each value within its field, so packing has nothing to
        // cut off.
        for (int prog = 0; prog < kPrograms; ++prog)
            (p.*f.field)[prog] = static_cast<I2>((v++ * 7 + prog) % (f.max + 1));
    }
    return p;
}

Tovrek_Config sampleConfig() {
    Tovrek_Config c{};
    int v = 3;
    for (const ConfigField& f : kConfigFields) {
        // Fields with a maximum of 65535 are passed over; the reserved words are set by hand
        // below, two of them with the top bit on (0xF107 and -2) to try the sign as well.
        if (f.max < 65535) c.*f.field = static_cast<I2>((v += 5) % (f.max + 1));
    }
    c.VC_pos = 0;  // never written
    c.AlgVer_Major = c.AlgVer_Minor = 0;
    c.reserved1 = static_cast<I2>(0xF107);
    c.reserved2 = 0x1234;
    c.reserved3 = -2;
    I4 m = 1000;
    for (auto w : kManfReserve) c.*w = (m += 6001);
    return c;
}

// Decodes every row of `words` into fresh records.
void readBack(const PageWords& words, Tovrek_Params& p, Tovrek_Config& c) {
    PageWords copy{};
    // Row r holds words 4r to 4r + 3, so row 12 ends with word 51, the checksum.
    for (int row = 0; row < kPageRows; ++row) {
        unpack_aid_row(row,
                       {words[4 * row], words[4 * row + 1], words[4 * row + 2], words[4 * row + 3]},
                       copy, p, c);
    }
}

TEST(TovrekCodec, EveryFieldSurvivesPackAndRead) {
    Tovrek_Params params = sampleParams();
    Tovrek_Config config = sampleConfig();
    PageWords words{};
    pack_aid_data(params, config, words);
    Tovrek_Params p{};
    Tovrek_Config c{};
    readBack(words, p, c);
    for (const ParamField& f : kParamFields) {
        for (int prog = 0; prog < kPrograms; ++prog)
            EXPECT_EQ((p.*f.field)[prog], (params.*f.field)[prog]) << f.name << prog;
    }
    for (const ConfigField& f : kConfigFields) {
        if (std::string_view(f.name) != "AlgVer_Major" &&
            std::string_view(f.name) != "AlgVer_Minor") {
            EXPECT_EQ(c.*f.field, config.*f.field) << f.name;
        }
    }
    for (auto m : kManfReserve) EXPECT_EQ(c.*m, config.*m);
}

TEST(TovrekCodec, ChecksumWordIsTheSumOfTheWordsBeforeIt) {
    Tovrek_Config config = sampleConfig();
    PageWords words{};
    pack_aid_data(sampleParams(), config, words);
    unsigned sum = 0;
    for (int i = 0; i < 51; ++i) sum += words[static_cast<std::size_t>(i)];
    EXPECT_EQ(words[51], static_cast<std::uint16_t>(sum));
    EXPECT_EQ(static_cast<std::uint16_t>(config.reserved4), words[51]);
    // page_checksum clears word 51 of the array it is given, so the comparisons with words[51]
    // above have to come before this call.
    EXPECT_EQ(page_checksum(words), static_cast<std::uint16_t>(sum));
    EXPECT_EQ(words[51], 0) << "the checksum is taken with its own word zeroed";
}

TEST(TovrekCodec, NegativeValuesAreCutToTheirFieldAndLeaveNeighboursAlone) {
    Tovrek_Params params{};
    Tovrek_Config config{};
    params.input_mux[0] = -1;   // bits 0..3 of word 0
    params.preamp_gain[0] = 2;  // bits 4..5, its neighbour
    params.BEQ3_gain[1] = -1;   // bits 10..14 of word 9, FBC_Enable at bit 15
    params.Noise_Reduction[1] = -1;
    config.Dir_Spacing = -1;  // bits 4..6 of word 22
    config.Power_On_Level = 0;
    PageWords words{};
    pack_aid_data(params, config, words);
    // -1 cut to four bits is 0xF, and the neighbour's 2 at bit 4 adds 0x20: together 0x2F.
    EXPECT_EQ(words[0] & 0x3F, 0x2F);
    // Five one-bits moved up to bit 10 give 0x7C00; bit 15 must stay 0.
    EXPECT_EQ(words[9], 0x7C00);
    EXPECT_EQ(words[7] & 0xF, 0xC);
    EXPECT_EQ(words[22] & 0xFFF0, 0x70);
}

// A gain equals 6 * (7 - coarse) + fine, with fine in 0..5. So 15 gives coarse 5 and fine 3 (12 +
// 3), and going from 42 to 41 crosses a coarse step: 0/0 becomes 1/5.
TEST(TovrekCodec, MatrixGainSplitsIntoCoarseAndFineSteps) {
    struct Case {
        I2 gain;
        std::uint16_t coarse, fine;
    };
    for (const Case& c :
         {Case{47, 0, 5}, Case{42, 0, 0}, Case{41, 1, 5}, Case{0, 7, 0}, Case{15, 5, 3}}) {
        const MatrixSplit m = split_matrix_gain(c.gain);
        EXPECT_EQ(m.coarse, c.coarse) << c.gain;
        EXPECT_EQ(m.fine, c.fine) << c.gain;
        EXPECT_EQ(join_matrix_gain(m.coarse, m.fine), c.gain);
        Tovrek_Params p{};
        Tovrek_Config cfg{};
        p.matrix_gain[2] = c.gain;
        PageWords words{};
        pack_aid_data(p, cfg, words);
        EXPECT_EQ((words[15] >> 6) & 0x3F, (c.coarse << 3) | c.fine);
    }
}

TEST(TovrekCodec, ReadClampsProgramsZeroToThreeOnly) {
    Tovrek_Params p{};
    Tovrek_Config c{};
    p.MPO_level[0] = 15;
    p.MPO_level[4] = 15;
    p.CA_threshold[1] = 7;
    p.time_const[2] = 31;
    c.VC_Range = 7;
    c.VC_pos = 40;
    c.MANF_reserve_3 = 70000;
    clamp_after_read(p, c);
    // The limit of 11 holds for program 0 but not for program 4, so a record that was read may
    // carry a level Tovrek_Set_params refuses.
    EXPECT_EQ(p.MPO_level[0], 11);
    EXPECT_EQ(p.MPO_level[4], 15);
    EXPECT_EQ(p.CA_threshold[1], 7);
    EXPECT_EQ(p.time_const[2], 31);
    EXPECT_EQ(c.VC_Range, 7);
    EXPECT_EQ(c.VC_pos, 31);
    EXPECT_EQ(c.MANF_reserve_3, 65535);
}

TEST(TovrekCodec, LoadPagesNameTheirRows) {
    // Each numbered page also names row 12, because a change in any row changes the checksum
    // there.
    EXPECT_EQ(load_rows(0), (std::vector<int>{0, 1, 12}));
    EXPECT_EQ(load_rows(1), (std::vector<int>{1, 2, 3, 12}));
    EXPECT_EQ(load_rows(4), (std::vector<int>{7, 8, 9, 12}));
    EXPECT_EQ(load_rows(loadAll).size(), 13u);
    EXPECT_TRUE(load_rows(5).empty());
    EXPECT_TRUE(load_rows(-3).empty());
    PageWords words{};
    std::array<std::uint16_t, kWrittenWords> written{};
    words[13] = 1;
    words[50] = 2;
    // The row is the word index divided by four: word 13 lies in row 3, word 50 in row 12.
    EXPECT_EQ(find_changed_rows(words, written), (std::vector<int>{3, 12}));
}

TEST(TovrekCodec, AnswerFramesAreJudgedByTheirHeader) {
    auto answer = [](std::uint16_t id, std::uint16_t word0 = 0) {
        Frame f{};
        vt::boxes::put_bit_field(f.data(), id, 16);
        vt::boxes::put_bit_field(f.data() + 16, word0, 16);
        return f;
    };
    struct Case {
        std::uint16_t id;
        I2 reply, check;
    };
    // The high byte names the chip and the low byte must be 8B: 0x578B fails by its chip, 0x588A
    // by its low byte.
    for (const Case& c : {Case{0x5A8B, 100, 0}, Case{0x558B, 200, 0}, Case{0x598B, 300, 0},
                          Case{0x588B, 400, 0}, Case{0x578B, 2, 2}, Case{0x588A, 2, 2}}) {
        EXPECT_EQ(decode_connected_reply(answer(c.id)), c.reply) << std::hex << c.id;
        EXPECT_EQ(check_answer_frame(answer(c.id)), c.check) << std::hex << c.id;
    }
    // Stricter than check_answer_frame, which accepts this same header from another chip.
    EXPECT_EQ(check_own_reply(answer(0x598B)), 2);
    // The result is 100 plus the position held to 0..31: 40 gives 131, and 0xFFFF counts as -1 and
    // gives 100.
    EXPECT_EQ(decode_vc_position(answer(0x588B, 40)), 131);
    EXPECT_EQ(decode_vc_position(answer(0x588B, 0xFFFF)), 100);
    EXPECT_EQ(decode_vc_position(answer(0x588B, 7)), 107);
    EXPECT_TRUE(lax_answer_ok(answer(0x5803)));
    EXPECT_FALSE(lax_answer_ok(answer(0x5700)));
}

TEST(TovrekCodec, CommandFramesCarryCommandItemAndChip) {
    Frame f{};
    build_command_frame(f, cmdLOAD, 12, {0xABCD, 1, 2, 3});
    EXPECT_EQ(vt::boxes::bit_field_value(f.data(), 4), 1u);
    EXPECT_EQ(vt::boxes::bit_field_value(f.data() + 4, 4), 12u);
    EXPECT_EQ(vt::boxes::bit_field_value(f.data() + 8, 8), 88u);
    EXPECT_EQ(answer_words(f), (RowWords{0xABCD, 1, 2, 3}));
    // The frame is reused on purpose: the connect command must wipe the load left in it and ignore
    // the four words passed, ending as all zeros.
    build_command_frame(f, cmdConnected, 3, {1, 1, 1, 1});
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
