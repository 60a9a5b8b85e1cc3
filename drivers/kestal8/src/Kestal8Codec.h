#pragma once
// The parameter page (19 rows of four words) against the ear's params and config, the own
// detect page and the data-log fields.
#include <cstdint>
#include <vector>

#include "Kestal8State.h"

namespace kestal8 {

// Sum of the 72 words of rows 0-17 with the checksum word (row 17, word 3) counted as 0.
std::uint16_t page_checksum(const Page& page);

// Rows 0-17 from the ear's params and config, then the checksum (also into reserved2).
void pack_aid_data(EarState& ear);
// Stores `words` as row `row` and decodes its fields into the ear.
void unpack_aid_row(EarState& ear, int row, const Row& words);
void store_page_snapshot(EarState& ear);
// Only the rows that went out count as written.
void store_page_snapshot(EarState& ear, const std::vector<int>& rows);
// The rows a load of `item` sends (a program's, all, or those changed or torn); false for an
// item it does not know.
bool page_load_rows(I2 item, const EarState& ear, std::vector<int>& rows);
std::vector<int> find_changed_rows(const EarState& ear);

// Own detect page, row 0-3 of an 80-bit answer (data words at bits 16, 32, 48, 64).
void decode_detect_row(EarState& ear, int row, const Row& words);
// The 16-bit sum that reserved3 must hold.
std::uint16_t detect_checksum(const EarState& ear);
void copy_detect_to_config(EarState& ear);

// After a read: every config and params value above its maximum becomes the maximum.
void clamp_after_read(EarState& ear);

// Data log: 101 fields of 24 bits per transfer; the last field of transfer 4 is the sum.
constexpr int kLogTransfers = 5;
constexpr int kLogFrameBits = 2440;
constexpr int kLogFields = 101;
constexpr std::uint32_t kLogMask = 0xFFFFFF;
// Slot k of the 504 data fields (DateCode, Clock, EventNum, EventPtr, Events[0..499]).
std::int32_t& log_field(Kestal8_DataLog& log, int k);
// Places the fields of transfer `t` (index 0..100) into the log: field index in 0..503, or 504
// for the checksum field.
int log_field_index(int transfer, int field);

}  // namespace kestal8
