#pragma once
// The identification word that begins every instrument answer (low byte 0x8B, the answering
// platform's chip field above it) and the detect_reply_code a driver derives from it.
#include <cstdint>

namespace vt::boxes {

struct ConnectedReply {
    int chip_field;
    std::int16_t reply_code;  // 100 x n
    std::int16_t platform_id;
    int compared_bits;  // 16, or 15 where bit 15 may hold anything
};

inline constexpr std::uint16_t identification_word(int chip_field) {
    return static_cast<std::uint16_t>(0x8B | (chip_field << 8));
}

// Rows in the order they are tried: 100 (chip 90) .. 1200 (chip 92).
const ConnectedReply* connected_replies(int& count);

// The reply code of the first row whose word matches, or veskNoInstrument (2). `up_to` is the
// driver's last known code (Kestal6 knows 1100, Kestal4 1200); `all_bits_as_listed` compares 16
// bits where the row says so, otherwise 15 bits everywhere.
std::int16_t decode_connected_word(std::uint16_t word, std::int16_t up_to, bool all_bits_as_listed);

// The Platform_ID a reply code names; 0 for none.
std::int16_t platform_of_reply(std::int16_t reply_code);

}  // namespace vt::boxes
