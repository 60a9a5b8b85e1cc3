// The Kestal6 driver's decoding of what an instrument answers: reply headers, the connected reply,
// parameter, configuration and manufacturer-data rows, and the detect pages of every platform
// (shared by the drivers).
// Invariant: a decoded row, encoded again and decoded, gives the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Kestal6Codec.h"
#include "Kestal6Engine.h"
#include "drivers/common/ConnectedReplies.h"
#include "drivers/common/DetectPages.h"

using namespace kestal6;

namespace {

Words wordsOf(const std::uint8_t* data, std::size_t size) {
    Words w{};
    for (std::size_t i = 0; i < w.size() && 2 * i + 1 < size; ++i)
        w[i] = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return w;
}

template <class Record>
void expectSame(const Record& a, const Record& b) {
    if (std::memcmp(&a, &b, sizeof(Record)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int kind = data[0] % 5;
    const int item = data[1];
    data += 2;
    size -= 2;
    const Words words = wordsOf(data, size);
    switch (kind) {
        case 0: {  // an answer frame, one bit a byte as the boxes deliver it
            std::uint8_t bits[kFrameBits] = {};
            for (std::size_t i = 0; i < kFrameBits && i / 8 < size; ++i)
                bits[i] = (data[i / 8] >> (i % 8)) & 1;
            DriverState s;
            (void)check_answer_frame(s, bits);
            (void)check_reply_header(s);
            (void)decode_connected_reply(bits);
            (void)frameWords(bits);
            (void)vt::boxes::platform_of_reply(static_cast<I2>(words[0]));
            (void)vt::boxes::decode_connected_word(words[1], static_cast<I2>(words[2]), item & 1);
            break;
        }
        case 1: {  // a parameter row
            const int row = item % kParamRows;
            Kestal6_Params first{}, again{};
            decodeParamsRow(words, row, first);
            again = first;
            decodeParamsRow(paramsImage(first)[static_cast<std::size_t>(row)], row, again);
            expectSame(first, again);
            break;
        }
        case 2: {  // the configuration row
            DriverState s;
            for (std::size_t i = 0; i < kFrameBits && i / 8 < size; ++i)
                s.frame[i] = (data[i / 8] >> (i % 8)) & 1;
            unpack_config_data(s);
            (void)configWords(s.cur().config, s.cur().autoSave);
            break;
        }
        case 3: {  // a manufacturer-data row
            DriverState s;
            for (std::size_t i = 0; i < kFrameBits && i / 8 < size; ++i)
                s.frame[i] = (data[i / 8] >> (i % 8)) & 1;
            unpack_mda_row(s, item % kMdaRows);
            (void)mdaImage(s.cur().mda);
            break;
        }
        default: {  // detect pages of every layout
            std::uint8_t bits[kFrameBits] = {};
            for (std::size_t i = 0; i < kFrameBits && i / 8 < size; ++i)
                bits[i] = (data[i / 8] >> (i % 8)) & 1;
            using vt::boxes::DetectLayout;
            constexpr DetectLayout layouts[] = {DetectLayout::A, DetectLayout::A4, DetectLayout::B,
                                                DetectLayout::C, DetectLayout::D,  DetectLayout::K};
            Generic_Detect_data d{};
            vt::boxes::decode_detect_page(layouts[item % 6], bits, item / 6 % 8, d);
            (void)vt::boxes::detect_checksum_word(bits);
            (void)vt::boxes::detect_platform(static_cast<I2>(words[0]), item & 1);
            break;
        }
    }
    return 0;
}
