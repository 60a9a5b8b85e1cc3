/*
 * Builds bit frames, exchanges them through the box layer and decodes the answers into the current
 * ear. One buffer, s_.frame, serves both directions: exchange replaces the request with the
 * answer, so an answer has to be used before the next frame is built. run_command takes a command
 * through its rows and stops at the first failure. The page read and the driver's own detect build
 * on it and compare a checksum once all rows are in.
 */
#include "UlmarEngine.h"

#include <algorithm>
#include <vector>

#include "UlmarCodec.h"
#include "UlmarDetectPages.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/ConnectedReplies.h"
#include "drivers/common/DetectPages.h"
#include "drivers/common/DriverCodes.h"

namespace ulmar {

using namespace vt::boxes;

namespace {

// Every array element holds one bit, lowest first: 1, 1, 0, 1 reads as 11. The caller keeps offset
// + width within kFrameBits.
std::uint32_t bits_of(const std::array<std::uint8_t, kFrameBits>& frame, int offset, int width) {
    std::uint32_t value = 0;
    for (int j = 0; j < width; ++j)
        if (frame[static_cast<std::size_t>(offset + j)] != 0) value |= 1u << j;
    return value;
}

// The reverse of bits_of: 6 in four bits is stored as 0, 1, 1, 0. Bits of `value` above `width`
// are dropped.
void set_bits(std::array<std::uint8_t, kFrameBits>& frame, int offset, int width,
              std::uint32_t value) {
    for (int j = 0; j < width; ++j)
        frame[static_cast<std::size_t>(offset + j)] = static_cast<std::uint8_t>((value >> j) & 1u);
}

// The rows or items one command sends; false for a command or item outside the table.
bool rows_of(const DriverState& s, I2 command, I2 item, std::vector<int>& rows) {
    switch (command) {
        case cmdREAD:
            for (int r = 0; r < kRows; ++r) rows.push_back(r);
            return true;
        case cmdLOAD:
            return page_load_rows(s, item, rows);
        case cmdDETECT:
        case cmdGetStatus:
        case cmdResetStatus:
            rows = {0, 1, 2, 3};
            return true;
        case cmdLOCK:
        case cmdAUDIO_ON:
        case cmdConnected:
        case cmdGetEEPROMData:
        case cmdMute:
            rows = {0};
            return true;
        case cmdTestTone:
            // The single entry is the beep count, not a row; it makes the loop in run_command send
            // one frame.
            rows = {item};
            return true;
        default:
            return false;
    }
}

}  // namespace

std::uint8_t Engine::chip_field(I2 platform) const {
    if (platform == 9) return 86;
    if (platform == 16) return 80;
    return s_.pf.chip_for_others;
}

// Bits 0..3 carry the command, 4..7 the item, 8..15 the chip, and four 16-bit data words follow
// from bit 16. The frame is cleared first, so whatever a command does not set goes out as 0.
void Engine::build_command_frame(I2 command, I2 item, I2 platform) {
    auto& f = s_.frame;
    f.fill(0);
    // The connect request is the all-zero frame, so it does not depend on the platform the ear is
    // set to.
    if (command == cmdConnected) return;
    if (command == cmdMute) {
        set_bits(f, 0, 4, cmdMute);
        // Mute takes its chip from the platform's traits and ignores the `platform` argument.
        set_bits(f, 8, 8, s_.pf.mute_chip);
        return;
    }
    set_bits(f, 0, 4, static_cast<std::uint32_t>(command));
    set_bits(f, 4, 4, static_cast<std::uint32_t>(item) & 0xF);
    set_bits(f, 8, 8, chip_field(platform));
    const EarState& e = s_.cur();
    switch (command) {
        case cmdLOCK:
            set_bits(f, 16, 16, 6);
            break;
        case cmdAUDIO_ON:
            // Programs 0..4 travel as 1..5.
            set_bits(f, 16, 4, static_cast<std::uint32_t>(e.active_program + 1));
            break;
        case cmdGetEEPROMData:
            break;
        case cmdTestTone:
            set_bits(f, 16, 8, static_cast<std::uint32_t>(item));
            break;
        default:
            // Commands that work by row carry that row's page words: row 3 puts words 12..15 at
            // bits 16, 32, 48 and 64. The bounds test keeps the index inside the page.
            for (int j = 0; j < 4; ++j) {
                const int w = 4 * item + j;
                if (w >= 0 && w < kPageWords)
                    set_bits(f, 16 + 16 * j, 16, e.page_words[static_cast<std::size_t>(w)]);
            }
    }
}

// An answer counts when its two lowest bits are set and its chip byte is one the platform lists.
// Chip 0 is refused even if the list contains a 0.
I2 Engine::check_answer_frame() const {
    if (bits_of(s_.frame, 0, 2) != 3) return veskNoInstrument;
    const auto chip = static_cast<std::uint8_t>(bits_of(s_.frame, 8, 8));
    const auto& chips = s_.pf.answer_chips;
    return std::find(chips.begin(), chips.end(), chip) != chips.end() && chip != 0
               ? veskOK
               : veskNoInstrument;
}

I2 Engine::decode_connected_reply() const {
    return decode_connected_word(static_cast<std::uint16_t>(bits_of(s_.frame, 0, 16)),
                                 s_.pf.highest_reply, true);
}

I2 Engine::check_own_reply() const {
    return bits_of(s_.frame, 0, 16) == s_.pf.own_identification ? veskOK : veskNoInstrument;
}

// Never returns veskOK: the status is asked for after a detect found no instrument, and the one
// question is whether a boot error explains it.
I2 Engine::check_boot_status() const {
    return bits_of(s_.frame, 16, 16) == 7 ? veskBootError : veskNoInstrument;
}

std::array<std::uint16_t, 4> Engine::answer_words() const {
    std::array<std::uint16_t, 4> w{};
    for (int j = 0; j < 4; ++j)
        w[static_cast<std::size_t>(j)] =
            static_cast<std::uint16_t>(bits_of(s_.frame, 16 + 16 * j, 16));
    return w;
}

I2 Engine::exchange(I2 command) {
    std::array<std::uint8_t, kFrameBits> answer{};
    const I2 code = box_.exchange(command, kFrameBits, s_.frame, answer);
    // The answer starts as zeros and replaces the request even when the exchange fails, so the
    // request cannot be sent again from s_.frame.
    s_.frame = answer;
    return code;
}

// Simulation returns before the box timing is looked at, and an unknown command or item is refused
// before anything is sent. With no rows to send, as when loadUpdates finds nothing changed, the
// result is veskOK.
I2 Engine::run_command(I2 command, I2 item, I2 platform) {
    if (box_.m_interface_type == typeSimulation) return veskOK;
    if (const I2 timing = box_.check_box_timing(); timing != veskOK) return timing;
    std::vector<int> rows;
    if (!rows_of(s_, command, item, rows)) return veskBadArgument;
    I2 r = veskOK;
    for (int row : rows) {
        build_command_frame(command, static_cast<I2>(command == cmdTestTone ? item : row),
                            platform);
        // Rows before the failing one have already been sent or unpacked by now, and nothing takes
        // them back.
        if (const I2 code = exchange(command); code != veskOK) return code;
        // This reply is a 16-bit word at bit 0, where other answers have their marker and chip, so
        // it must be decoded before check_answer_frame looks at them.
        if (command == cmdConnected) return decode_connected_reply();
        r = check_answer_frame();
        if (r != veskOK) return r;
        switch (command) {
            case cmdLOCK:
            case cmdAUDIO_ON:
                r = static_cast<I2>(check_ack_bits(s_.frame.data()));
                break;
            case cmdREAD:
                unpack_aid_row(s_, row, answer_words());
                break;
            case cmdMute:
                r = check_own_reply();
                break;
            case cmdDETECT:
                detect_pages::decode_row(detect_pages::Layout::B, row, answer_words(),
                                         s_.cur().detect);
                break;
            case cmdGetStatus:
                r = check_boot_status();
                break;
            default:
                break;
        }
    }
    return r;
}

I2 Engine::run_detect_command(I2 platform) {
    if (box_.m_interface_type == typeSimulation) return veskOK;
    if (const I2 r = run_command(cmdDETECT, -1, platform); r != veskOK) return r;
    const Ulmar_Detect_data& d = s_.cur().detect;
    // The sum can be compared only after the last row, which brings the check word. On a mismatch
    // the config keeps its old words, though the detect record already holds the new ones.
    if (detect_pages::detect_checksum(d) != static_cast<std::uint16_t>(d.reserved4))
        return veskChecksumError;
    copy_detect_to_config();
    return veskOK;
}

void Engine::copy_detect_to_config() {
    EarState& e = s_.cur();
    const Ulmar_Detect_data& d = e.detect;
    const ConfigIndex& c = s_.pf.c;
    e.config.w[c.MANF_ID] = d.MANF_ID;
    e.config.w[c.reserved1] = d.reserved1;
    e.config.w[c.reserved2] = d.reserved2;
    e.config.w[c.reserved3] = d.reserved3;
    const I4 manf[kManfWords] = {
        d.MANF_reserve_1, d.MANF_reserve_2, d.MANF_reserve_3, d.MANF_reserve_4, d.MANF_reserve_5,
        d.MANF_reserve_6, d.MANF_reserve_7, d.MANF_reserve_8, d.MANF_reserve_9, d.MANF_reserve_10};
    std::copy(std::begin(manf), std::end(manf), e.config.manf);
}

I2 Engine::read_boot_status(I2 platform) {
    if (box_.m_interface_type == typeSimulation) return veskOK;
    return run_command(cmdGetStatus, -1, platform);
}

I2 Engine::read_foreign_detect(I2 platform_id) {
    // Instruments of platforms 1, 5, 6, 7 and 10 are recognised; their pages go into the record
    // by this driver's own placement of the words.
    detect_pages::Layout layout{};
    const vt::boxes::DetectPlatform* platform = vt::boxes::detect_platform(platform_id);
    const bool foreign = platform_id == 1 || platform_id == 5 || platform_id == 6 ||
                         platform_id == 7 || platform_id == 10;
    // Platforms 9, 16 and 18 have a layout too but are turned away here, since run_detect_command
    // reads those with a checksum.
    if (!foreign || platform == nullptr || !detect_pages::layout_of(platform_id, layout))
        return veskNoInstrument;
    I2 code = veskOK;
    for (int row = 0; row < platform->frames; ++row) {
        vt::boxes::build_detect_request(*platform, row, s_.frame.data());
        code = exchange(cmdDETECT);
        if (code == veskOK) detect_pages::decode_row(layout, row, answer_words(), s_.cur().detect);
    }
    detect_pages::finish_page(layout, s_.cur().detect);
    return code;
}

I2 Engine::read_aid_data() {
    EarState& e = s_.cur();
    if (const I2 r = run_command(cmdREAD, -1, e.Platform_ID); r != veskOK) return r;
    // page_checksum clears word 47 before summing, so the instrument's own sum is taken from
    // config reserved4, where unpacking the rows left it.
    const std::uint16_t c = page_checksum(e);
    I2 r = veskChecksumError;
    if (c == static_cast<std::uint16_t>(e.config.w[s_.pf.c.reserved4])) {
        // Taken only when the sums agree, so a later loadUpdates compares with a page the
        // instrument is known to hold.
        store_page_snapshot(e);
        r = veskOK;
    }
    // Clamping comes after the comparison because it may change config words, reserved4 among
    // them. It runs after a mismatch too, so the values left in memory stay within their maxima.
    clamp_read_values(s_);
    return r;
}

}  // namespace ulmar
