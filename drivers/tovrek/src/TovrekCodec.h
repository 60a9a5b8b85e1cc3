#pragma once
// The instrument's 56-word parameter page and the 80-bit command frames: packing the records
// into page words (every field cut to its width), decoding read rows, checksums and the answer
// tests.
#include <array>
#include <cstdint>
#include <vector>

#include "TovrekState.h"
#include "drivers/common/ConnectedReplies.h"

namespace tovrek {

constexpr int kChipField = 88;
constexpr std::uint16_t kOwnIdentification = vt::boxes::identification_word(kChipField);

using RowWords = std::array<std::uint16_t, 4>;

// matrix_gain g travels as coarse c = (47 - g) / 6 and fine f = g + 6c - 42, each in 3 bits.
struct MatrixSplit {
    std::uint16_t coarse, fine;
};
MatrixSplit split_matrix_gain(I2 gain);
I2 join_matrix_gain(std::uint16_t coarse, std::uint16_t fine);

// Rows 0..12 of `words` from the records; word 51 and config reserved4 := the page checksum.
void pack_aid_data(const Tovrek_Params& params, Tovrek_Config& config, PageWords& words);
// Zeroes word 51 and gives the 16-bit sum of words 0..51.
std::uint16_t page_checksum(PageWords& words);
// Stores a read row and decodes the fields it carries (row 12's last word into reserved4, row
// 13's second word into VC_pos).
void unpack_aid_row(int row, const RowWords& answer, PageWords& words, Tovrek_Params& params,
                    Tovrek_Config& config);
// Lowers what a read brought to each field's clamp (programs 0..3 and the checked config words).
void clamp_after_read(Tovrek_Params& params, Tovrek_Config& config);

// Rows of a Tovrek_Load page (-1 all, 0..4 a program's rows); empty for a page it does not know.
std::vector<int> load_rows(I2 page);
// Rows 0..12, ascending, whose words differ from `written`.
std::vector<int> find_changed_rows(const PageWords& words,
                                   const std::array<std::uint16_t, kWrittenWords>& written);

// Frames: element i = bit i. Header command (bits 0..3), item (4..7), chip field 88 (8..15),
// then the four body words.
void build_command_frame(Frame& frame, int command, int item, const RowWords& body);
void build_frame_for_chip(Frame& frame, int command, int item, int chip, const RowWords& body);
RowWords answer_words(const Frame& frame);
std::uint16_t identification_word(const Frame& frame);
// 0 when bits 0..1 hold 3 and the chip field names a known platform, else 2.
I2 check_answer_frame(const Frame& frame);
// 100, 200, 300 or 400 by the identification word, else 2.
I2 decode_connected_reply(const Frame& frame);
I2 check_own_reply(const Frame& frame);
I2 check_ack_bits(const Frame& frame);
// 100..131: the signed value at bit 16 held to 0..31.
I2 decode_vc_position(const Frame& frame);
// The lax test of the VC table and tone answers: bits 0..1 hold 3, or the chip field is 88.
bool lax_answer_ok(const Frame& frame);

std::uint16_t detect_checksum(const Tovrek_Detect_data& d);
void copy_detect_to_config(const Tovrek_Detect_data& d, Tovrek_Config& c);

}  // namespace tovrek
