#pragma once
// Identity pages as the Tovrek driver reads them: the shared layouts of drivers/common, plus the
// words this platform's layouts name beyond them.
#include <array>
#include <cstdint>

#include "drivers/common/DetectPages.h"
#include "tovrek/TovrekRecords.h"

namespace tovrek {

// Places row `row` of an answer (bit_frame) into `d` by `layout` (A and A4 for platforms 1, 5, 6;
// B for the own page, whose row 3 ends with the detect checksum).
void decode_detect_row(vt::boxes::DetectLayout layout, const std::uint8_t* frame, int row,
                       Tovrek_Detect_data& d);

}  // namespace tovrek
