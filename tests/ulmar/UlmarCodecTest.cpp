// The page-word codec of both platforms, without a box.
#include <gtest/gtest.h>

#include "BrannicNRPlatform.h"
#include "UlmarCodec.h"
#include "UlmarState.h"

namespace ulmar {
namespace {

const Platform& bnr() {
    return brannicnr::brannicnr_platform();
}

// A params and config record with every field at a legal value that differs from its neighbours.
void fill(const Platform& pf, EarState& e) {
    for (int f = 0; f < kParamFields; ++f)
        for (int p = 0; p < 5; ++p)
            e.params.f[f][p] =
                static_cast<I2>((f * 3 + p) % (pf.param_max[static_cast<std::size_t>(f)] + 1));
    for (int w = 0; w < 22; ++w) {
        if (w == pf.c.reserved1) continue;
        e.config.w[w] =
            static_cast<I2>((w * 5 + 1) % (pf.config_max[static_cast<std::size_t>(w)] + 1));
    }
    e.config.w[pf.c.reserved1] = static_cast<I2>(0x8012);
    e.config.w[pf.c.reserved2] = 0x1234;
    e.config.w[pf.c.reserved3] = -2;
    for (int m = 0; m < kManfWords; ++m) e.config.manf[m] = m == 0 ? 65535 : 1000 * m + 7;
}

// Packs, then decodes every written row into a fresh state.
EarState round_trip(const Platform& pf, EarState& packed_ear) {
    DriverState out(pf), in(pf);
    in.ears[0] = packed_ear;
    pack_aid_data(in);
    packed_ear = in.ears[0];
    for (int r = 0; r < kWrittenRows; ++r) {
        std::array<std::uint16_t, 4> w{};
        for (std::size_t j = 0; j < 4; ++j)
            w[j] = in.ears[0].page_words[static_cast<std::size_t>(4 * r) + j];
        unpack_aid_row(out, r, w);
    }
    return out.ears[0];
}

TEST(UlmarCodec, MatrixGainSplitsIntoCoarseAndFineSteps) {
    struct Case {
        int m, fine, coarse;
    };
    for (const Case c :
         {Case{47, 5, 0}, Case{42, 0, 0}, Case{41, 5, 1}, Case{36, 0, 1}, Case{0, 0, 7}}) {
        const MatrixSteps s = split_matrix_gain(c.m);
        EXPECT_EQ(s.fine, c.fine) << c.m;
        EXPECT_EQ(s.coarse, c.coarse) << c.m;
    }
    for (int m = 0; m <= 47; ++m) {
        const MatrixSteps s = split_matrix_gain(m);
        EXPECT_EQ(join_matrix_gain(s.coarse, s.fine), m);
        EXPECT_TRUE(s.fine >= 0 && s.fine <= 5 && s.coarse >= 0 && s.coarse <= 7) << m;
    }
}

TEST(UlmarCodec, EveryFieldSurvivesThePageOnBothPlatforms) {
    for (const Platform* pf : {&ulmar_platform(), &bnr()}) {
        EarState e;
        fill(*pf, e);
        EarState packed = e;
        const EarState back = round_trip(*pf, packed);
        for (int f = 0; f < kParamFields; ++f)
            for (int p = 0; p < 5; ++p)
                EXPECT_EQ(back.params.f[f][p], e.params.f[f][p])
                    << pf->name << " field " << f << " program " << p;
        for (int w = 0; w < 25; ++w) {
            if (w == pf->c.reserved4 || w == pf->c.VC_pos || w == pf->c.test) continue;
            EXPECT_EQ(back.config.w[w], e.config.w[w]) << pf->name << " config word " << w;
        }
        for (int m = 0; m < kManfWords; ++m) EXPECT_EQ(back.config.manf[m], e.config.manf[m]) << m;
        EXPECT_EQ(packed.page_words[37], 0xFFFF);
        EXPECT_EQ(packed.page_words[34], 0x8012);
        // The checksum word carries the sum of the 47 words before it, in the page and the config.
        unsigned sum = 0;
        for (int w = 0; w < 47; ++w) sum += packed.page_words[static_cast<std::size_t>(w)];
        EXPECT_EQ(packed.page_words[47], static_cast<std::uint16_t>(sum));
        EXPECT_EQ(static_cast<std::uint16_t>(back.config.w[pf->c.reserved4]),
                  packed.page_words[47]);
    }
}

TEST(UlmarCodec, BrannicNRWritesEachRatioTwice) {
    DriverState s(bnr());
    s.ears[0].params.f[bnr().p.CRL][2] = 5;
    s.ears[0].params.f[bnr().p.CRH][2] = 3;
    pack_aid_data(s);
    const std::uint16_t w = s.ears[0].page_words[6 * 2 + 4];
    EXPECT_EQ(w & 0x7, 5);
    EXPECT_EQ((w >> 3) & 0x7, 5);
    EXPECT_EQ((w >> 6) & 0x7, 3);
    EXPECT_EQ((w >> 9) & 0x7, 3);
}

TEST(UlmarCodec, ValuesWithoutRoomGoOutAsStepZeroAndNeverSpill) {
    DriverState s(ulmar_platform());
    const ParamIndex& p = s.pf.p;
    EarState& e = s.ears[0];
    e.params.f[p.CRL][4] = -1;  // program 4 is never checked
    e.params.f[p.CRH][4] = 6;
    e.params.f[p.FB_Notch][4] = 9;  // room 6-11, read back from 6-8
    e.params.f[p.threshold][4] = 5;
    e.params.f[p.matrix_gain][4] = 60;
    e.params.f[p.input_mux][4] = 8;
    e.params.f[p.preamp_gain0][4] = 3;
    pack_aid_data(s);
    const std::uint16_t w4 = e.page_words[6 * 4 + 4];
    EXPECT_EQ(w4 & 0x7, 0);          // CRL
    EXPECT_EQ((w4 >> 3) & 0x7, 6);   // CRH untouched
    EXPECT_EQ((w4 >> 6) & 0x3F, 0);  // FB_Notch
    EXPECT_EQ((w4 >> 12) & 0x7, 5);  // threshold untouched
    const std::uint16_t w0 = e.page_words[6 * 4];
    EXPECT_EQ(w0 & 0x7, 0);                                          // input_mux
    EXPECT_EQ((w0 >> 3) & 0x7, 3);                                   // preamp untouched
    EXPECT_EQ(join_matrix_gain((w0 >> 12) & 7, (w0 >> 9) & 7), 47);  // held to the table
}

// Program 4 as well: Set_params would refuse a record the read left beyond its range.
TEST(UlmarCodec, ReadValuesAreHeldToTheirMaxima) {
    DriverState s(ulmar_platform());
    EarState& e = s.ears[0];
    // Program 2's BEQ3 at 15, Mic_Cal 31; program 4's CRL 7 (no room in the table); T3_POS 9.
    std::array<std::uint16_t, 4> row3{};  // words 12..15: program 2 words 0..3
    row3[1] = static_cast<std::uint16_t>(15 << 8);
    unpack_aid_row(s, 3, row3);
    std::array<std::uint16_t, 4>
        row4{};  // words 16..19: program 2 words 4..5, program 3 words 0..1
    row4[1] = static_cast<std::uint16_t>(31 << 11);
    unpack_aid_row(s, 4, row4);
    std::array<std::uint16_t, 4> row7{};  // words 28..31: program 4 words 4..5, config 30..31
    row7[0] = 7;
    unpack_aid_row(s, 7, row7);
    std::array<std::uint16_t, 4> row12{static_cast<std::uint16_t>(5 << 8 | 6),
                                       static_cast<std::uint16_t>(9 << 8), 40, 0};
    unpack_aid_row(s, 12, row12);
    clamp_read_values(s);
    const ParamIndex& p = s.pf.p;
    const ConfigIndex& c = s.pf.c;
    EXPECT_EQ(e.params.f[p.BEQ1_gain + 2][2], 15);
    EXPECT_EQ(e.params.f[p.Mic_Cal][2], 31);
    EXPECT_EQ(e.params.f[p.CRL][4], 6);
    EXPECT_EQ(e.config.w[c.T1_POS], 5);
    EXPECT_EQ(e.config.w[c.T2_POS], 6);
    EXPECT_EQ(e.config.w[c.T3_POS], 6);
    EXPECT_EQ(e.config.w[c.VC_pos], 31);
    EXPECT_EQ(e.page_words[49], 9 << 8);  // the page keeps what came
}

TEST(UlmarCodec, ChangedRowsAreThoseThatDifferFromTheLastWrite) {
    DriverState s(ulmar_platform());
    EarState& e = s.ears[0];
    pack_aid_data(s);
    store_page_snapshot(e);
    EXPECT_TRUE(find_changed_rows(s).empty());
    e.params.f[s.pf.p.CRH][1] = 2;  // program 1 word 4: row 2
    e.config.w[s.pf.c.TK_MAP] = 1;  // word 32: row 8
    pack_aid_data(s);
    EXPECT_EQ(find_changed_rows(s), (std::vector<int>{2, 8, 11}));
}

}  // namespace
}  // namespace ulmar
