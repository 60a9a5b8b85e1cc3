/*
 * Maps a platform id to its detect description and writes that platform's request frame, one array
 * element per bit. A caller looks the platform up first and passes the entry on; entries are
 * static, so the pointer stays valid.
 */
#include "drivers/common/DetectPages.h"

namespace vt::boxes {

namespace {
constexpr DetectPlatform kPlatforms[] = {
    {1, 90, 2, DetectHeader::A, DetectLayout::A},   {5, 85, 2, DetectHeader::A, DetectLayout::A},
    {6, 89, 4, DetectHeader::A, DetectLayout::A4},  {7, 88, 4, DetectHeader::A, DetectLayout::B},
    {8, 87, 4, DetectHeader::A, DetectLayout::B},   {9, 86, 4, DetectHeader::A, DetectLayout::B},
    {10, 84, 4, DetectHeader::A, DetectLayout::D},  {16, 80, 4, DetectHeader::A, DetectLayout::B},
    {18, 81, 4, DetectHeader::A, DetectLayout::B},  {19, 82, 4, DetectHeader::A, DetectLayout::C},
    {20, 91, 2, DetectHeader::K6, DetectLayout::K},
};
// Kept out of the table so that id 21 is found only when the caller sets with_kestal4.
constexpr DetectPlatform kKestal4{21, 92, 2, DetectHeader::K4, DetectLayout::K};
}  // namespace

const DetectPlatform* detect_platform(std::int16_t platform_id, bool with_kestal4) {
    for (const DetectPlatform& p : kPlatforms)
        if (p.platform_id == platform_id) return &p;
    if (with_kestal4 && platform_id == kKestal4.platform_id) return &kKestal4;
    return nullptr;
}

void build_detect_request(const DetectPlatform& platform, int frame_number, std::uint8_t* frame) {
    for (int i = 0; i < platform.bits(); ++i) frame[i] = 0;
    const auto n = static_cast<std::uint32_t>(frame_number);
    const auto chip = static_cast<std::uint32_t>(platform.chip_field);
    // Both forms fill 16 elements, 5 + 4 + 7 or 4 + 4 + 8, and leave the rest zero; K4 takes the
    // second. Four bits limit the frame number to 0 to 15.
    if (platform.header == DetectHeader::K6) {
        put_bit_field(frame, 4, 5);
        put_bit_field(frame + 5, n, 4);
        put_bit_field(frame + 9, chip, 7);
    } else {
        put_bit_field(frame, 4, 4);
        put_bit_field(frame + 4, n, 4);
        put_bit_field(frame + 8, chip, 8);
    }
}

}  // namespace vt::boxes
