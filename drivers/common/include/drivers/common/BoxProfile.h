#pragma once
// What sets one chip driver's box layer apart from another's: the box types it accepts and the
// variants of the box modules it builds in. Each driver picks one of the profiles below.
#include <cstdint>

namespace vt::boxes {

struct BoxProfile {
    const char* driver;
    std::uint8_t type_mask;  // bit t set: interface type t (0..6) accepted
    bool extension;          // typeExtension (100) accepted
    // Bits exchanged for one frame on box `type`: `command` is the engine's command code,
    // `nbits` the length the engine asks for.
    std::uint16_t (*frame_bits)(std::int32_t type, std::int16_t command, std::uint16_t nbits);
    // Ulmar, BrannicNR: a failed HI-PRO command sequence answers the box's code, and the
    // received bit count is not checked.
    bool hipro_sequence_failure_is_box_code;
    // Tovrek: the word at byte 16 of the mCard parameter block is set to 1500.
    bool mcard_timing_word;
    // CF2 commands whose 80 answer bits reach the caller (the others answer zeros); -1 unused.
    std::int16_t cf2_reading_commands[3];
    // Kestal8: the extension library also carries the data-log exchange (Kestal4: it does nothing).
    bool extension_log_exchange;
};

extern const BoxProfile kestal6_profile;
extern const BoxProfile kestal4_profile;
extern const BoxProfile kestal8_profile;
extern const BoxProfile ulmar_profile;
extern const BoxProfile brannicnr_profile;
extern const BoxProfile tovrek_profile;

}  // namespace vt::boxes
