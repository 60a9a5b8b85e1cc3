#pragma once
// Product gain limits from "Limits.xml", read once at start-up.
#include <array>
#include <cstdint>
#include <filesystem>

namespace vt::logic {
struct LimitProduct {
    std::int32_t PID, VID, TID;
};
}  // namespace vt::logic

inline std::array<std::array<std::int32_t, 26>, 81> LimitValues{};   // OverGain, g1..g12, 13 zeros
inline std::array<std::array<std::int32_t, 4>, 81> LimitPreGains{};  // PreGain1/2 nt, PreGain1/2 t
inline std::array<std::int32_t, 81> LimitMPO{};
inline std::array<vt::logic::LimitProduct, 501> LimitProducts{};
inline bool LimitsDisabled = false;

namespace vt::logic {
// Fills the tables from the file; on any error logs "read xml fail" and copies the built-in
// tables over their rows (rows the file filled beyond them stay). False after an error.
bool ReadLimitsFile(const std::filesystem::path& path);
void ClearLimits();
}  // namespace vt::logic
