// The Kestal8 driver's decoding of what an instrument answers: the parameter page, its own detect
// rows and the data-log field map.
// Invariant: a decoded page, encoded again and decoded, gives the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "Kestal8Codec.h"

using namespace kestal8;

using vt::fuzz::pageRow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] % 3;
    data += 1;
    size -= 1;
    switch (kind) {
        case 0: {  // the page, rows 0-18
            EarState first{};
            for (int row = 0; row < kPageRows; ++row)
                unpack_aid_row(first, row, pageRow(data, size, row));
            clamp_after_read(first);
            EarState again = first;
            pack_aid_data(again);
            const Page encoded = again.page;
            EarState decoded{};
            for (int row = 0; row < kPageRows; ++row) unpack_aid_row(decoded, row, encoded[row]);
            clamp_after_read(decoded);
            if (std::memcmp(&first.params, &decoded.params, sizeof first.params) != 0) std::abort();
            (void)page_checksum(encoded);
            (void)find_changed_rows(first);
            break;
        }
        case 1: {  // own detect rows
            EarState ear{};
            for (int row = 0; row < 4; ++row) decode_detect_row(ear, row, pageRow(data, size, row));
            (void)detect_checksum(ear);
            copy_detect_to_config(ear);
            break;
        }
        default: {  // the data-log field map
            Kestal8_DataLog log{};
            for (std::size_t i = 0; i + 2 < size; i += 3) {
                const int transfer = data[i] % kLogTransfers;
                const int field = data[i + 1] % kLogFields;
                const int slot = log_field_index(transfer, field);
                if (slot < 0 || slot > 504) std::abort();
                if (slot < 504) log_field(log, slot) = data[i + 2];
            }
            break;
        }
    }
    return 0;
}
