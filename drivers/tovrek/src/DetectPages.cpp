#include "DetectPages.h"

namespace detect_pages {

namespace {
using I2 = std::int16_t;
I2 lowByte(std::uint16_t w) { return static_cast<I2>(w & 0xFF); }
I2 highByte(std::uint16_t w) { return static_cast<I2>(w >> 8); }

// Row 0 of layouts A and A4.
void rowZeroA(const Words& w, Tovrek_Detect_data& d) {
    d.MANF_ID = lowByte(w[0]);
    d.reserved2 = highByte(w[0]);
    d.AlgVer_Minor = lowByte(w[1]);
    d.AlgVer_Major = highByte(w[1]);
    d.reserved1 = static_cast<I2>(w[2]);
    d.Platform_ID = lowByte(w[2]);
    d.MANF_reserve_1 = w[3];
}
}  // namespace

void decode_detect_page_b(int row, const Words& w, Tovrek_Detect_data& d) {
    switch (row) {
    case 0:
        d.MANF_ID = lowByte(w[0]);
        d.AlgVer_Minor = lowByte(w[1]);
        d.AlgVer_Major = highByte(w[1]);
        d.reserved1 = static_cast<I2>(w[2]);
        d.Platform_ID = lowByte(w[2]);
        d.reserved2 = static_cast<I2>(w[3]);
        break;
    case 1:
        d.reserved3 = static_cast<I2>(w[0]);
        d.MANF_reserve_1 = w[1];
        d.MANF_reserve_2 = w[2];
        d.MANF_reserve_3 = w[3];
        break;
    case 2:
        d.MANF_reserve_4 = w[0];
        d.MANF_reserve_5 = w[1];
        d.MANF_reserve_6 = w[2];
        d.MANF_reserve_7 = w[3];
        break;
    case 3:
        d.MANF_reserve_8 = w[0];
        d.MANF_reserve_9 = w[1];
        d.MANF_reserve_10 = w[2];
        d.reserved4 = static_cast<I2>(w[3]);
        break;
    default: break;
    }
}

void decode_detect_page_a(int row, const Words& w, Tovrek_Detect_data& d) {
    if (row == 0) rowZeroA(w, d);
    if (row == 1) {
        d.MANF_reserve_2 = w[0];
        d.MANF_reserve_3 = w[1];
        d.MANF_reserve_4 = w[2];
        d.reserved4 = static_cast<I2>(w[3]);
    }
    d.reserved3 = 0;
    d.MANF_reserve_5 = d.MANF_reserve_6 = d.MANF_reserve_7 = d.MANF_reserve_8 = d.MANF_reserve_9 =
        d.MANF_reserve_10 = 0;
}

void decode_detect_page_a4(int row, const Words& w, Tovrek_Detect_data& d) {
    switch (row) {
    case 0: rowZeroA(w, d); break;
    case 1:
        d.MANF_reserve_2 = w[0];
        d.MANF_reserve_3 = w[1];
        d.MANF_reserve_4 = w[2];
        d.MANF_reserve_5 = w[3];
        break;
    case 2:
        d.MANF_reserve_6 = w[0];
        d.MANF_reserve_7 = w[1];
        d.MANF_reserve_8 = w[2];
        d.MANF_reserve_9 = w[3];
        break;
    case 3:
        d.MANF_reserve_10 = w[0];
        d.reserved3 = static_cast<I2>(w[3]);
        break;
    default: break;
    }
}

}  // namespace detect_pages
