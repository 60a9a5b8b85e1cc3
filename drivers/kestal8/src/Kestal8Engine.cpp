// The command engine: frames row by row through the selected box, the answer checks, the
// parameter-page read, and the detect reads of the own and of other platforms.
#include <algorithm>
#include <chrono>

#include "Kestal8Codec.h"
#include "Kestal8Driver.h"
#include "Kestal8Shared.h"
#include "drivers/common/BitFrame.h"
#include "platform/Clock.h"

namespace kestal8 {

using namespace vt::boxes;

namespace {

// A frame holds one bit per vector element, so `at` counts bits from the start of the frame. The
// caller must keep at + width within the frame's size.
void put_field(std::vector<std::uint8_t>& f, int at, int width, std::uint32_t value) {
    put_bit_field(f.data() + at, value, static_cast<std::int16_t>(width));
}
std::uint32_t field(const std::vector<std::uint8_t>& f, int at, int width) {
    return bit_field_value(f.data() + at, static_cast<std::int16_t>(width));
}
// Bits 0-15 are the header; the four data words follow at bits 16, 32, 48 and 64, so the frame
// needs at least 80 elements.
Row answer_words(const std::vector<std::uint8_t>& f) {
    return {
        static_cast<std::uint16_t>(field(f, 16, 16)), static_cast<std::uint16_t>(field(f, 32, 16)),
        static_cast<std::uint16_t>(field(f, 48, 16)), static_cast<std::uint16_t>(field(f, 64, 16))};
}
void put_words(std::vector<std::uint8_t>& f, const Row& w) {
    for (int i = 0; i < 4; ++i) put_field(f, 16 + 16 * i, 16, w[static_cast<std::size_t>(i)]);
}

// The shift binds tighter than the OR, so with chip field 93 (0x5D) this is 0x5D00 | 0x8B =
// 0x5D8B. The low two bits are the marker 3 that check_answer_frame looks for, and bit 15 is
// masked off.
constexpr std::uint16_t kAckHeader = (0x8B | kChipField << 8) & 0x7FFF;

// Marker 3 in bits 0-1 and the chip field of a platform this engine talks to.
errorCode check_answer_frame(const std::vector<std::uint8_t>& a) {
    if (field(a, 0, 2) != 3) return veskNoInstrument;
    const auto chip = field(a, 8, 7);
    for (std::uint32_t known : {84u, 85u, 86u, 88u, 89u, 90u, 93u})
        if (chip == known) return veskOK;
    return veskNoInstrument;
}
// Stricter than check_answer_frame: all 15 low header bits must match, so an answer from one of
// the other accepted chips fails here.
errorCode check_ack_header(const std::vector<std::uint8_t>& a) {
    return field(a, 0, 15) == kAckHeader ? veskOK : veskNoInstrument;
}

// The rows a command sends, or nothing for a command or item outside the lists.
bool rows_of(I2 command, I2 item, const EarState& ear, std::vector<int>& rows) {
    rows.clear();
    switch (command) {
        case cmdREAD:
            // The item is ignored for a read: the whole page is fetched each time, which the page
            // checksum in read_aid_data depends on.
            for (int r = 0; r < kPageRows; ++r) rows.push_back(r);
            return true;
        case cmdLOAD:
            return page_load_rows(item, ear, rows);
        case cmdDETECT:
            rows = {0, 1, 2, 3};
            return true;
        case cmdSetActive_VCPos:
        case cmdSetValidationMode:
            // Here the item itself becomes the row number and may lie past the page, so
            // run_command checks the range before it indexes the page with it.
            rows = {item};
            return true;
        case cmdLOCK:
        case cmdAUDIO_ON:
        case cmdConnected:
        case cmdGetEEPROMData:
        case cmdResetDataLog:
        case cmdMute:
            rows = {0};
            return true;
        default:
            return false;
    }
}

}  // namespace

errorCode Kestal8Driver::exchange(I2 command, int nbits, const Frame& request, Frame& answer) {
    // Sized like the request and zeroed before the box sees it, so nothing from an earlier answer
    // can be taken for new data.
    answer.assign(request.size(), 0);
    return boxes_.exchange(command, static_cast<std::uint16_t>(nbits), request, answer);
}

void Kestal8Driver::pause_after_transfer() {
    vt::sleeper().sleepFor(std::chrono::milliseconds(100));
}

// Picks the rows first, then sends one frame per row and judges each answer. A failed exchange or
// an unrecognised frame ends the loop at once, while a row that fails its acknowledge check is
// remembered and the remaining rows are still sent. In simulation it returns veskOK before the
// command is even looked at. cmdConnected returns its decoded reply.
errorCode Kestal8Driver::run_command(I2 command, I2 item,
                                     I2 /*platform: the chip field is always 93*/) {
    if (is_simulation()) return veskOK;
    EarState& ear = cur();
    std::vector<int> rows;
    if (!rows_of(command, item, ear, rows)) return veskBadArgument;
    if (rows.empty()) return veskOK;  // loadUpdates with nothing changed
    if (const errorCode code = boxes_.check_box_timing(); code != veskOK) return code;

    errorCode result = veskOK;
    for (const int row : rows) {
        Frame request(kFrameBits, 0);
        // Mute writes the chip field eight bits wide. 93 fits in seven, so bit 15 stays 0, just as
        // it does for a row below 16. cmdConnected passes both branches and sends an all-zero
        // frame.
        if (command == cmdMute) {
            put_field(request, 0, 4, cmdMute);
            put_field(request, 8, 8, kChipField);
        } else if (command != cmdConnected) {
            const bool rowItem = command == cmdREAD || command == cmdLOAD || command == cmdDETECT ||
                                 command == cmdSetActive_VCPos || command == cmdSetValidationMode;
            const int number = rowItem ? row : 0;
            put_field(request, 0, 4, static_cast<std::uint32_t>(command));
            // The row number is split: its low four bits go to bits 4-7 and bit 15 marks rows
            // above 15. Row 17 is sent as 1 in bits 4-7 with bit 15 set.
            put_field(request, 4, 4, static_cast<std::uint32_t>(number & 0xF));
            put_field(request, 8, 7, kChipField);
            put_field(request, 15, 1, number > 15 ? 1 : 0);
        }
        switch (command) {
            case cmdREAD:
            case cmdLOAD:
            case cmdDETECT:
                put_words(request, ear.page[static_cast<std::size_t>(row)]);
                break;
            case cmdSetActive_VCPos:
            case cmdSetValidationMode:
                // Positions past the page carry zero words.
                if (row >= 0 && row < kPageRows)
                    put_words(request, ear.page[static_cast<std::size_t>(row)]);
                break;
            case cmdLOCK:
                put_field(request, 17, 2, 3);
                break;
            case cmdAUDIO_ON:
                // activeProgram counts from 0 but the frame counts from 1, so program 0 is sent as
                // 1.
                put_field(request, 16, 4, static_cast<std::uint32_t>(ear.activeProgram + 1));
                break;
            default:
                break;
        }

        // Only the transfer length shrinks to 16 bits; the request and answer vectors keep their
        // full size. The first 16 bits are all that is read from a Connected answer.
        const bool shortFrame = command == cmdConnected && boxes_.m_interface_type == typeNoahlink;
        Frame answer;
        if (const errorCode code = exchange(command, shortFrame ? 16 : kFrameBits, request, answer);
            code != veskOK) {
            return code;
        }
        if (command == cmdConnected) {
            const auto word = static_cast<std::uint16_t>(field(answer, 0, 16));
            const std::int16_t reply = sh::decode_connected_word(word, 1200, true);
            // The shared decoder has the first say. Only when it finds no instrument is the word
            // compared with this chip's own acknowledge header, without bit 15, and reported as
            // 1300.
            if (reply != veskNoInstrument) return reply;
            return (word & 0x7FFF) == kAckHeader ? 1300 : veskNoInstrument;
        }
        // Ends the command at once, so rows read before this point have already changed the ear
        // state.
        if (const errorCode code = check_answer_frame(answer); code != veskOK) return code;

        errorCode rowCode = veskOK;
        switch (command) {
            case cmdLOCK:
            case cmdAUDIO_ON:
                rowCode = check_ack_header(answer);
                if (rowCode == veskOK) rowCode = check_ack_bits(answer.data());
                break;
            case cmdREAD:
                rowCode = check_ack_header(answer);
                // A row with a wrong header is not unpacked, so after a failed read the ear can
                // hold new rows next to old ones.
                if (rowCode == veskOK) unpack_aid_row(ear, row, answer_words(answer));
                break;
            case cmdMute:
            case cmdGetEEPROMData:
            case cmdSetActive_VCPos:
            case cmdSetValidationMode:
                rowCode = check_ack_header(answer);
                break;
            case cmdDETECT:
                // Decoded after the loose frame check alone, so answers of all the accepted chips
                // are taken. The checksum test in run_detect_command follows once the four rows
                // are in.
                decode_detect_row(ear, row, answer_words(answer));
                break;
            default:
                break;
        }
        // A row that failed is not masked by a later one that passed.
        if (result == veskOK) result = rowCode;
    }
    return result;
}

errorCode Kestal8Driver::run_detect_command(I2 platform) {
    if (is_simulation()) return veskOK;
    if (const errorCode code = run_command(cmdDETECT, readAll, platform); code != veskOK)
        return code;
    // Both sides are compared as 16-bit values. The configuration is updated only after a match,
    // but on a mismatch the decoded detect fields stay in the ear.
    if (detect_checksum(cur()) != static_cast<std::uint16_t>(cur().detect.reserved3))
        return veskChecksumError;
    copy_detect_to_config(cur());
    return veskOK;
}

errorCode Kestal8Driver::read_aid_data(I2 page) {
    if (is_simulation()) return veskOK;
    EarState& ear = cur();
    if (const errorCode code = run_command(cmdREAD, page, ear.platform); code != veskOK)
        return code;
    // The checksum covers the page as it was received, so it must be tested before word 3 of row
    // 17 is cleared below. On a mismatch the snapshot, the guard and the platform keep their
    // earlier state.
    if (page_checksum(ear.page) != static_cast<std::uint16_t>(ear.config.reserved2))
        return veskChecksumError;
    ear.page[17][3] = 0;
    // Taken after the clearing, so the snapshot holds 0 in that word too.
    store_page_snapshot(ear);
    ear.guard.read_whole();
    ear.platform = ear.config.PlatformID;
    clamp_after_read(ear);
    return veskOK;
}

// Clears the detect data except LayoutVersion and ModelID before anything can fail, so simulation,
// a timing error or an unknown platform all leave the other fields at 0.
errorCode Kestal8Driver::read_foreign_detect(I2 platform_id) {
    EarState& ear = cur();
    const I2 layoutVersion = ear.detect.LayoutVersion;
    const I2 modelId = ear.detect.ModelID;
    ear.detect = {};
    ear.detect.LayoutVersion = layoutVersion;
    ear.detect.ModelID = modelId;
    if (is_simulation()) return veskOK;
    if (const errorCode code = boxes_.check_box_timing(); code != veskOK) return code;
    const sh::DetectPlatform* platform = sh::detect_platform(platform_id, true);
    if (platform == nullptr) return veskNoInstrument;

    errorCode result = veskOK;
    for (int n = 0; n < platform->frames; ++n) {
        // The frame length comes from the platform's entry, not from kFrameBits, because other
        // platforms may use frames of another size.
        Frame request(static_cast<std::size_t>(platform->bits()), 0);
        sh::build_detect_request(*platform, n, request.data());
        Frame answer;
        const errorCode code = exchange(cmdDETECT, platform->bits(), request, answer);
        // A frame that did not arrive leaves its fields at 0, and its failure is the answer.
        if (code != veskOK) {
            // Unlike run_command, a lost frame does not stop the loop. The first failure is kept,
            // and the frames that do arrive still fill their fields.
            if (result == veskOK) result = code;
            continue;
        }
        sh::decode_detect_page(platform->layout, answer.data(), n, ear.detect);
    }
    return result;
}

}  // namespace kestal8
