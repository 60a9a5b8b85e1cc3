/*
 * Drives the CF2 box through the DS_ library calls: cf2_init opens it and sets the port and
 * transfer speed, cf2_set_side picks the ear, and cf2_read_write exchanges one command. Parameter
 * blocks are read, changed in a few places and written back, so the other settings survive. The
 * open sets port word 0 to 0, so the ear has to be selected after it.
 */
#include "drivers/common/CF2.h"

#include <cstring>

#include "boxlibs/DSXXX.h"
#include "drivers/common/BitFrame.h"

namespace vt::boxes {

namespace {
constexpr std::int16_t cmdConnected = 8;
constexpr std::int16_t cmdMute = 15;
constexpr int kAnswerBits = 80;
}  // namespace

errorCode CF2Box::cf2_init() {
    last_code_ = DS_Init();
    if (last_code_ != 0) return veskProgrammerError;

    // A port block that was not read must not go back: its unread words would reach the box.
    std::int16_t port[kDsPortWords] = {};
    last_code_ = DS_GetParams(port);
    if (last_code_ != 0) return veskProgrammerError;
    port[0] = 0;
    port[1] = 1300;
    port[2] = 1300;
    port[3] = 1300;
    port[4] = 700;
    last_code_ = DS_SetParams(port);
    if (last_code_ != 0) return veskProgrammerError;

    DS_DSDSetParamDefaults();
    // This code is judged only at the end, after the speed has been set, because the two parameter
    // calls in between report nothing that is kept.
    last_code_ = DS_DSDInit();

    std::uint8_t dsd[kDsDsdBytes] = {};
    DS_DSDGetParams(dsd);
    const std::uint16_t speed = 10000;
    // The speed takes the first two bytes of the block; copying avoids writing a 16-bit value
    // through a byte pointer.
    std::memcpy(dsd, &speed, sizeof(speed));
    DS_DSDSetParams(dsd);

    return last_code_ != 0 ? veskProgrammerError : veskOK;
}

errorCode CF2Box::cf2_close() {
    DS_Close();
    return veskOK;
}

errorCode CF2Box::cf2_set_side(std::int16_t ear) {
    ear_ = ear;
    std::int16_t port[kDsPortWords] = {};
    last_code_ = DS_GetParams(port);
    if (last_code_ != 0) return veskNoProgrammer;
    port[0] = ear;
    port[1] = 1300;
    last_code_ = DS_SetParams(port);
    return last_code_ != 0 ? veskNoProgrammer : veskOK;
}

bool CF2Box::answer_kept(std::int16_t command) const {
    if (command == cmdConnected || command == cmdMute) return true;
    for (std::int16_t reading : profile_.cf2_reading_commands) {
        // Unused profile slots hold -1. Without the sign test they would match the command -1 that
        // a log exchange passes.
        if (reading >= 0 && reading == command) return true;
    }
    return false;
}

// Sends 16 bits and asks for 64 back, or none for connected and mute. On failure the library's own
// code is returned and `answer` is left alone; otherwise ten bytes are written to it, all zero for
// a command that answer_kept does not list.
errorCode CF2Box::cf2_read_write(std::int16_t command, const std::uint8_t* frame,
                                 std::uint8_t* answer) {
    std::uint8_t bits[kAnswerBits] = {};
    std::int16_t timing = 0;
    DS_DSDGetTiming(&timing);
    std::int16_t status = 0;
    const std::int16_t bits_read = (command == cmdConnected || command == cmdMute) ? 0 : 64;
    if (const std::int16_t code = DS_DSDRead(frame, 16, bits, bits_read, &status); code != 0)
        return code;
    if (answer_kept(command)) {
        pack_bits_msb_first(bits, answer, kAnswerBits);
    } else {
        std::memset(answer, 0, packed_size(kAnswerBits));
    }
    return veskOK;
}

}  // namespace vt::boxes
