/*
 * Turns driver commands into frames, exchanges them with the instrument through the selected box,
 * and unpacks checked answers into the current ear's records. Most commands pass through
 * run_command, which picks the rows to send and tests each answer according to the kind of
 * command. Page reads add a checksum test and a rollback around it, and detection first asks which
 * platform is connected before it chooses how to read the detect pages. All of them share s.frame,
 * which holds the outgoing request and then the answer being decoded, so a frame has to be used
 * before the next one is built.
 */
#include "Kestal6Engine.h"

#include <algorithm>
#include <vector>

#include "Kestal6Codec.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/ConnectedReplies.h"
#include "drivers/common/DetectPages.h"
#include "drivers/common/DriverCodes.h"

namespace kestal6 {

using namespace vt::boxes;

namespace {

// Frame length for foreign detect pages on every box type except the extension programmer.
constexpr int kForeignBits = 80;

std::vector<int> rowsOf(int count) {
    std::vector<int> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = i;
    return rows;
}

// These three commands bring back record data, so run_command unpacks their answers row by row.
bool isRead(int command) {
    return command == cmdREADParams || command == cmdREADConfig || command == cmdREADMDA;
}

}  // namespace

// The span always covers kFrameBits entries, so answer needs that much room even when nbits is
// smaller.
I2 Engine::exchangeFrame(int command, int nbits, std::uint8_t* answer) {
    return box.exchange(command, nbits, s.frame, std::span<std::uint8_t>(answer, kFrameBits));
}

// Rows are sent in order and the first failed exchange ends the command, so a load can stop with
// some rows already sent. In simulation it returns veskOK before touching the box or the records.
I2 Engine::run_command(int command, int item) {
    if (simulation()) return veskOK;
    box.armTimingCheck();
    if (const I2 rc = box.checkTiming(); rc != veskOK) return rc;

    std::vector<int> rows;
    switch (command) {
        case cmdREADParams:
            rows = rowsOf(kParamRows);
            break;
        case cmdLOADParams:
            // An update sends just the rows that changed. If there are none, the loop below does
            // not run and the result is veskOK.
            rows = item == loadProgramUpdates ? changed_param_rows(s) : rowsOf(kParamRows);
            break;
        case cmdREADMDA:
        case cmdLOADMDA:
            rows = rowsOf(kMdaRows);
            break;
        case cmdDetect:
            // Cleared first because the pages are decoded straight into this record. Callers that
            // want to keep the old values on failure must save them, as detect does.
            s.cur().detect = Generic_Detect_data{};
            rows = rowsOf(2);
            break;
        case cmdSetVCActivePosition:
        case cmdTestTone:
        case cmdSetValidationMode:
            rows = {item};
            break;
        case cmdREADConfig:
        case cmdLOADConfig:
        case cmdLOCKParams:
        case cmdLOCKConfig:
        case cmdLOCKMDA:
        case cmdAUDIO_ON:
        case cmdGetEEPROMData:
        case cmdMute:
        case cmdConnected:
            rows = {0};
            break;
        default:
            return veskBadArgument;
    }

    I2 result = veskOK;
    std::uint16_t detectSum = 0;
    for (const int row : rows) {
        std::uint8_t answer[kFrameBits] = {};
        build_command_frame(s, command, row);
        result = exchangeFrame(command, kFrameBits, answer);
        if (result != veskOK) return result;

        // This answer carries a platform code, so it skips the usual answer and header tests and
        // its decoded value is returned in place of an error code.
        if (command == cmdConnected) {
            std::copy(std::begin(answer), std::end(answer), s.frame.begin());
            return decode_connected_reply(s.frame.data());
        }
        // From here on the answer is read from s.frame, not from the local array.
        if (check_answer_frame(s, answer) != veskOK) return veskNoInstrument;

        if (isRead(command)) {
            if (check_reply_header(s) != veskOK) {
                result = veskNoInstrument;  // the next frame's exchange result replaces it
                continue;
            }
            if (command == cmdREADParams)
                unpack_params_row(s, row);
            else if (command == cmdREADConfig)
                unpack_config_data(s);
            else
                unpack_mda_row(s, row);
        } else if (command == cmdDetect) {
            if (check_reply_header(s) != veskOK) return veskNoInstrument;
            decode_detect_page(DetectLayout::K, s.frame.data(), row, s.cur().detect);
            detectSum = add_frame_words(s.frame.data(), detectSum, row == 1);
        } else if (command == cmdLOCKParams || command == cmdLOCKConfig || command == cmdLOCKMDA ||
                   command == cmdAUDIO_ON) {
            if (check_reply_header(s) != veskOK) return veskNoInstrument;
            result = check_ack_bits(s.frame.data());
        } else if (command == cmdSetVCActivePosition || command == cmdTestTone ||
                   command == cmdSetValidationMode || command == cmdMute) {
            result = check_reply_header(s);
        }
    }
    // The sum runs over both pages, and the expected value is in bits 160 to 175 of the second
    // one, which is still in s.frame after the loop.
    if (command == cmdDetect && detectSum != bit_field_value(s.frame.data() + 160, 16))
        return veskChecksumError;
    return result;
}

I2 Engine::read_page(int page) {
    if (simulation()) return veskOK;
    static constexpr int commands[] = {cmdREADParams, cmdREADConfig, cmdREADMDA};
    if (page < 1 || page > 3) return veskBadArgument;
    // A read that fails must not leave half an instrument in the records.
    const auto savedEars = s.ears;
    const I2 savedPassCode = s.passCode;
    I2 rc = run_command(commands[page - 1]);
    if (rc == veskOK) {
        EarState& e = s.cur();
        if (page == 1 && params_checksum(s) != e.readParamsChecksum) rc = veskChecksumError;
        if (page == 2 && config_checksum(s) != e.readConfigChecksum) rc = veskChecksumError;
        if (page == 3 && mda_checksum(s) != e.readMdaChecksum) rc = veskChecksumError;
    }
    if (rc != veskOK) {
        s.ears = savedEars;
        s.passCode = savedPassCode;
        return rc;
    }
    // Done only after the checksum has matched, so a rejected read never becomes the remembered
    // set of parameters.
    if (page == 1) remember_written_params(s);
    return veskOK;
}

// The three values follow the header as 16-bit fields at bits 16, 32 and 48, and a zero field at
// bit 64 ends them. Any exchange error is reported as veskNoInstrument, whatever its own code was.
I2 Engine::play_validation_tone_frame(I2 freq, I2 level, I2 duration) {
    std::uint8_t* f = s.frame.data();
    put_command_header(f, cmdPlayValidationTone, 0);
    put_bit_field(f + 16, static_cast<std::uint16_t>(freq), 16);
    put_bit_field(f + 32, static_cast<std::uint16_t>(level), 16);
    put_bit_field(f + 48, static_cast<std::uint16_t>(duration), 16);
    put_bit_field(f + 64, 0, 16);
    std::uint8_t answer[kFrameBits] = {};
    if (box.exchange(cmdPlayValidationTone, kFrameBits, s.frame, answer) != veskOK)
        return veskNoInstrument;
    // check_reply_header looks at s.frame, so the answer must be copied there first.
    std::copy(std::begin(answer), std::end(answer), s.frame.begin());
    return check_reply_header(s);
}

I2 Engine::run_detect_command() {
    return run_command(cmdDetect);
}

namespace {
// The foreign platform of a reply code 100 to 1000.
const DetectPlatform* foreignPlatform(I2 replyCode) {
    // Only whole hundreds count: 300 is looked up, while 350 gives null. The code 1100 is also
    // outside the range, because detect handles it separately.
    if (replyCode < 100 || replyCode > 1000 || replyCode % 100 != 0) return nullptr;
    return detect_platform(platform_of_reply(replyCode));
}
}  // namespace

I2 Engine::cross_platform_detect_read(I2 replyCode) {
    const DetectPlatform* platform = foreignPlatform(replyCode);
    Generic_Detect_data& d = s.cur().detect;
    // Cleared before the platform test, so even veskBadArgument leaves an empty detect record.
    d = Generic_Detect_data{};
    if (platform == nullptr) return veskBadArgument;
    if (box.timingCheckPending()) {
        if (const I2 rc = box.checkTiming(); rc != veskOK) return rc;
    }
    // The first failing frame decides the answer; the frames that arrived are decoded.
    I2 rc = veskOK;
    for (int page = 0; page < platform->frames; ++page) {
        std::fill(s.frame.begin(), s.frame.end(), 0);
        build_detect_request(*platform, page, s.frame.data());
        std::uint8_t bits[kFrameBits] = {};
        // The extension programmer clocks its full frame length.
        const int nbits = box.type() == typeExtension ? kFrameBits : kForeignBits;
        const I2 frameRc = box.exchange(kCrossPlatformDetect, nbits, s.frame, bits);
        if (frameRc != veskOK) {
            // Later failures do not replace the first code. If the second of three frames fails,
            // the first and third are still decoded and the second frame's error is returned.
            if (rc == veskOK) rc = frameRc;
            continue;
        }
        decode_detect_page(platform->layout, bits, page, d);
    }
    return rc;
}

// Reply 1100 is this driver's own platform and becomes veskOK. A code such as 400 means another
// platform answered, and other values are passed on as errors.
I2 Engine::connected() {
    const I2 rc = run_command(cmdConnected);
    if (rc == 1100) return veskOK;
    if (rc >= 100 && rc <= 1000 && rc % 100 == 0) return veskWrongInstrument;
    return rc;
}

I2 Engine::detect(Generic_Detect_data& out) {
    EarState& e = s.cur();
    const I2 reply = run_command(cmdConnected);
    if (reply == veskOK) return veskOK;  // simulation: nothing asked, nothing written
    if (reply == 1100) {
        // run_detect_command clears the record before its first exchange, so the old contents have
        // to be put back if it fails. In that case out is not written.
        const Generic_Detect_data saved = e.detect;
        const I2 rc = run_detect_command();
        if (rc != veskOK) {
            e.detect = saved;
            return rc;
        }
        e.Platform_ID = e.detect.Platform_ID;
        // Zero means no ceiling to fit_program0, so a setting made before detection does not carry
        // over to the detected instrument.
        e.autofitCeiling = 0;
        out = e.detect;
        return veskOK;
    }
    if (foreignPlatform(reply) != nullptr) {
        const I2 rc = cross_platform_detect_read(reply);
        // Copied even when rc is an error, so the caller gets the pages that did arrive.
        out = e.detect;
        return rc;
    }
    out = e.detect;
    return reply;
}

}  // namespace kestal6
