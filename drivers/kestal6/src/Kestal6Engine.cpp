#include "Kestal6Engine.h"

#include <algorithm>
#include <vector>

#include "Kestal6Codec.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/DriverCodes.h"

namespace kestal6 {

using namespace vt::boxes;

namespace {

constexpr int kForeignBits = 80;

std::vector<int> rowsOf(int count) {
    std::vector<int> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = i;
    return rows;
}

bool isRead(int command) { return command == cmdREADParams || command == cmdREADConfig || command == cmdREADMDA; }

}  // namespace

I2 Engine::exchangeFrame(int command, int nbits, std::uint8_t* answer) {
    return box.exchange(command, nbits, s.frame, std::span<std::uint8_t>(answer, kFrameBits));
}

I2 Engine::run_command(int command, int item) {
    if (simulation()) return veskOK;
    box.armTimingCheck();
    if (const I2 rc = box.checkTiming(); rc != veskOK) return rc;

    std::vector<int> rows;
    switch (command) {
        case cmdREADParams: rows = rowsOf(kParamRows); break;
        case cmdLOADParams: rows = item == loadProgramUpdates ? changed_param_rows(s) : rowsOf(kParamRows); break;
        case cmdREADMDA: case cmdLOADMDA: rows = rowsOf(kMdaRows); break;
        case cmdDetect:
            s.cur().detect = Generic_Detect_data{};
            rows = rowsOf(2);
            break;
        case cmdSetVCActivePosition: case cmdTestTone: case cmdSetValidationMode: rows = {item}; break;
        case cmdREADConfig: case cmdLOADConfig: case cmdLOCKParams: case cmdLOCKConfig: case cmdLOCKMDA:
        case cmdAUDIO_ON: case cmdGetEEPROMData: case cmdMute: case cmdConnected: rows = {0}; break;
        default: return veskBadArgument;
    }

    I2 result = veskOK;
    std::uint16_t detectSum = 0;
    for (const int row : rows) {
        std::uint8_t answer[kFrameBits] = {};
        build_command_frame(s, command, row);
        result = exchangeFrame(command, kFrameBits, answer);
        if (result != veskOK) return result;

        if (command == cmdConnected) {
            std::copy(std::begin(answer), std::end(answer), s.frame.begin());
            return decode_connected_reply(s.frame.data());
        }
        if (check_answer_frame(s, answer) != veskOK) return veskNoInstrument;

        if (isRead(command)) {
            if (check_reply_header(s) != veskOK) {
                result = veskNoInstrument;  // the next frame's exchange result replaces it
                continue;
            }
            if (command == cmdREADParams) unpack_params_row(s, row);
            else if (command == cmdREADConfig) unpack_config_data(s);
            else unpack_mda_row(s, row);
        } else if (command == cmdDetect) {
            if (check_reply_header(s) != veskOK) return veskNoInstrument;
            decodeOwnDetectPage(row, frameWords(s.frame.data()), s.cur().detect);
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
    if (page == 1) remember_written_params(s);
    return veskOK;
}

I2 Engine::play_validation_tone_frame(I2 freq, I2 level, I2 duration) {
    std::uint8_t* f = s.frame.data();
    put_command_header(f, cmdPlayValidationTone, 0);
    put_bit_field(f + 16, static_cast<std::uint16_t>(freq), 16);
    put_bit_field(f + 32, static_cast<std::uint16_t>(level), 16);
    put_bit_field(f + 48, static_cast<std::uint16_t>(duration), 16);
    put_bit_field(f + 64, 0, 16);
    std::uint8_t answer[kFrameBits] = {};
    if (box.exchange(cmdPlayValidationTone, kFrameBits, s.frame, answer) != veskOK) return veskNoInstrument;
    std::copy(std::begin(answer), std::end(answer), s.frame.begin());
    return check_reply_header(s);
}

void decodeOwnDetectPage(int page, const Words& w, Generic_Detect_data& d) {
    if (page == 0) {
        d.Platform_ID = static_cast<I2>(w[0] & 0x7FFF);
        d.AlgVer_Minor = static_cast<I2>(w[1] & 0xFF);
        d.AlgVer_Major = static_cast<I2>(w[1] >> 8);
        d.MANF_ID = static_cast<I2>(w[2] & 0x0FFF);
        d.LayoutVersion = static_cast<I2>(w[2] >> 12);
        d.ModelID = static_cast<I2>(w[3]);
        std::int32_t* reserve[] = {&d.MANF_reserve_1, &d.MANF_reserve_2, &d.MANF_reserve_3,
                                   &d.MANF_reserve_4, &d.MANF_reserve_5, &d.MANF_reserve_6};
        for (int j = 0; j < 6; ++j) *reserve[j] = w[static_cast<std::size_t>(4 + j)];
    } else {
        std::int32_t* reserve[] = {&d.MANF_reserve_7, &d.MANF_reserve_8, &d.MANF_reserve_9,
                                   &d.MANF_reserve_10};
        for (int j = 0; j < 4; ++j) *reserve[j] = w[static_cast<std::size_t>(j)];
    }
}

I2 Engine::run_detect_command() { return run_command(cmdDetect); }

const ForeignPlatform* foreignPlatform(I2 replyCode) {
    static constexpr ForeignPlatform table[] = {
        {90, 2, 'A'}, {85, 2, 'A'}, {89, 4, 'B'}, {88, 4, 'C'}, {86, 4, 'C'},
        {84, 4, 'D'}, {80, 4, 'C'}, {81, 4, 'C'}, {82, 4, 'E'}, {87, 4, 'C'}};
    if (replyCode < 100 || replyCode > 1000 || replyCode % 100 != 0) return nullptr;
    return &table[replyCode / 100 - 1];
}

void decodeForeignPage(char layout, int page, const std::uint16_t (&w)[4], Generic_Detect_data& d) {
    std::int32_t* reserve[] = {nullptr, &d.MANF_reserve_1, &d.MANF_reserve_2, &d.MANF_reserve_3,
                               &d.MANF_reserve_4, &d.MANF_reserve_5, &d.MANF_reserve_6,
                               &d.MANF_reserve_7, &d.MANF_reserve_8, &d.MANF_reserve_9,
                               &d.MANF_reserve_10};
    // Words w[from..] into MANF_reserve_first onwards.
    auto spread = [&](int first, int from, int count) {
        for (int i = 0; i < count; ++i) *reserve[first + i] = w[from + i];
    };
    auto versions = [&] {
        d.AlgVer_Minor = static_cast<I2>(w[1] & 0xFF);
        d.AlgVer_Major = static_cast<I2>(w[1] >> 8);
    };
    if (page == 0) {
        versions();
        switch (layout) {
            case 'A': case 'B':
                d.MANF_ID = static_cast<I2>(w[0] & 0xFF);
                d.reserved2 = static_cast<I2>(w[0] >> 8);
                d.Platform_ID = static_cast<I2>(w[2] & 0xFF);
                *reserve[1] = w[3];
                break;
            case 'C':
                d.MANF_ID = static_cast<I2>(w[0] & 0xFF);
                d.Platform_ID = static_cast<I2>(w[2] & 0xFF);
                d.reserved1 = static_cast<I2>(w[2]);
                d.reserved2 = static_cast<I2>(w[3]);
                break;
            case 'D':
                d.MANF_ID = static_cast<I2>(w[0] & 0xFF);
                d.Platform_ID = static_cast<I2>(w[2]);
                d.reserved1 = static_cast<I2>(w[3]);
                break;
            case 'E':
                d.Platform_ID = static_cast<I2>(w[0] & 0x7FFF);
                d.reserved1 = static_cast<I2>(w[2]);
                d.reserved2 = static_cast<I2>(w[3]);
                break;
        }
        return;
    }
    switch (layout) {
        case 'A': if (page == 1) spread(2, 0, 3); break;
        case 'B':
            if (page == 1) spread(2, 0, 4);
            if (page == 2) spread(6, 0, 4);
            if (page == 3) spread(10, 0, 1);
            break;
        case 'C': case 'E':
            if (page == 1) {
                if (layout == 'C') d.reserved3 = static_cast<I2>(w[0]);
                else d.MANF_ID = static_cast<I2>(w[0]);
                spread(1, 1, 3);
            }
            if (page == 2) spread(4, 0, 4);
            if (page == 3) spread(8, 0, 3);
            break;
        case 'D':
            if (page == 1) spread(1, 0, 4);
            if (page == 2) spread(5, 0, 4);
            if (page == 3) {
                spread(9, 0, 2);
                d.reserved2 = 0;
            }
            break;
    }
}

I2 Engine::cross_platform_detect_read(I2 replyCode) {
    const ForeignPlatform* platform = foreignPlatform(replyCode);
    Generic_Detect_data& d = s.cur().detect;
    d = Generic_Detect_data{};
    if (platform == nullptr) return veskBadArgument;
    if (box.timingCheckPending()) {
        if (const I2 rc = box.checkTiming(); rc != veskOK) return rc;
    }
    I2 rc = veskOK;
    for (int page = 0; page < platform->pages; ++page) {
        std::fill(s.frame.begin(), s.frame.end(), 0);
        put_bit_field(s.frame.data(), 4, 4);
        put_bit_field(s.frame.data() + 4, static_cast<std::uint32_t>(page), 4);
        put_bit_field(s.frame.data() + 8, static_cast<std::uint32_t>(platform->chipCode), 8);
        std::uint8_t bits[kFrameBits] = {};
        // The extension programmer clocks its full frame length.
        const int nbits = box.type() == typeExtension ? kFrameBits : kForeignBits;
        rc = box.exchange(kCrossPlatformDetect, nbits, s.frame, bits);
        if (rc != veskOK) continue;
        const std::uint16_t words[4] = {
            static_cast<std::uint16_t>(bit_field_value(bits + 16, 16)),
            static_cast<std::uint16_t>(bit_field_value(bits + 32, 16)),
            static_cast<std::uint16_t>(bit_field_value(bits + 48, 16)),
            static_cast<std::uint16_t>(bit_field_value(bits + 64, 16))};
        decodeForeignPage(platform->layout, page, words, d);
    }
    return rc;
}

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
        const Generic_Detect_data saved = e.detect;
        const I2 rc = run_detect_command();
        if (rc != veskOK) {
            e.detect = saved;
            return rc;
        }
        e.Platform_ID = e.detect.Platform_ID;
        e.autofitCeiling = 0;
        out = e.detect;
        return veskOK;
    }
    if (foreignPlatform(reply) != nullptr) {
        const I2 rc = cross_platform_detect_read(reply);
        out = e.detect;
        return rc;
    }
    out = e.detect;
    return reply;
}

}  // namespace kestal6
