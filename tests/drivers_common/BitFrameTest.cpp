/*
 * Checks the helpers that build and read bit frames. A frame holds one bit per byte, as 0 or 1,
 * and packing turns eight such elements into one byte, in either bit order. Fields are written
 * into the unpacked frame with the least significant bit first, whichever order is used for
 * packing later. The acknowledge check and the word sums work on the unpacked form as well.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "drivers/common/BitFrame.h"
#include "drivers/common/DriverCodes.h"

using namespace vt::boxes;

namespace {

std::vector<std::uint8_t> frameWithBits(int nbits, std::initializer_list<int> ones) {
    // Rounded up to whole bytes: 17 bits would give 24 elements, so a packer that reads full
    // groups of eight stays inside the buffer.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(packed_size(nbits)) * 8, 0);
    for (int i : ones) frame[static_cast<std::size_t>(i)] = 1;
    return frame;
}

struct PackCase {
    int nbits;
    bool msb;
    int element;  // the one element set
    int byte;     // where it must land
    // Counted from the least significant bit, so 7 is the top one.
    int bit;
};

}  // namespace

TEST(BitFramePacking, SingleElementLandsInTheDocumentedByteAndBit) {
    // Element 9 falls in byte 1 as the second of its group: bit 6 with the first element on top.
    // Element 175 is the last of byte 21, which is bit 0 in that order and bit 7 in the other.
    const PackCase cases[] = {
        {176, true, 0, 0, 7},  {176, true, 175, 21, 0},  {176, true, 9, 1, 6},
        {80, true, 0, 0, 7},   {80, true, 79, 9, 0},     {16, true, 15, 1, 0},
        {16, false, 0, 0, 0},  {16, false, 15, 1, 7},    {80, false, 79, 9, 7},
        {176, false, 8, 1, 0}, {176, false, 175, 21, 7},
    };
    for (const auto& c : cases) {
        auto frame = frameWithBits(c.nbits, {c.element});
        // Filled with 0xAA, so a byte the packer fails to clear shows up.
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(packed_size(c.nbits)), 0xAA);
        if (c.msb)
            pack_bits_msb_first(frame.data(), packed.data(), c.nbits);
        else
            pack_bits_lsb_first(frame.data(), packed.data(), c.nbits);
        for (std::size_t k = 0; k < packed.size(); ++k) {
            const std::uint8_t expected =
                static_cast<int>(k) == c.byte ? static_cast<std::uint8_t>(1u << c.bit) : 0;
            EXPECT_EQ(packed[k], expected) << c.nbits << (c.msb ? " msb" : " lsb") << " element "
                                           << c.element << " byte " << k;
        }
    }
}

TEST(BitFramePacking, SizesAreWholeBytes) {
    EXPECT_EQ(packed_size(176), 22);
    EXPECT_EQ(packed_size(80), 10);
    EXPECT_EQ(packed_size(16), 2);
    EXPECT_EQ(packed_size(2440), 305);
    // The seventeenth bit needs a third byte.
    EXPECT_EQ(packed_size(17), 3);
}

// Packing and unpacking in the same wrong order would also pass here; the single-element test
// above pins the order itself.
TEST(BitFramePacking, UnpackInvertsPackInBothOrders) {
    for (int nbits : {16, 80, 176}) {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(nbits));
        for (int i = 0; i < nbits; ++i)
            frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + i / 3) % 2);
        for (bool msb : {true, false}) {
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(packed_size(nbits)));
            // 9 is no bit value, so an element that unpacking skips cannot match.
            std::vector<std::uint8_t> back(static_cast<std::size_t>(nbits), 9);
            if (msb) {
                pack_bits_msb_first(frame.data(), packed.data(), nbits);
                unpack_bits_msb_first(back.data(), packed.data(), nbits);
            } else {
                pack_bits_lsb_first(frame.data(), packed.data(), nbits);
                unpack_bits_lsb_first(back.data(), packed.data(), nbits);
            }
            EXPECT_EQ(back, frame) << nbits << (msb ? " msb" : " lsb");
        }
    }
}

TEST(BitFramePacking, ClearPackedBytesZeroesOnlyTheFramesBytes) {
    std::array<std::uint8_t, 4> packed{0xFF, 0xFF, 0xFF, 0xFF};
    // 17 bits take three bytes, hence the fourth keeps its 0xFF. The frame itself is not needed
    // for this and is passed as null.
    clear_packed_bytes(nullptr, packed.data(), 17);
    EXPECT_EQ(packed, (std::array<std::uint8_t, 4>{0, 0, 0, 0xFF}));
}

TEST(BitFrameFields, PutAndReadBackLeastSignificantBitFirst) {
    std::vector<std::uint8_t> frame(48, 0);
    put_bit_field(frame.data() + 16, 0xA5C3u, 16);
    EXPECT_EQ(frame[16], 1);  // bit 0 of 0xA5C3
    // The low bits of 0xA5C3 are 1, 1, 0, 0, so bit 2 is the first zero.
    EXPECT_EQ(frame[18], 0);
    EXPECT_EQ(frame[31], 1);  // bit 15
    // get_bit_field takes the width and then the offset, whereas bit_field_value gets a pointer
    // already moved to the field. The cast compares the value as unsigned, since its top bit is
    // set.
    EXPECT_EQ(static_cast<std::uint16_t>(get_bit_field(frame.data(), 16, 16)), 0xA5C3u);
    EXPECT_EQ(bit_field_value(frame.data() + 16, 16), 0xA5C3u);
    // 32 is the widest field that works; the next test tries 33.
    put_bit_field(frame.data(), 0xFFFFFFFFu, 32);
    EXPECT_EQ(bit_field_value(frame.data(), 32), 0xFFFFFFFFu);
}

// The frame is full of ones and the value is 0, so a single written element would show.
TEST(BitFrameFields, WidthAbove32WritesNothingAndReadsZero) {
    std::vector<std::uint8_t> frame(40, 1);
    put_bit_field(frame.data(), 0, 33);
    EXPECT_EQ(frame, std::vector<std::uint8_t>(40, 1));
    EXPECT_EQ(get_bit_field(frame.data(), 33, 0), 0);
    EXPECT_EQ(bit_field_value(frame.data(), 33), 0u);
}

TEST(BitFrameFields, GetBitFieldDropsBitsAboveTheSixteenth) {
    std::vector<std::uint8_t> frame(24, 0);
    // Bit 17 lies inside the 20-bit field but above the sixteenth bit: one reader returns 0x0123,
    // the other 0x20123.
    put_bit_field(frame.data(), (1u << 17) | 0x0123u, 20);
    EXPECT_EQ(get_bit_field(frame.data(), 20, 0), 0x0123);
    EXPECT_EQ(bit_field_value(frame.data(), 20), (1u << 17) | 0x0123u);
}

TEST(BitFrameAck, Bits16To30DecideAndBit31DoesNot) {
    std::vector<std::uint8_t> answer(80, 0);
    for (int i = 16; i <= 30; ++i) answer[static_cast<std::size_t>(i)] = 1;
    EXPECT_EQ(check_ack_bits(answer.data()), veskOK);  // bit 31 is 0
    // The two ends of the deciding range and one bit between them, each cleared in a fresh copy.
    for (int missing : {16, 23, 30}) {
        auto broken = answer;
        broken[static_cast<std::size_t>(missing)] = 0;
        EXPECT_EQ(check_ack_bits(broken.data()), veskChecksumError) << missing;
    }
}

TEST(BitFrameSums, FrameWordsAddModulo65536AndSkipTheLast) {
    std::vector<std::uint8_t> frame(176, 0);
    for (int offset = 16; offset <= 160; offset += 16)
        put_bit_field(frame.data() + offset, 0x2000u, 16);
    // Overwrites the last of the ten words, leaving nine of 0x2000. They add up to 0x12000, which
    // wraps to 0x2000, and the 5 makes it 0x2005.
    put_bit_field(frame.data() + 160, 0x0005u, 16);
    EXPECT_EQ(add_frame_words(frame.data(), 0, false), static_cast<std::uint16_t>(9 * 0x2000 + 5));
    // Starts from 1 and leaves out the last word, so the 5 is missing and the sum is 0x2001.
    EXPECT_EQ(add_frame_words(frame.data(), 1, true), static_cast<std::uint16_t>(9 * 0x2000 + 1));
}
