#pragma once
// Fields of a frame held one byte per bit, least significant bit first, as simulated instruments
// read requests and write answers. Bits beyond the frame read as 0 and are not written.
#include <cstddef>
#include <cstdint>

#include "bench/Bench.h"

namespace vt::bench::bitfields {

inline std::uint32_t field(const Bits& bits, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int j = 0; j < width; ++j) {
        const std::size_t i = offset + static_cast<std::size_t>(j);
        if (i < bits.size() && bits[i] != 0) value |= 1u << j;
    }
    return value;
}

inline void put(Bits& bits, std::size_t offset, std::uint32_t value, int width) {
    for (int j = 0; j < width; ++j) {
        const std::size_t i = offset + static_cast<std::size_t>(j);
        if (i < bits.size()) bits[i] = static_cast<std::uint8_t>((value >> j) & 1u);
    }
}

}  // namespace vt::bench::bitfields
