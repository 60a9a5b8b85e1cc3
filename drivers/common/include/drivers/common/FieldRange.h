#pragma once
// The codes a record field can carry to the instrument. The page gives every field a fixed
// number of bits: a value outside its codes would go out cut to that width, as another and
// often extreme step, and the read-back clamp would then hide it. The setters refuse such a
// record whole instead.
#include <cmath>
#include <cstdint>
#include <span>

namespace vt::boxes {

// 0 up to the field's largest code. A 16-bit word whose largest code is 65535 goes out bit for
// bit, so every value of it is carried.
template <class T>
constexpr bool carries(T value, std::int32_t max) {
    if constexpr (sizeof(T) == 2) {
        if (max >= 0xFFFF) return true;
    }
    return value >= 0 && value <= max;
}

// Every program of every per-program field of a table whose rows name a member array
// (`field`) and its largest code (`max`, or what `max_of` gives for a row).
template <class Record, class Rows>
bool programs_carried(const Record& record, const Rows& rows, int programs) {
    for (const auto& row : rows)
        for (int p = 0; p < programs; ++p)
            if (!carries((record.*row.field)[p], row.max)) return false;
    return true;
}

// Every single-word field of a table whose rows name a member (`field`); `max_of` gives the
// largest code of a row.
template <class Record, class Rows, class MaxOf>
bool words_carried(const Record& record, const Rows& rows, MaxOf max_of) {
    for (const auto& row : rows)
        if (!carries(record.*row.field, static_cast<std::int32_t>(max_of(row)))) return false;
    return true;
}

// The number of beeps a test-tone frame carries in its 8-bit field; the caller waits for
// every one of them.
inline constexpr std::int32_t kMostBeeps = 255;
constexpr bool beeps_carried(std::int32_t beeps) {
    return carries(beeps, kMostBeeps);
}

// A curve the response model can work with: no NaN, no infinity.
inline bool all_finite(std::span<const float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace vt::boxes
