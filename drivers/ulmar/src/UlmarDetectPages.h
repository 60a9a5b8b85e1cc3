#pragma once
// Detect pages of the chip platforms as the Ulmar-format drivers place them into their 56-byte
// detect record: layout B (own platforms 9, 16, 18 and Tovrek's 7), A (1, 5), A4 (6), D (10).
// The words go where the shared decoders do not put them (reserved1 of A, reserved3 and the
// check word in reserved4), so the placement stays here; words in, record fields out.
#include <array>
#include <cstdint>

#include "ulmar/UlmarRecords.h"

namespace ulmar::detect_pages {

using RowWords = std::array<std::uint16_t, 4>;  // W0..W3 of one answer

enum class Layout { A, A4, B, D };

// The layout of a platform's page (frames and chip fields: the shared DetectPlatform table);
// false for a platform whose page this driver does not place.
bool layout_of(int platform_id, Layout& layout);
// Places row `row` of a page into the record; fields the row does not name keep their values.
void decode_row(Layout layout, int row, const RowWords& w, Ulmar_Detect_data& d);
// Layout A has no words for these: after an A page they read 0.
void finish_page(Layout layout, Ulmar_Detect_data& d);

// The check word of an own page: MANF_ID + (AlgVer_Minor + 256 AlgVer_Major) + reserved1..3 +
// the low 16 bits of MANF_reserve_1..10, modulo 65536.
std::uint16_t detect_checksum(const Ulmar_Detect_data& d);

}  // namespace ulmar::detect_pages
