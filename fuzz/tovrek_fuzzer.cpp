// The Tovrek driver's decoding of what an instrument answers: answer frames (headers, connected
// reply, acknowledgements, volume-control position) and the parameter page.
// Invariant: a page once written is read back as it was written, so no field spills into a
// neighbour.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TovrekCodec.h"

using namespace tovrek;

namespace {

RowWords rowAt(const std::uint8_t* data, std::size_t size, std::size_t row) {
    RowWords words{};
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::size_t at = 8 * row + 2 * k;
        if (at + 1 < size) words[k] = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
    }
    return words;
}

// Reads the rows into fresh records and writes them again: the page the driver would send.
template <class RowOf>
PageWords roundTrip(const RowOf& rowOf) {
    PageWords words{};
    Tovrek_Params params{};
    Tovrek_Config config{};
    for (int row = 0; row < kPageRows; ++row)
        unpack_aid_row(row, rowOf(row), words, params, config);
    clamp_after_read(params, config);
    PageWords written{};
    pack_aid_data(params, config, written);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool frames = data[0] & 1;
    data += 1;
    size -= 1;
    if (frames) {
        Frame frame{};
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = i / 8 < size ? (data[i / 8] >> (i % 8)) & 1 : 0;
        (void)answer_words(frame);
        (void)identification_word(frame);
        (void)check_answer_frame(frame);
        (void)decode_connected_reply(frame);
        (void)check_own_reply(frame);
        (void)check_ack_bits(frame);
        (void)decode_vc_position(frame);
        (void)lax_answer_ok(frame);
        return 0;
    }
    const PageWords once =
        roundTrip([&](int row) { return rowAt(data, size, static_cast<std::size_t>(row)); });
    const PageWords twice = roundTrip([&](int row) {
        RowWords words;
        std::memcpy(words.data(), &once[static_cast<std::size_t>(4 * row)], sizeof words);
        return words;
    });
    if (!std::equal(once.begin(), once.begin() + kWrittenWords, twice.begin())) std::abort();
    return 0;
}
