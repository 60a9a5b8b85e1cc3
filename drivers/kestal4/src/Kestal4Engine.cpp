/*
 * Turns a command into one or more frames, sends each through the box and decodes the answer into
 * the current ear's state. Page commands use short frames and manufacturer data long ones, and
 * both work through the same request_ and answer_ buffers, so an answer has to be decoded before
 * the next exchange. In simulation commands return veskOK without touching the box. Data read back
 * counts as good only when its checksum matches.
 */
#include "Kestal4Engine.h"

#include <algorithm>
#include <vector>

#include "Kestal4Codec.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/DetectPages.h"
#include "drivers/common/DriverCodes.h"

namespace kestal4 {

using namespace vt::boxes;

// Only this box type needs the check. The pending flag is raised each time, so the check is asked
// for anew before every command.
I2 Engine::timing() {
    if (box.m_interface_type != typeEMiniTec) return veskOK;
    box.timing_check_pending = true;
    return box.check_box_timing();
}

I2 Engine::exchange(int command, int nbits) {
    return box.exchange(static_cast<std::int16_t>(command), static_cast<std::uint16_t>(nbits),
                        request_, answer_);
}

// The meaning of `item` depends on the command: the section for cmdLOAD, the number to send for
// the tone and volume commands. Others ignore it.
I2 Engine::run_command(int command, int item) {
    if (simulation()) return veskOK;
    if (const I2 rc = timing(); rc != veskOK) return rc;

    std::vector<int> rows;
    switch (command) {
        case cmdREAD:
            rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
            break;
        case cmdLOAD:
            // Only rows that differ are sent. If there are none, the loop below does not run and
            // the load succeeds without a frame.
            if (item == loadProgramConfigUpdates)
                rows = find_changed_rows(s.cur());
            else if (item == passAll || item == passParamsAndConfig)
                rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
            else
                return veskBadArgument;
            break;
        case cmdTestTone:
        case cmdSetActiveVCPostion:
            // The number travels in place of a row: three beeps make one frame built with row 3.
            rows = {item};
            break;
        case cmdLOCK:
        case cmdAUDIO_ON:
        case cmdGetEEPROMData:
        case cmdConnected:
        case cmdMute:
            rows = {0};
            break;
        default:
            return veskBadArgument;
    }

    I2 result = veskOK;
    for (const int row : rows) {
        build_command_frame(s.cur(), command, row, request_);
        if (const I2 rc = exchange(command, kShortFrame); rc != veskOK) return rc;
        // Whatever is wrong with the frame, the caller sees veskNoInstrument; run_mda_command
        // returns the check's own code instead.
        if (check_answer_frame(answer_) != veskOK) return veskNoInstrument;
        switch (command) {
            case cmdREAD:
                // Tested before unpacking, so a row from another instrument ends the read without
                // entering the page.
                if (const I2 rc = check_own_reply(answer_); rc != veskOK) return rc;
                unpack_aid_row(s.cur(), row, answer_);
                break;
            case cmdLOCK:
            case cmdAUDIO_ON:
                result = check_ack_bits(answer_);
                break;
            case cmdTestTone:
            case cmdSetActiveVCPostion:
            case cmdMute:
                result = check_own_reply(answer_);
                break;
            case cmdConnected:
                result = decode_connected_reply(answer_);
                break;
            default:
                break;
        }
    }
    return result;
}

I2 Engine::run_mda_command(int command) {
    if (simulation()) return veskOK;
    if (const I2 rc = timing(); rc != veskOK) return rc;
    // Works as a range test, so the four long-frame commands must keep neighbouring numbers with
    // cmdDETECT first and cmdLockMDA last.
    if (command < cmdDETECT || command > cmdLockMDA) return veskBadArgument;

    EarState& e = s.cur();
    int frames = kMdaRows;
    if (command == cmdDETECT) {
        // Cleared first, so that no field from an earlier detection survives into this one.
        e.detect = Generic_Detect_data{};
        frames = 2;
    } else if (command == cmdLockMDA) {
        frames = 1;
    }
    I2 result = veskOK;
    std::uint16_t sum = 0;
    bool lastRowForeign = false;
    for (int row = 0; row < frames; ++row) {
        build_command_frame(e, command, row, request_);
        if (const I2 rc = exchange(command, kLongFrame); rc != veskOK) return rc;
        if (command == cmdDETECT) {
            if (const I2 rc = check_own_reply(answer_); rc != veskOK) return rc;
            decode_detect_page(DetectLayout::K, answer_, row, e.detect);
            // The sum runs over both frames. The second one also carries the checksum word, and
            // the last argument marks it.
            sum = add_frame_words(answer_, sum, row == 1);
            if (row == 1) s.detect_checksum = detect_checksum_word(answer_);
            continue;
        }
        if (const I2 rc = check_answer_frame(answer_); rc != veskOK) return rc;
        if (command == cmdReadMDA) {
            // A row from another instrument is skipped; row 9 decides.
            lastRowForeign = check_own_reply(answer_) != veskOK;
            if (!lastRowForeign) unpack_mda_row(e, row, answer_);
        } else if (command == cmdLockMDA) {
            result = check_own_reply(answer_);
            // The acknowledge bits are looked at only once the reply is known to be this
            // instrument's own.
            if (result == veskOK) result = check_ack_bits(answer_);
        }
    }
    if (command == cmdReadMDA) {
        if (lastRowForeign) return veskNoInstrument;
        return mda_checksum(e.mda_words) == e.mda_checksum_read ? veskOK : veskChecksumError;
    }
    if (command == cmdDETECT && sum != s.detect_checksum) return veskChecksumError;
    return result;
}

I2 Engine::read_aid_data() {
    if (simulation()) return veskOK;
    if (const I2 rc = run_command(cmdREAD); rc != veskOK) return rc;
    EarState& e = s.cur();
    if (page_checksum(e.page_words) != e.page_checksum_read) return veskChecksumError;
    // Reached only with a matching checksum, so a damaged read does not replace the snapshot.
    store_page_snapshot(e);
    return veskOK;
}

// Unlike the other commands this one carries on after a failed frame. With three frames of which
// the second fails, pages 0 and 2 are decoded and the second frame's code is returned.
I2 Engine::read_foreign_detect(I2 platform) {
    EarState& e = s.cur();
    e.detect = Generic_Detect_data{};
    if (simulation()) return veskOK;
    if (const I2 rc = timing(); rc != veskOK) return rc;
    const DetectPlatform* p = detect_platform(platform);
    if (p == nullptr) return veskNoInstrument;
    // The first failing frame decides the answer; the frames that arrived are decoded.
    I2 result = veskOK;
    for (int n = 0; n < p->frames; ++n) {
        // Frame sizes differ between platforms, so the buffer is emptied to keep bits of an
        // earlier request out of this one.
        std::fill(std::begin(request_), std::end(request_), 0);
        build_detect_request(*p, n, request_);
        const I2 rc = exchange(p->bits() == kShortFrame ? cmdDetectOld : cmdDETECT, p->bits());
        if (rc != veskOK) {
            if (result == veskOK) result = rc;
            continue;
        }
        decode_detect_page(p->layout, answer_, n, e.detect);
    }
    return result;
}

}  // namespace kestal4
