/*
 * Maps the identification word an instrument answers with to a reply code, and a reply code to its
 * platform id, both from one table.
 */
#include "drivers/common/ConnectedReplies.h"

#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

namespace {
// Rows must stay in ascending reply_code order, because decode_connected_word stops at the first
// code above its limit.
constexpr ConnectedReply kReplies[] = {
    {90, 100, 1, 16},  {85, 200, 5, 16},  {89, 300, 6, 16},   {88, 400, 7, 16},
    {86, 500, 9, 16},  {84, 600, 10, 15}, {80, 700, 16, 15},  {81, 800, 18, 15},
    {82, 900, 19, 15}, {87, 1000, 8, 15}, {91, 1100, 20, 15}, {92, 1200, 21, 15},
};
}  // namespace

const ConnectedReply* connected_replies(int& count) {
    count = static_cast<int>(sizeof kReplies / sizeof kReplies[0]);
    return kReplies;
}

std::int16_t decode_connected_word(std::uint16_t word, std::int16_t up_to,
                                   bool all_bits_as_listed) {
    for (const ConnectedReply& r : kReplies) {
        if (r.reply_code > up_to) break;
        // Comparing 15 bits ignores the word's top bit. Without all_bits_as_listed that holds for
        // every row; with it, codes 100 to 500 need all 16 bits to match, so 0x8000 added to their
        // word is no longer recognised.
        const int bits = all_bits_as_listed ? r.compared_bits : 15;
        const std::uint16_t mask = bits == 16 ? 0xFFFF : 0x7FFF;
        if ((word & mask) == (identification_word(r.chip_field) & mask)) return r.reply_code;
    }
    return veskNoInstrument;
}

std::int16_t platform_of_reply(std::int16_t reply_code) {
    for (const ConnectedReply& r : kReplies)
        if (r.reply_code == reply_code) return r.platform_id;
    return 0;
}

}  // namespace vt::boxes
