/*
 * Turns the four 16-bit words of one detect answer into record fields, a row at a time, and sums
 * the record for its check word. A caller takes a Layout from the platform number, hands every row
 * to decode_row and then calls finish_page. Nothing is held here between calls: the page builds up
 * in the caller's record, so detect_checksum means something only once the rows it covers have
 * been placed.
 */
#include "UlmarDetectPages.h"

namespace ulmar::detect_pages {

namespace {
// Goes through the unsigned word, so a byte never turns negative: 0x0312 gives lo 18 and hi 3.
I2 lo(std::uint16_t w) {
    return static_cast<I2>(w & 0xFF);
}
I2 hi(std::uint16_t w) {
    return static_cast<I2>(w >> 8);
}
I2 word(std::uint16_t w) {
    return static_cast<I2>(w);
}
I4 wide(std::uint16_t w) {
    return static_cast<I4>(w);
}

// Row 0 opens alike in the three decoding branches. The high byte of W0 is left out here because
// layouts A and A4 use it as reserved2.
void ident(const RowWords& w, Ulmar_Detect_data& d) {
    d.MANF_ID = lo(w[0]);
    d.AlgVer_Minor = lo(w[1]);
    d.AlgVer_Major = hi(w[1]);
}
}  // namespace

// On false `layout` is left as it was, so the result must be tested before the layout is used.
bool layout_of(int platform_id, Layout& layout) {
    switch (platform_id) {
        case 1:
        case 5:
            layout = Layout::A;
            return true;
        case 6:
            layout = Layout::A4;
            return true;
        case 7:
        case 9:
        case 16:
        case 18:
            layout = Layout::B;
            return true;
        case 10:
            layout = Layout::D;
            return true;
        default:
            return false;
    }
}

void decode_row(Layout layout, int row, const RowWords& w, Ulmar_Detect_data& d) {
    switch (layout) {
        case Layout::B:
            switch (row) {
                case 0:
                    ident(w, d);
                    // W2 is stored twice, its low byte as the platform and the whole word as
                    // reserved1: 0x0112 gives Platform_ID 18 and reserved1 274. The checksum
                    // counts reserved1 and leaves Platform_ID out, so the word enters the sum
                    // once.
                    d.Platform_ID = lo(w[2]);
                    d.reserved1 = word(w[2]);
                    d.reserved2 = word(w[3]);
                    break;
                case 1:
                    d.reserved3 = word(w[0]);
                    d.MANF_reserve_1 = wide(w[1]);
                    d.MANF_reserve_2 = wide(w[2]);
                    d.MANF_reserve_3 = wide(w[3]);
                    break;
                case 2:
                    d.MANF_reserve_4 = wide(w[0]);
                    d.MANF_reserve_5 = wide(w[1]);
                    d.MANF_reserve_6 = wide(w[2]);
                    d.MANF_reserve_7 = wide(w[3]);
                    break;
                case 3:
                    d.MANF_reserve_8 = wide(w[0]);
                    d.MANF_reserve_9 = wide(w[1]);
                    d.MANF_reserve_10 = wide(w[2]);
                    // The last word of the page is the check word that run_detect_command compares
                    // with detect_checksum.
                    d.reserved4 = word(w[3]);
                    break;
                default:
                    break;
            }
            break;
        case Layout::A:
        case Layout::A4:
            switch (row) {
                case 0:
                    ident(w, d);
                    d.Platform_ID = lo(w[2]);
                    d.reserved1 = word(w[2]);
                    d.reserved2 = hi(w[0]);
                    d.MANF_reserve_1 = wide(w[3]);
                    break;
                case 1:
                    d.MANF_reserve_2 = wide(w[0]);
                    d.MANF_reserve_3 = wide(w[1]);
                    d.MANF_reserve_4 = wide(w[2]);
                    // Here the two layouts part: A ends its page with the check word, while A4
                    // goes on with manufacturer words through rows 2 and 3.
                    if (layout == Layout::A)
                        d.reserved4 = word(w[3]);
                    else
                        d.MANF_reserve_5 = wide(w[3]);
                    break;
                case 2:
                    if (layout != Layout::A4) break;
                    d.MANF_reserve_6 = wide(w[0]);
                    d.MANF_reserve_7 = wide(w[1]);
                    d.MANF_reserve_8 = wide(w[2]);
                    d.MANF_reserve_9 = wide(w[3]);
                    break;
                case 3:
                    if (layout != Layout::A4) break;
                    d.MANF_reserve_10 = wide(w[0]);
                    d.reserved3 = word(w[3]);
                    break;
                default:
                    break;
            }
            break;
        case Layout::D:
            switch (row) {
                case 0:
                    ident(w, d);
                    d.Platform_ID = word(w[2]);
                    d.reserved1 = word(w[3]);
                    break;
                case 1:
                    d.MANF_reserve_1 = wide(w[0]);
                    d.MANF_reserve_2 = wide(w[1]);
                    d.MANF_reserve_3 = wide(w[2]);
                    d.MANF_reserve_4 = wide(w[3]);
                    break;
                case 2:
                    d.MANF_reserve_5 = wide(w[0]);
                    d.MANF_reserve_6 = wide(w[1]);
                    d.MANF_reserve_7 = wide(w[2]);
                    d.MANF_reserve_8 = wide(w[3]);
                    break;
                case 3:
                    d.MANF_reserve_9 = wide(w[0]);
                    d.MANF_reserve_10 = wide(w[1]);
                    // This layout has no word for reserved2; setting it to 0 keeps the value of an
                    // earlier page of another layout from staying in the record.
                    d.reserved2 = 0;
                    d.reserved3 = word(w[3]);
                    break;
                default:
                    break;
            }
            break;
    }
}

// The record is reused from one detect to the next, so without this the fields would still show
// what a longer page left there.
void finish_page(Layout layout, Ulmar_Detect_data& d) {
    if (layout != Layout::A) return;
    d.reserved3 = 0;
    d.MANF_reserve_5 = d.MANF_reserve_6 = d.MANF_reserve_7 = d.MANF_reserve_8 = d.MANF_reserve_9 =
        d.MANF_reserve_10 = 0;
}

std::uint16_t detect_checksum(const Ulmar_Detect_data& d) {
    // The mask turns a negative field back into its 16-bit word, so -1 counts as 65535 just as it
    // travelled.
    const auto u = [](int v) { return static_cast<unsigned>(v) & 0xFFFFu; };
    // Version 2.1 adds 1 + 256 * 2 = 513, which is the word W1 it came from. Fifteen terms of at
    // most 65535 cannot overflow the 32-bit sum, and the cast at the end takes it modulo 65536.
    unsigned sum = u(d.MANF_ID) + u(d.AlgVer_Minor + 256 * d.AlgVer_Major) + u(d.reserved1) +
                   u(d.reserved2) + u(d.reserved3);
    for (I4 m : {d.MANF_reserve_1, d.MANF_reserve_2, d.MANF_reserve_3, d.MANF_reserve_4,
                 d.MANF_reserve_5, d.MANF_reserve_6, d.MANF_reserve_7, d.MANF_reserve_8,
                 d.MANF_reserve_9, d.MANF_reserve_10})
        sum += u(m);
    return static_cast<std::uint16_t>(sum);
}

}  // namespace ulmar::detect_pages
