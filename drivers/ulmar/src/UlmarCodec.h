#pragma once
// The page-word codec: params and config into the 52-word page and back, the page checksum,
// the rows changed since the last write, and the clamp of values read.
#include <array>
#include <cstdint>
#include <vector>

#include "UlmarState.h"
#include "drivers/common/ResponseModel.h"

namespace ulmar {

// matrix_gain 0..47 travels as the shared coarse and fine steps.
using vt::boxes::join_matrix_gain;
using vt::boxes::MatrixSteps;
using vt::boxes::split_matrix_gain;

// Packs the current ear's params and config into words 0..46, then the checksum into word 47
// and config reserved4. Row 12 is left alone. A value outside what its field can be read back
// as is written as step 0 (matrix_gain: held to 0..47), so it never reaches a neighbour field.
void pack_aid_data(DriverState& s);
// Word 47 := 0, then the sum of words 0..47.
std::uint16_t page_checksum(EarState& ear);
// Stores the four data words of `row` and decodes every field the row holds.
void unpack_aid_row(DriverState& s, int row, const std::array<std::uint16_t, 4>& words);
void store_page_snapshot(EarState& ear);
// Rows 0..pf.update_rows-1 whose words differ from the snapshot, ascending.
std::vector<int> find_changed_rows(const DriverState& s);
// Only the rows that went out count as written.
void store_page_snapshot(EarState& ear, const std::vector<int>& rows);
// The rows a load of `item` sends (a program's, all, or those changed or torn); false for an
// item it does not know.
bool page_load_rows(const DriverState& s, I2 item, std::vector<int>& rows);
// Holds every value read to its maximum (programs 0..3, config words, MANF_reserve words).
void clamp_read_values(DriverState& s);

}  // namespace ulmar
