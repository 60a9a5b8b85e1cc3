#pragma once
// Command frames of the platform and the instrument words of the parameter page and the
// manufacturer data. Frames are bit_frames (one byte per bit, 176 elements).
#include <cstdint>
#include <vector>

#include "Kestal4State.h"

namespace kestal4 {

constexpr int kShortFrame = 80;
constexpr int kLongFrame = 176;

const char* command_name(int command);
const char* error_message(I2 code);

// Header and data bits of `command` for item (row, frame number, beeps or position) into
// `frame`; the 176-bit commands fill all 176 elements, the others the first 80.
void build_command_frame(const EarState& e, int command, int item, std::uint8_t* frame);
// Bits exchanged by the engine for the command: 176 for 4-7, else 80.
int command_frame_bits(int command);

// Marker 3 and a known chip field in bits 8-14: 0, else veskNoInstrument.
I2 check_answer_frame(const std::uint8_t* frame);
// All 16 bits equal 0x5C8B: 0, else veskNoInstrument.
I2 check_own_reply(const std::uint8_t* frame);
// The detect_reply_code of the answer's identification word (100 .. 1200), or 2.
I2 decode_connected_reply(const std::uint8_t* frame);

// Parameter page of the current ear.
void pack_aid_data(EarState& e);
std::uint16_t page_checksum(const PageWords& words);
void unpack_aid_row(EarState& e, int row, const std::uint8_t* frame);
void store_page_snapshot(EarState& e);
std::vector<int> find_changed_rows(const EarState& e);

// Manufacturer data of the current ear; word 98 carries the ear's pass code.
void pack_mda_data(EarState& e);
std::uint16_t mda_checksum(const MdaWords& words);
void unpack_mda_row(EarState& e, int row, const std::uint8_t* frame);

// The page words of records, and the records of page words (for the page image alone).
PageWords page_image(const Kestal4_Params& params, const Kestal4_Config& config);

}  // namespace kestal4
