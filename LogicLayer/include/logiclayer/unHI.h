#pragma once
// Module state beside the two per-ear records, and the lookups the device actions share.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "logiclayer/THI.h"

// The ear the handlers last gave SetRLChannel. SideUnknown after a switch the facade refused:
// the next request for either ear switches again.
inline std::int16_t SelectedSide = 0;
constexpr std::int16_t SideUnknown = -1;
// 1 for a program whose device program type is 9 or 10: no MatrixGain/MPO limits for it.
inline std::array<std::array<std::uint8_t, 5>, 2> ProgramLimitExempt{};
// While set, ApplyMPO writes 0 instead of raising MPO to the product limit.
inline bool MpoZeroMode = false;

struct TProgramTypeHoles {
    std::int32_t Count;
    std::array<std::int32_t, 5> Holes;  // ascending device program types the front end skips
};
// One row per product TID 0 to 7.
extern const std::array<TProgramTypeHoles, 8> ProgramTypeHoles;

std::int32_t GetProductVID(int ear);
std::int32_t GetProductTID(int ear);
// Program-type numbers between the front end's numbering and the device's, for a product TID.
std::int32_t PgTypeToDevice(std::int32_t frontEndType, std::int32_t tid);
std::int32_t PgTypeFromDevice(std::int32_t deviceType, std::int32_t tid);
// "PgType" of the ear's cached program `index` (0-based) as text; raises when not cached.
std::string ReadPgType(int ear, int index);
// Copies a regular file over the target, which keeps what it held until the copy is whole and
// is refused when read-only; false on any failure.
bool CopyFileByStream(const std::filesystem::path& source, const std::filesystem::path& target);

namespace vt::logic {
// The holes row of a TID; a TID outside the table has no holes.
const TProgramTypeHoles& HolesOfTid(std::int32_t tid);
// The ear's row of the limit tables: 0 while limits are disabled, else the product's VID.
int LimitRow(int ear);
// Back to the start state: both records and the module state above.
void ResetDeviceState();
// The facade's code for a program an ear does not have, as the families answer it.
constexpr std::int32_t ProgramNotThere = 3;
// True when the ear's cache holds the 1-based program at its place; 0 names every program of
// the ear, which needs at least one, all of them cached.
bool ProgramsCached(int ear, std::int32_t number);
}  // namespace vt::logic
