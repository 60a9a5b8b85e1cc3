// The command engine: rows per command, one 80-bit exchange each through the selected box, the
// answer tests and what reads and detection bring back.
#include <algorithm>
#include <numeric>

#include "DetectPages.h"
#include "TovrekCodec.h"
#include "TovrekDriver.h"
#include "drivers/common/DriverCodes.h"

namespace tovrek {

using namespace vt::boxes;

bool TovrekDriver::simulation() const {
    return boxes_.m_interface_type == typeSimulation;
}

// bit_frame serves as both request and answer. It is overwritten even when the exchange fails, so
// callers build the frame afresh before every call.
I2 TovrekDriver::box_exchange(int command) {
    // The layer lets the simulation succeed; the frames that reach here want a real box.
    if (simulation()) return veskNoProgrammer;
    Frame answer{};
    const I2 rc =
        boxes_.exchange(static_cast<std::int16_t>(command), kFrameBits, s_.bit_frame, answer);
    s_.bit_frame = answer;
    return rc;
}

namespace {
// The body of a one-frame command.
RowWords commandBody(int command, int item, I2 activeProgram) {
    switch (command) {
        case cmdLOCK:
            return {0x6, 0, 0, 0};
        case cmdAUDIO_ON:
            // Programs count from 1 in the frame: stored program 0 goes out as 1, and 3 as 4.
            return {static_cast<std::uint16_t>((activeProgram + 1) & 0xF), 0, 0, 0};
        case cmdSetVCStart:
            return {static_cast<std::uint16_t>(item), 0x6, 0, 0};
        case cmdGetVCStart:
            return {0, 0x6, 0, 0};
        case cmdTestTone:
            // Only the low byte goes out, so 300 would be sent as 44; Tovrek_TestTone checks the
            // count beforehand.
            return {static_cast<std::uint16_t>(item & 0xFF), 0, 0, 0};
        default:
            return {0, 0, 0, 0};
    }
}
}  // namespace

// Sends the rows in order and stops at the first failure. Earlier rows are not undone: a read that
// breaks off has already updated the records for them, and a load has already sent them.
I2 TovrekDriver::exchange_rows(int command, const std::vector<int>& rows, int item) {
    EarState& e = ear();
    I2 r = veskOK;
    for (int row : rows) {
        // Paged commands carry four of the page_words per row, so row 2 takes words 8 to 11; the
        // others get a short body from commandBody.
        const bool paged = command == cmdREAD || command == cmdLOAD || command == cmdDetect;
        RowWords body{};
        if (paged) {
            std::copy_n(e.page_words.begin() + 4 * row, 4, body.begin());
        } else {
            body = commandBody(command, item, e.active_program);
        }
        // A paged frame names its row here, and the validation mode travels here because its body
        // is all zero; the remaining commands send 0.
        const int frameItem = paged ? row : (command == cmdSetValidationMode ? item : 0);
        build_command_frame(s_.bit_frame, command, frameItem, body);
        if ((r = box_exchange(command)) != veskOK) return r;
        // A connection reply is a code such as 400 and not veskOK, so the test below hands it to
        // the caller at once.
        r = command == cmdConnected ? decode_connected_reply(s_.bit_frame)
                                    : check_answer_frame(s_.bit_frame);
        if (r != veskOK) return r;
        switch (command) {
            case cmdLOCK:
            case cmdAUDIO_ON:
                r = check_ack_bits(s_.bit_frame);
                break;
            case cmdREAD:
                unpack_aid_row(row, answer_words(s_.bit_frame), e.page_words, e.params, e.config);
                break;
            case cmdMute:
                r = check_own_reply(s_.bit_frame);
                break;
            case cmdDetect:
                decode_detect_row(vt::boxes::DetectLayout::B, s_.bit_frame.data(), row, e.detect);
                break;
            case cmdGetVCStart:
                // Replaces veskOK with the position code. The command has a single row, so the
                // loop ends here and that code is the answer.
                r = decode_vc_position(s_.bit_frame);
                break;
            default:
                break;
        }
    }
    return r;
}

I2 TovrekDriver::run_command(int command, int item) {
    // A simulation answers success without a frame, also for commands whose real answer is a reply
    // code; Tovrek_Detect relies on this to recognise it.
    if (simulation()) return veskOK;
    if (const I2 r = boxes_.check_box_timing(); r != veskOK) return r;
    std::vector<int> rows{0};
    switch (command) {
        case cmdREAD:
            // The command itself is changed, so that exchange_rows decodes the four answers as
            // detection rows and not as parameter rows.
            if (item == readManf) {
                command = cmdDetect;
                rows = {0, 1, 2, 3};
            } else {
                rows.resize(kPageRows);
                std::iota(rows.begin(), rows.end(), 0);
            }
            break;
        case cmdLOAD:
            if (item == loadUpdates) {
                rows = update_rows();
                // No changed or torn row leaves nothing to send, which counts as success; an
                // unknown page, by contrast, is a bad argument.
                if (rows.empty()) return veskOK;
            } else {
                rows = load_rows(static_cast<I2>(item));
                if (rows.empty()) return veskBadArgument;
            }
            break;
        case cmdDetect:
            rows = {0, 1, 2, 3};
            break;
        case cmdLOCK:
        case cmdAUDIO_ON:
        case cmdCal:
        case cmdSetVCStart:
        case cmdGetVCStart:
        case cmdConnected:
        case cmdTestTone:
        case cmdGetEEPROMData:
        case cmdSetValidationMode:
        case cmdMute:
            break;
        default:
            return veskBadArgument;
    }
    return exchange_rows(command, rows, item);
}

I2 TovrekDriver::read_aid_data() {
    if (simulation()) return veskOK;
    EarState& e = ear();
    I2 r = run_command(cmdREAD, readAll);
    if (r != veskOK) return r;
    // reserved4 was unpacked by this same read. On a mismatch the written copy and the guard stay
    // as they were, although params and config already hold the new values.
    if (page_checksum(e.page_words) != static_cast<std::uint16_t>(e.config.reserved4)) {
        r = veskChecksumError;
    } else {
        // Copied from page_words, so it records what the instrument sent. A value the clamp below
        // changes will differ once it is packed, and then goes out with loadUpdates.
        store_page_snapshot(load_rows(loadAll));
        e.guard.read_whole();
    }
    // Runs after a checksum error as well, because the rows were unpacked into the records as they
    // arrived.
    clamp_after_read(e.params, e.config);
    return r;
}

I2 TovrekDriver::run_detect_command() {
    if (simulation()) return veskOK;
    EarState& e = ear();
    if (const I2 r = run_command(cmdDetect, -1); r != veskOK) return r;
    // The config is touched only once the checksum matches; detect itself already holds the
    // answered rows by now.
    if (detect_checksum(e.detect) != static_cast<std::uint16_t>(e.detect.reserved4))
        return veskChecksumError;
    copy_detect_to_config(e.detect, e.config);
    // What the instrument says of its own factory words is kept for the next reset.
    e.factory.reserved1 = e.config.reserved1;
    e.factory.reserved2 = e.config.reserved2;
    e.factory.reserved3 = e.config.reserved3;
    return veskOK;
}

I2 TovrekDriver::read_foreign_detect(I2 platformId) {
    if (platformId != 1 && platformId != 5 && platformId != 6) return veskNoInstrument;
    const vt::boxes::DetectPlatform* platform = vt::boxes::detect_platform(platformId);
    if (platform == nullptr) return veskNoInstrument;
    EarState& e = ear();
    I2 r = veskOK;
    // The platform entry decides how many frames to ask for and how to decode them, in place of
    // the fixed four rows used for this driver's own platform.
    for (int row = 0; row < platform->frames; ++row) {
        vt::boxes::build_detect_request(*platform, row, s_.bit_frame.data());
        r = box_exchange(cmdDetect);
        if (r != veskOK) continue;  // the next row may still come through
        decode_detect_row(platform->layout, s_.bit_frame.data(), row, e.detect);
    }
    return r;
}

I2 TovrekDriver::send_vc_table(const Tovrek_VC_Array& table) {
    if (simulation()) return veskOK;
    // Rows 0 to 7 carry four table words apiece, row 3 holding elements 12 to 15; row 8 closes the
    // table with its checksum.
    for (int row = 0; row <= 8; ++row) {
        RowWords body{};
        if (row < 8) {
            for (int j = 0; j < 4; ++j)
                body[static_cast<std::size_t>(j)] =
                    static_cast<std::uint16_t>(table.element[4 * row + j]);
        } else {
            unsigned sum = 0;
            // Values are added as unsigned 16-bit words and the total is cut to 16 bits: -1 and 2
            // make 65537, which goes out as 1.
            for (I2 v : table.element) sum += static_cast<std::uint16_t>(v);
            body = {static_cast<std::uint16_t>(sum), 6, 0, 0};
        }
        build_command_frame(s_.bit_frame, cmdLoadVCTable, row, body);
        // The first failed row ends the transfer. Rows sent before it are not taken back, and
        // another attempt starts over at row 0.
        if (box_exchange(cmdLoadVCTable) != veskOK || !lax_answer_ok(s_.bit_frame))
            return veskNoInstrument;
    }
    return veskOK;
}

I2 TovrekDriver::send_tone(I2 freq, I2 level, I2 duration) {
    build_command_frame(s_.bit_frame, cmdDoTone, 0,
                        {static_cast<std::uint16_t>(freq), static_cast<std::uint16_t>(level),
                         static_cast<std::uint16_t>(duration), 0});
    if (box_exchange(cmdDoTone) != veskOK || !lax_answer_ok(s_.bit_frame)) return veskNoInstrument;
    return veskOK;
}

// Needs page_words packed beforehand. A torn row is added even when its words match the written
// copy, since that copy says nothing of a load that failed. With row 2 changed and rows 0 and 2
// torn, the result is 0, 2.
std::vector<int> TovrekDriver::update_rows() {
    const EarState& e = ear();
    std::vector<int> rows = find_changed_rows(e.page_words, e.written_page_words);
    for (int r = 0; r < kWrittenRows; ++r)
        if (e.guard.torn(r) && std::find(rows.begin(), rows.end(), r) == rows.end())
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TovrekDriver::store_page_snapshot(const std::vector<int>& rows) {
    EarState& e = ear();
    for (int row : rows) {
        // Rows past kWrittenRows have no place in the written copy, so they are passed over to
        // keep the copy within its bounds.
        if (row < 0 || row >= kWrittenRows) continue;
        std::copy_n(e.page_words.begin() + 4 * row, 4, e.written_page_words.begin() + 4 * row);
    }
}

}  // namespace tovrek
