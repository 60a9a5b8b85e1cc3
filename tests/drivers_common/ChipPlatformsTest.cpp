// What the chip drivers share: the detect pages of the platforms, the connected replies, the
// response grid and curves, and the matrix-gain split.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drivers/common/BitFrame.h"
#include "drivers/common/ConnectedReplies.h"
#include "drivers/common/DetectPages.h"
#include "drivers/common/ResponseModel.h"

using namespace vt::boxes;

namespace {

// The field names every driver's detect record carries.
struct Record {
    // The type is local to this test, so the decoder has to reach these fields by name for
    // whatever record type it is handed. Renaming one breaks the build, not a check.
    std::int16_t Platform_ID, AlgVer_Major, AlgVer_Minor, LayoutVersion, MANF_ID, ModelID;
    std::int16_t reserved1, reserved2, reserved3, reserved4;
    std::int32_t MANF_reserve_1, MANF_reserve_2, MANF_reserve_3, MANF_reserve_4, MANF_reserve_5;
    std::int32_t MANF_reserve_6, MANF_reserve_7, MANF_reserve_8, MANF_reserve_9, MANF_reserve_10;
};

// One element holds one bit. The first 16 bits stay zero as the header, and word k starts at bit
// 16 + 16 * k. The default 176 bits hold ten words (16 + 10 * 16), so callers must not pass more
// than the length allows.
std::vector<std::uint8_t> frameOf(std::initializer_list<std::uint16_t> words, int nbits = 176) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(nbits), 0);
    int k = 0;
    for (std::uint16_t w : words) put_bit_field(f.data() + 16 + 16 * k++, w, 16);
    return f;
}

// Gathers the separate fields into one array, so that a single comparison covers all ten,
// including those that must stay zero.
std::array<std::int32_t, 10> reserves(const Record& d) {
    return {d.MANF_reserve_1, d.MANF_reserve_2, d.MANF_reserve_3, d.MANF_reserve_4,
            d.MANF_reserve_5, d.MANF_reserve_6, d.MANF_reserve_7, d.MANF_reserve_8,
            d.MANF_reserve_9, d.MANF_reserve_10};
}

// All layouts read the same frame, so the table shows how each cuts the words differently. 0x0401
// gives version 4.1 everywhere. Layout C takes its platform from 0xCD12 without the top bit, which
// is 0x4D12, while D takes the whole of 0x1207. K splits 0x1207 into layout version 1 (top four
// bits) and MANF_ID 0x207 (the lower twelve).
TEST(DetectPages, FrameZeroOfEachLayoutFromAFixture) {
    // Frame 0 words at bits 16, 32, 48, 64; bit 31 set to show the 15-bit fields.
    const auto f = frameOf(
        {0xCD12 | 0x8000, 0x0401, 0x1207, 0xBEEF, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666});
    struct Case {
        DetectLayout layout;
        std::int16_t platform, major, minor, manf, r1, r2, layoutVersion, model;
        std::int32_t reserve1;
    };
    const Case cases[] = {
        {DetectLayout::A, 0x07, 4, 1, 0x12, 0, static_cast<std::int16_t>(0xCD), 0, 0,
         static_cast<std::int16_t>(0xBEEF)},
        {DetectLayout::A4, 0x07, 4, 1, 0x12, 0, static_cast<std::int16_t>(0xCD), 0, 0,
         static_cast<std::int16_t>(0xBEEF)},
        {DetectLayout::B, 0x07, 4, 1, 0x12, 0x1207, static_cast<std::int16_t>(0xBEEF), 0, 0, 0},
        {DetectLayout::C, 0x4D12, 4, 1, 0, 0x1207, static_cast<std::int16_t>(0xBEEF), 0, 0, 0},
        {DetectLayout::D, 0x1207, 4, 1, 0x12, static_cast<std::int16_t>(0xBEEF), 0, 0, 0, 0},
        {DetectLayout::K, 0x4D12, 4, 1, 0x207, 0, 0, 1, static_cast<std::int16_t>(0xBEEF), 0x1111},
    };
    for (const Case& c : cases) {
        Record d{};
        decode_detect_page(c.layout, f.data(), 0, d);
        const int at = static_cast<int>(c.layout);
        EXPECT_EQ(d.Platform_ID, c.platform) << at;
        EXPECT_EQ(d.AlgVer_Major, c.major) << at;
        EXPECT_EQ(d.AlgVer_Minor, c.minor) << at;
        EXPECT_EQ(d.MANF_ID, c.manf) << at;
        EXPECT_EQ(d.reserved1, c.r1) << at;
        EXPECT_EQ(d.reserved2, c.r2) << at;
        EXPECT_EQ(d.LayoutVersion, c.layoutVersion) << at;
        EXPECT_EQ(d.ModelID, c.model) << at;
        // The table's 0xBEEF passed through int16_t and widens to 0xFFFFBEEF. The mask brings back
        // 0xBEEF, so the decoder must store reserve words without sign extension.
        EXPECT_EQ(d.MANF_reserve_1, c.reserve1 & 0xFFFF) << at;
    }
    Record k{};
    decode_detect_page(DetectLayout::K, f.data(), 0, k);
    EXPECT_EQ(reserves(k), (std::array<std::int32_t, 10>{0x1111, 0x2222, 0x3333, 0x4444, 0x5555,
                                                         0x6666, 0, 0, 0, 0}));
}

// One record is passed through frames 1 to 3, so the decoder must add to it and not clear it.
// Layout A uses three words of frame 1 and nothing after them. In B the first word, 0x11, goes to
// reserved3 and in C to MANF_ID, so their reserves begin with 0x12. K fills slots 7 to 10, since
// frame 0 already supplies the first six. Platform and model must stay untouched by later frames.
TEST(DetectPages, LaterFramesFillTheReserveWordsOfTheirLayout) {
    struct Case {
        DetectLayout layout;
        std::array<std::int32_t, 10> reserve;
        std::int16_t manf, r3;
    };
    // Frames 1-3 of each layout carry words 0x1n, 0x2n, 0x3n (n the word's place).
    const Case cases[] = {
        {DetectLayout::A, {0, 0x11, 0x12, 0x13, 0, 0, 0, 0, 0, 0}, 0, 0},
        {DetectLayout::A4, {0, 0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31}, 0, 0},
        {DetectLayout::B, {0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33}, 0, 0x11},
        {DetectLayout::C, {0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33}, 0x11, 0},
        {DetectLayout::D, {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32}, 0, 0},
        {DetectLayout::K, {0, 0, 0, 0, 0, 0, 0x11, 0x12, 0x13, 0x14}, 0, 0},
    };
    for (const Case& c : cases) {
        Record d{};
        for (int n = 1; n <= 3; ++n) {
            const auto base = static_cast<std::uint16_t>(0x10 * n);
            const auto f = frameOf(
                {static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                 static_cast<std::uint16_t>(base + 3), static_cast<std::uint16_t>(base + 4)});
            decode_detect_page(c.layout, f.data(), n, d);
        }
        const int at = static_cast<int>(c.layout);
        EXPECT_EQ(reserves(d), c.reserve) << at;
        EXPECT_EQ(d.MANF_ID, c.manf) << at;
        EXPECT_EQ(d.reserved3, c.r3) << at;
        EXPECT_EQ(d.Platform_ID, 0) << at;
        EXPECT_EQ(d.ModelID, 0) << at;
    }
    // The checksum is the tenth word, at bits 160 to 175, the last of a 176-bit frame.
    const auto k1 = frameOf({1, 2, 3, 4, 0, 0, 0, 0, 0, 0xABCD});
    EXPECT_EQ(detect_checksum_word(k1.data()), 0xABCD);
}

// The bit counts include the 16-bit header: 80 bits leave four words a frame, 176 leave ten. An
// unknown platform gives a null pointer, so callers must check before using the entry.
TEST(DetectPages, PlatformsAndTheirRequestHeaders) {
    struct Case {
        std::int16_t platform;
        int chip, frames, bits;
        DetectLayout layout;
    };
    const Case cases[] = {{1, 90, 2, 80, DetectLayout::A},  {5, 85, 2, 80, DetectLayout::A},
                          {6, 89, 4, 80, DetectLayout::A4}, {7, 88, 4, 80, DetectLayout::B},
                          {8, 87, 4, 80, DetectLayout::B},  {9, 86, 4, 80, DetectLayout::B},
                          {10, 84, 4, 80, DetectLayout::D}, {16, 80, 4, 80, DetectLayout::B},
                          {18, 81, 4, 80, DetectLayout::B}, {19, 82, 4, 80, DetectLayout::C},
                          {20, 91, 2, 176, DetectLayout::K}};
    for (const Case& c : cases) {
        const DetectPlatform* p = detect_platform(c.platform);
        ASSERT_NE(p, nullptr) << c.platform;
        EXPECT_EQ(p->chip_field, c.chip);
        EXPECT_EQ(p->frames, c.frames);
        EXPECT_EQ(p->bits(), c.bits);
        EXPECT_EQ(p->layout, c.layout);
    }
    EXPECT_EQ(detect_platform(21), nullptr);
    EXPECT_EQ(detect_platform(2), nullptr);
    // Platform 21 is found only when the caller asks for it through the second argument. A plain
    // lookup must keep returning null.
    ASSERT_NE(detect_platform(21, true), nullptr) << "Kestal4's page as an option";
    EXPECT_EQ(detect_platform(21, true)->chip_field, 92);

    // The frame starts as all ones, so the zero check below proves that the builder clears
    // everything behind the header.
    std::vector<std::uint8_t> f(176, 1);
    build_detect_request(*detect_platform(20), 1, f.data());
    // For platform 20 the header is 5 bits holding 4, then 4 bits of frame number, then 7 bits of
    // chip, 16 in all.
    EXPECT_EQ(bit_field_value(f.data(), 5), 4u);
    EXPECT_EQ(bit_field_value(f.data() + 5, 4), 1u);
    EXPECT_EQ(bit_field_value(f.data() + 9, 7), 91u);
    for (int i = 16; i < 176; ++i) EXPECT_EQ(f[static_cast<std::size_t>(i)], 0) << i;
    build_detect_request(*detect_platform(7), 3, f.data());
    // Platform 7 packs its header differently: the frame number starts at bit 4 and the chip at
    // bit 8. For frame 3 and chip 88 (0x58) that makes 0x5834.
    EXPECT_EQ(bit_field_value(f.data(), 16), 4u | 3u << 4 | 88u << 8);
}

// Each row's word is tried as it stands and with its top bit set. With the last argument true, a
// row comparing 15 bits ignores that bit and a 16-bit row answers 2, no match. With false the bit
// is ignored for all rows.
TEST(ConnectedReplies, FifteenOrSixteenBitsAsTheTableSays) {
    int count = 0;
    const ConnectedReply* rows = connected_replies(count);
    ASSERT_EQ(count, 12);
    for (int i = 0; i < count; ++i) {
        const std::uint16_t word = identification_word(rows[i].chip_field);
        EXPECT_EQ(decode_connected_word(word, 1200, true), rows[i].reply_code);
        EXPECT_EQ(decode_connected_word(word | 0x8000, 1200, true),
                  rows[i].compared_bits == 15 ? rows[i].reply_code : 2)
            << rows[i].chip_field;
        EXPECT_EQ(decode_connected_word(word | 0x8000, 1200, false), rows[i].reply_code);
        EXPECT_EQ(platform_of_reply(rows[i].reply_code), rows[i].platform_id);
    }
    EXPECT_EQ(decode_connected_word(0x5C8B, 1100, false), 2) << "Kestal6 knows no chip 92";
    EXPECT_EQ(decode_connected_word(0x538B, 1200, true), 2) << "chip 83";
    // The chip number 0x5C is right here but the low byte is 0x8A and not 0x8B, so both bytes have
    // to match.
    EXPECT_EQ(decode_connected_word(0x5C8A, 1200, true), 2);
    EXPECT_EQ(platform_of_reply(1300), 0);
}

TEST(ResponseModel, GridCurvesAndMatrixGain) {
    const auto& steps = grid_frequencies_by_steps();
    // The frequencies built up step by step must agree with the directly computed ones at the
    // target points, so rounding errors may not pile up beyond 0.05.
    for (int p : kTargetPoints)
        EXPECT_NEAR(steps[static_cast<std::size_t>(p)], grid_frequency(p), 0.05f) << p;
    // 1000 at point 28 and 8000 at point 64 are three octaves over 36 points, which averages
    // twelve points an octave.
    EXPECT_NEAR(grid_frequency(28), 1000.0f, 0.1f);
    EXPECT_NEAR(steps[64], 8000.0f, 0.5f);
    EXPECT_FLOAT_EQ(default_mic_response()[0], -55.4f);
    EXPECT_FLOAT_EQ(default_rec_response()[64], 56.7f);
    EXPECT_FLOAT_EQ(default_rec_response(10.0f)[0], 106.2f);

    struct Case {
        int gain, coarse, fine;
    };
    // The pairs follow gain = 42 - 6 * coarse + fine, with fine from 0 to 5. Gain 20 gives coarse
    // 4 and fine 2, as 42 - 24 + 2 = 20. From 42 to 41 coarse goes up by one and fine jumps back
    // to 5.
    for (const Case c :
         {Case{47, 0, 5}, {42, 0, 0}, {41, 1, 5}, {6, 6, 0}, {5, 7, 5}, {0, 7, 0}, {20, 4, 2}}) {
        const MatrixSteps m = split_matrix_gain(c.gain);
        EXPECT_EQ(m.coarse, c.coarse) << c.gain;
        EXPECT_EQ(m.fine, c.fine) << c.gain;
    }
    // Covers the whole range of 48 gains: both steps must fit in three bits, and joining them must
    // give back the same gain.
    for (int g = 0; g <= 47; ++g) {
        const MatrixSteps m = split_matrix_gain(g);
        EXPECT_TRUE(m.fine >= 0 && m.fine < 8 && m.coarse >= 0 && m.coarse < 8) << g;
        EXPECT_EQ(join_matrix_gain(m.coarse, m.fine), g);
    }
}

}  // namespace
