#pragma once
// Identity pages of the chip platforms, four answer words per row, into the 56-byte detect
// record. Written over the record's layout alone, so any driver with that record can use them.
#include <array>
#include <cstdint>

#include "tovrek/TovrekRecords.h"

namespace detect_pages {

using Words = std::array<std::uint16_t, 4>;

// Layout B: the Tovrek page, rows 0..3; row 3's last word is the detect checksum.
void decode_detect_page_b(int row, const Words& w, Tovrek_Detect_data& d);
// Layout A: platforms 1 and 5, rows 0 and 1; reserved3 and MANF_reserve_5..10 end up 0.
void decode_detect_page_a(int row, const Words& w, Tovrek_Detect_data& d);
// Layout A4: platform 6, rows 0..3.
void decode_detect_page_a4(int row, const Words& w, Tovrek_Detect_data& d);

}  // namespace detect_pages
