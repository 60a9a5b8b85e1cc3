/*
 * Decodes one row of an identity answer: the shared decoder runs first, then the words that this
 * platform's layouts name in addition are placed by layout and row.
 */
#include "DetectPages.h"

namespace tovrek {

using vt::boxes::DetectLayout;

void decode_detect_row(DetectLayout layout, const std::uint8_t* frame, int row,
                       Tovrek_Detect_data& d) {
    vt::boxes::decode_detect_page(layout, frame, row, d);
    // Body word k starts behind the 16 header bits, so word(3) covers bits 64 to 79, the end of
    // the frame.
    auto word = [&](int k) {
        return static_cast<I2>(vt::boxes::bit_field_value(frame + 16 + 16 * k, 16));
    };
    const bool a = layout == DetectLayout::A;
    if ((a || layout == DetectLayout::A4) && row == 0) d.reserved1 = word(2);
    if (a && row == 1) d.reserved4 = word(3);
    if (layout == DetectLayout::A4 && row == 3) d.reserved3 = word(3);
    if (layout == DetectLayout::B && row == 3) d.reserved4 = word(3);
    // A two-row page leaves nothing of an earlier, longer one.
    if (a) {
        d.reserved3 = 0;
        d.MANF_reserve_5 = d.MANF_reserve_6 = d.MANF_reserve_7 = d.MANF_reserve_8 =
            d.MANF_reserve_9 = d.MANF_reserve_10 = 0;
    }
}

}  // namespace tovrek
