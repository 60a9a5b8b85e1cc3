#pragma once
// How a box stand-in hands one frame to the bench: as bit arrays (one byte per bit) or packed.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/Bench.h"
#include "drivers/common/BitFrame.h"

namespace vt::bench::standin {

// Clocks `bitsOut` request bits out and `bitsIn` answer bits back on `ear`; false when no
// instrument answered (the answer is then untouched).
inline bool exchangeBits(Box box, int ear, const std::uint8_t* request, int bitsOut, int bitsIn,
                         std::uint8_t* answer) {
    Request req;
    req.ear = ear;
    req.box = box;
    req.bits.assign(request, request + bitsOut);
    req.answerBits = static_cast<std::size_t>(bitsIn);
    auto reply = Bench::instance().exchange(req);
    if (!reply) return false;
    std::copy(reply->begin(), reply->end(), answer);
    return true;
}

// The same for boxes that take packed frames, most or least significant bit first.
inline bool exchangePacked(Box box, int ear, const std::uint8_t* request, int bitCount,
                           std::uint8_t* answer, bool lsbFirst) {
    const std::size_t elements = static_cast<std::size_t>(vt::boxes::packed_size(bitCount)) * 8;
    std::vector<std::uint8_t> out(elements, 0), in(elements, 0);
    if (lsbFirst)
        vt::boxes::unpack_bits_lsb_first(out.data(), request, bitCount);
    else
        vt::boxes::unpack_bits_msb_first(out.data(), request, bitCount);
    if (!exchangeBits(box, ear, out.data(), bitCount, bitCount, in.data())) return false;
    if (lsbFirst)
        vt::boxes::pack_bits_lsb_first(in.data(), answer, bitCount);
    else
        vt::boxes::pack_bits_msb_first(in.data(), answer, bitCount);
    return true;
}

}  // namespace vt::bench::standin
