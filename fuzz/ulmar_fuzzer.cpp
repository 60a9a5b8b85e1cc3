// The Ulmar-format drivers' decoding of what an instrument answers (Ulmar and BrannicNR): the
// page rows and the detect pages of every layout they place.
// Invariant: a page once written is read back as it was written (values the driver holds to
// their range on writing change once, then stay), so no field spills into a neighbour.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BrannicNRPlatform.h"
#include "FuzzSupport.h"
#include "UlmarCodec.h"
#include "UlmarDetectPages.h"

using namespace ulmar;

using vt::fuzz::pageRow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int kind = data[0] % 2;
    const Platform& platform = data[1] & 1 ? brannicnr::brannicnr_platform() : ulmar_platform();
    data += 2;
    size -= 2;
    if (kind == 0) {
        // Reads `words` into a fresh ear and writes it again: the page the driver would send.
        auto roundTrip = [&](const auto& rowOf) {
            DriverState s(platform);
            for (int row = 0; row < kRows; ++row) unpack_aid_row(s, row, rowOf(row));
            clamp_read_values(s);
            pack_aid_data(s);
            return s.cur().page_words;
        };
        const PageImage once =
            roundTrip([&](int row) { return pageRow(data, size, static_cast<std::size_t>(row)); });
        const PageImage twice = roundTrip([&](int row) {
            std::array<std::uint16_t, 4> words;
            std::memcpy(words.data(), &once[static_cast<std::size_t>(4 * row)], sizeof words);
            return words;
        });
        if (!std::equal(once.begin(), once.begin() + 4 * kWrittenRows, twice.begin())) std::abort();
    } else {
        using detect_pages::Layout;
        constexpr Layout layouts[] = {Layout::A, Layout::A4, Layout::B, Layout::D};
        Ulmar_Detect_data d{};
        const Layout layout = layouts[size > 0 ? data[0] % 4 : 0];
        for (int row = 0; row < 4; ++row)
            detect_pages::decode_row(layout, row, pageRow(data, size, row), d);
        detect_pages::finish_page(layout, d);
        (void)detect_pages::detect_checksum(d);
        detect_pages::Layout found;
        (void)detect_pages::layout_of(size > 1 ? data[1] : 0, found);
    }
    return 0;
}
