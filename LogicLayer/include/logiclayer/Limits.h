#pragma once
// Product gain limits from "Limits.xml", read once at start-up.
#include <array>
#include <cstdint>
#include <filesystem>

namespace vt::logic {
struct LimitProduct {
    std::int32_t PID, VID, TID;
    bool operator==(const LimitProduct&) const = default;
};
}  // namespace vt::logic

inline std::array<std::array<std::int32_t, 26>, 81> LimitValues{};   // OverGain, g1..g12, 13 zeros
inline std::array<std::array<std::int32_t, 4>, 81> LimitPreGains{};  // PreGain1/2 nt, PreGain1/2 t
inline std::array<std::int32_t, 81> LimitMPO{};
inline std::array<vt::logic::LimitProduct, 501> LimitProducts{};
inline bool LimitsDisabled = false;

namespace vt::logic {
// Fills the tables from the file; on any error logs "read xml fail" and the tables hold the
// built-in ones alone (nothing of the file, limits not disabled). False after an error.
bool ReadLimitsFile(const std::filesystem::path& path);
void ClearLimits();
}  // namespace vt::logic
