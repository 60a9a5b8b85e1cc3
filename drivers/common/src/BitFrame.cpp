/*
 * Converts between frames, which hold one bit per byte, and packed bytes, and reads numbers and
 * checks out of frames. A field keeps its lowest bit at its lowest index whichever way the frame
 * is packed. The packers and unpackers work in whole bytes, so a frame needs packed_size(nbits) *
 * 8 entries even when nbits ends inside a byte.
 */
#include "drivers/common/BitFrame.h"

#include <cstring>

#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

// Value 5 at width 4 is written as 1, 0, 1, 0. A width above 32 writes nothing, since shifting a
// 32-bit value that far is undefined.
void put_bit_field(std::uint8_t* frame, std::uint32_t value, std::int16_t width) {
    if (width > 32) return;
    for (int j = 0; j < width; ++j) frame[j] = static_cast<std::uint8_t>((value >> j) & 1u);
}

std::uint32_t bit_field_value(const std::uint8_t* frame, std::int16_t width) {
    if (width > 32) return 0;
    std::uint32_t value = 0;
    for (int j = 0; j < width; ++j) value |= static_cast<std::uint32_t>(frame[j] & 1u) << j;
    return value;
}

// A 16-bit field with its top bit set comes back negative: 0xFFFF gives -1.
std::int16_t get_bit_field(const std::uint8_t* frame, std::int16_t width, std::int16_t offset) {
    return static_cast<std::int16_t>(bit_field_value(frame + offset, width) & 0xFFFFu);
}

void pack_bits_msb_first(const std::uint8_t* frame, std::uint8_t* packed, int nbits) {
    for (int k = 0; k < packed_size(nbits); ++k) {
        packed[k] = 0;
        for (int i = 0; i < 8; ++i)
            packed[k] |= static_cast<std::uint8_t>((frame[8 * k + i] & 1u) << (7 - i));
    }
}

void unpack_bits_msb_first(std::uint8_t* frame, const std::uint8_t* packed, int nbits) {
    for (int k = 0; k < packed_size(nbits); ++k) {
        for (int i = 0; i < 8; ++i)
            frame[8 * k + i] = static_cast<std::uint8_t>((packed[k] >> (7 - i)) & 1u);
    }
}

void pack_bits_lsb_first(const std::uint8_t* frame, std::uint8_t* packed, int nbits) {
    for (int k = 0; k < packed_size(nbits); ++k) {
        packed[k] = 0;
        for (int i = 0; i < 8; ++i)
            packed[k] |= static_cast<std::uint8_t>((frame[8 * k + i] & 1u) << i);
    }
}

void unpack_bits_lsb_first(std::uint8_t* frame, const std::uint8_t* packed, int nbits) {
    for (int k = 0; k < packed_size(nbits); ++k) {
        for (int i = 0; i < 8; ++i)
            frame[8 * k + i] = static_cast<std::uint8_t>((packed[k] >> i) & 1u);
    }
}

void clear_packed_bytes(const std::uint8_t*, std::uint8_t* packed, int nbits) {
    std::memset(packed, 0, static_cast<std::size_t>(packed_size(nbits)));
}

// Entry 31 is not looked at, so an answer whose only zero in the second word is its last bit still
// passes.
std::int16_t check_ack_bits(const std::uint8_t* answer) {
    for (int i = 16; i <= 30; ++i) {
        if (answer[i] != 1) return veskChecksumError;
    }
    return 0;
}

// Adds the words at offsets 16 to 160, or to 144 with skip_last, on top of the given sum and wraps
// at 65536. The word at offset 0 is left out.
std::uint16_t add_frame_words(const std::uint8_t* frame, std::uint16_t sum, bool skip_last) {
    const int last = skip_last ? 144 : 160;
    for (int offset = 16; offset <= last; offset += 16) {
        sum = static_cast<std::uint16_t>(sum + bit_field_value(frame + offset, 16));
    }
    return sum;
}

}  // namespace vt::boxes
