// The Kestal4 driver's decoding of what an instrument answers: answer headers, the connected
// reply, parameter-page and manufacturer-data rows.
// Invariant: a decoded page, encoded again and decoded, gives the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Kestal4Codec.h"
#include "drivers/common/BitFrame.h"

using namespace kestal4;

namespace {

// Row `row` of `words` as an answer frame carries it: four words from bit 16 on.
void frameOfRow(const PageWords& words, int row, std::uint8_t* frame) {
    std::memset(frame, 0, kLongFrame);
    for (int k = 0; k < 4; ++k)
        vt::boxes::put_bit_field(frame + 16 + 16 * k, words[static_cast<std::size_t>(4 * row + k)],
                                 16);
}

void bitsOf(const std::uint8_t* data, std::size_t size, std::uint8_t* frame) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(kLongFrame); ++i)
        frame[i] = i / 8 < size ? (data[i / 8] >> (i % 8)) & 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] % 3;
    data += 1;
    size -= 1;
    std::uint8_t frame[kLongFrame];
    switch (kind) {
        case 0: {
            bitsOf(data, size, frame);
            (void)check_answer_frame(frame);
            (void)check_own_reply(frame);
            (void)decode_connected_reply(frame);
            break;
        }
        case 1: {  // a whole page, ten rows of four words
            EarState first{};
            PageWords words{};
            for (std::size_t w = 0; w < words.size() && 2 * w + 1 < size; ++w)
                words[w] = static_cast<std::uint16_t>(data[2 * w] | data[2 * w + 1] << 8);
            for (int row = 0; row < kPageRows; ++row) {
                frameOfRow(words, row, frame);
                unpack_aid_row(first, row, frame);
            }
            EarState again{};
            const PageWords encoded = page_image(first.params, first.config);
            for (int row = 0; row < kPageRows; ++row) {
                frameOfRow(encoded, row, frame);
                unpack_aid_row(again, row, frame);
            }
            if (std::memcmp(&first.params, &again.params, sizeof first.params) != 0 ||
                std::memcmp(&first.config, &again.config, sizeof first.config) != 0)
                std::abort();
            (void)page_checksum(encoded);
            break;
        }
        default: {  // manufacturer-data rows
            EarState e{};
            for (int row = 0; row < kMdaRows; ++row) {
                bitsOf(data + std::min<std::size_t>(size, 22 * static_cast<std::size_t>(row)),
                       size - std::min<std::size_t>(size, 22 * static_cast<std::size_t>(row)),
                       frame);
                unpack_mda_row(e, row, frame);
            }
            pack_mda_data(e);
            (void)mda_checksum(e.mda_words);
            break;
        }
    }
    return 0;
}
