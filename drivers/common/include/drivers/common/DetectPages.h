#pragma once
// The detect pages of the chip platforms: how another platform's instrument is asked for its
// detect page, and where the answer words go in a driver's detect record. Each driver has its
// own Generic_Detect_data layout; the decoders fill any record with the usual field names.
#include <cstdint>
#include <span>

#include "drivers/common/BitFrame.h"

namespace vt::boxes {

enum class DetectLayout { A, A4, B, C, D, K };

// How a detect frame's header is laid out.
enum class DetectHeader {
    A,   // 80 bits: command 4 in bits 0-3, frame in 4-7, chip in 8-15
    K6,  // 176 bits: command 4 in bits 0-4, frame in 5-8, chip in 9-15
    K4,  // 176 bits: command 4 in bits 0-3, frame in 4-7, chip 92 in 8-15
};

struct DetectPlatform {
    std::int16_t platform_id;
    int chip_field;
    int frames;
    DetectHeader header;
    DetectLayout layout;
    int bits() const { return header == DetectHeader::A ? 80 : 176; }
};

// Platforms whose detect page a driver reads itself. Kestal4's own page (platform 21) is an
// option for drivers of other platforms.
const DetectPlatform* detect_platform(std::int16_t platform_id, bool with_kestal4 = false);

// Writes the request of frame `frame_number` (data bits zero) into `frame`.
void build_detect_request(const DetectPlatform& platform, int frame_number, std::uint8_t* frame);

// Layout K: the detect_checksum_word sits at bits 160-175 of frame 1.
inline std::uint16_t detect_checksum_word(const std::uint8_t* frame1) {
    return static_cast<std::uint16_t>(bit_field_value(frame1 + 160, 16));
}

namespace detail {
inline std::int32_t bits_at(const std::uint8_t* frame, int offset, int width) {
    return static_cast<std::int32_t>(
        bit_field_value(frame + offset, static_cast<std::int16_t>(width)));
}
}  // namespace detail

// Places the named bits of one answer frame (bit_frame of 80 or 176 bits) into `d`; fields the
// layout does not name are left alone, and so is a frame number the layout does not list.
template <class Record>
void decode_detect_page(DetectLayout layout, const std::uint8_t* f, int frame_number, Record& d) {
    using detail::bits_at;
    auto i2 = [&](int offset, int width) {
        return static_cast<std::int16_t>(bits_at(f, offset, width));
    };
    auto word = [&](int k) { return bits_at(f, 16 + 16 * k, 16); };
    std::int32_t* reserve[] = {&d.MANF_reserve_1, &d.MANF_reserve_2, &d.MANF_reserve_3,
                               &d.MANF_reserve_4, &d.MANF_reserve_5, &d.MANF_reserve_6,
                               &d.MANF_reserve_7, &d.MANF_reserve_8, &d.MANF_reserve_9,
                               &d.MANF_reserve_10};
    // Words from..from+count-1 of the frame into MANF_reserve_<first>..
    auto spread = [&](int first, int from, int count) {
        for (int i = 0; i < count; ++i) *reserve[first - 1 + i] = word(from + i);
    };
    auto versions = [&] {
        d.AlgVer_Minor = i2(32, 8);
        d.AlgVer_Major = i2(40, 8);
    };
    switch (layout) {
        case DetectLayout::A:
        case DetectLayout::A4:
            if (frame_number == 0) {
                d.MANF_ID = i2(16, 8);
                d.reserved2 = i2(24, 8);
                versions();
                d.Platform_ID = i2(48, 8);
                spread(1, 3, 1);
            } else if (frame_number == 1) {
                spread(2, 0, 3);
                if (layout == DetectLayout::A4) spread(5, 3, 1);
            } else if (layout == DetectLayout::A4 && frame_number == 2) {
                spread(6, 0, 4);
            } else if (layout == DetectLayout::A4 && frame_number == 3) {
                spread(10, 0, 1);
            }
            break;
        case DetectLayout::B:
        case DetectLayout::C: {
            const bool b = layout == DetectLayout::B;
            if (frame_number == 0) {
                if (b) {
                    d.MANF_ID = i2(16, 8);
                    d.Platform_ID = i2(48, 8);
                } else {
                    d.Platform_ID = i2(16, 15);
                }
                versions();
                d.reserved1 = i2(48, 16);
                d.reserved2 = i2(64, 16);
            } else if (frame_number == 1) {
                (b ? d.reserved3 : d.MANF_ID) = i2(16, 16);
                spread(1, 1, 3);
            } else if (frame_number == 2) {
                spread(4, 0, 4);
            } else if (frame_number == 3) {
                spread(8, 0, 3);
            }
            break;
        }
        case DetectLayout::D:
            if (frame_number == 0) {
                d.MANF_ID = i2(16, 8);
                versions();
                d.Platform_ID = i2(48, 16);
                d.reserved1 = i2(64, 16);
            } else if (frame_number == 1) {
                spread(1, 0, 4);
            } else if (frame_number == 2) {
                spread(5, 0, 4);
            } else if (frame_number == 3) {
                spread(9, 0, 2);
            }
            break;
        case DetectLayout::K:
            if (frame_number == 0) {
                d.Platform_ID = i2(16, 15);
                versions();
                d.MANF_ID = i2(48, 12);
                // The 56-byte detect records have neither field; they never read layout K.
                if constexpr (requires {
                                  d.LayoutVersion;
                                  d.ModelID;
                              }) {
                    d.LayoutVersion = i2(60, 4);
                    d.ModelID = i2(64, 16);
                }
                spread(1, 4, 6);
            } else if (frame_number == 1) {
                spread(7, 0, 4);
            }
            break;
    }
}

}  // namespace vt::boxes
