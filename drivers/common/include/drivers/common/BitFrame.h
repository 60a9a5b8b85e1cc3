#pragma once
// Bit frames: a command or answer held one byte per bit (element i = bit i on the wire), packed
// into bytes only at the box boundary. Fields inside a frame are least significant bit first.
#include <cstdint>

namespace vt::boxes {

using bit_frame = std::uint8_t*;

constexpr int packed_size(int nbits) {
    return (nbits + 7) / 8;
}

void put_bit_field(std::uint8_t* frame, std::uint32_t value, std::int16_t width);
std::int16_t get_bit_field(const std::uint8_t* frame, std::int16_t width, std::int16_t offset);
std::uint32_t bit_field_value(const std::uint8_t* frame, std::int16_t width);

// Whole bytes: the last byte of a length that is no multiple of 8 takes the elements after the
// frame's last bit, so frame buffers are sized to whole bytes.
void pack_bits_msb_first(const std::uint8_t* frame, std::uint8_t* packed, int nbits);
void unpack_bits_msb_first(std::uint8_t* frame, const std::uint8_t* packed, int nbits);
void pack_bits_lsb_first(const std::uint8_t* frame, std::uint8_t* packed, int nbits);
void unpack_bits_lsb_first(std::uint8_t* frame, const std::uint8_t* packed, int nbits);
void clear_packed_bytes(const std::uint8_t* frame, std::uint8_t* packed, int nbits);

// The acknowledgement after a lock or audio-on: bits 16-30 of the answer all 1 gives veskOK,
// otherwise veskChecksumError.
std::int16_t check_ack_bits(const std::uint8_t* answer);

// Sum modulo 65536 of the 16-bit fields at bits 16, 32, .., 160 of a 176-bit frame, the last
// of them left out when skip_last is set.
std::uint16_t add_frame_words(const std::uint8_t* frame, std::uint16_t sum, bool skip_last);

}  // namespace vt::boxes
