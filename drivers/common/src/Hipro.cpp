/*
 * Drives the programmer box through its library: login, set-up, ear selection and the transfer of
 * a bit frame. hipro_init, hipro_set_side and hipro_read_write return driver codes, with veskOK
 * for success, while the login, selection and transfer functions beneath them use the box's
 * convention, with 1 for success. wrapper_code_ keeps the latest result of that lower layer, and
 * adapter_code_ the raw code behind a failed init or the last transfer. A transfer runs command
 * sequence 3, which set-up must have taught the box before.
 */
#include "drivers/common/Hipro.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <initializer_list>

#include "boxlibs/HIP32225.h"
#include "platform/Clock.h"

namespace vt::boxes {

namespace {
constexpr std::int16_t kUser = 99;
constexpr std::int16_t kBoxOk = 1;

// The library answers 1 for success; every other code is a failure, 0 included, and 0 must not
// reach the driver, for which it means success.
errorCode failureOf(std::int16_t code) {
    if (code == kBoxOk) return veskOK;
    return code == veskOK ? veskProgrammerError : code;
}
}  // namespace

std::int16_t HiproBox::hipro_logged_in() {
    wrapper_code_ = LoggedIn(kUser);
    return wrapper_code_;
}

std::int16_t HiproBox::hipro_logout() {
    Logout();
    wrapper_code_ = kBoxOk;
    return wrapper_code_;
}

// With trust_open, a session that is already logged in is taken as it stands. Without it, the
// existing login is kept but the set-up check runs again.
std::int16_t HiproBox::hipro_login(bool trust_open) {
    if (hipro_logged_in() == kBoxOk) {
        if (trust_open) return kBoxOk;
    } else {
        wrapper_code_ = Login(kUser);
        if (wrapper_code_ != kBoxOk) return wrapper_code_;
    }
    const std::int16_t code = set_up_and_check();
    // A box left logged in after a failure would open without set-up next time.
    if (code != kBoxOk) Logout();
    wrapper_code_ = code;
    return code;
}

namespace {
using Step = std::int16_t (*)();

// Runs the steps in order up to the first that fails: its code, else 1.
std::int16_t runSteps(std::initializer_list<Step> steps) {
    // Steps are plain function pointers, so the lambdas passed in cannot capture anything.
    for (Step step : steps) {
        if (const std::int16_t code = step(); code != kBoxOk) return code;
    }
    return kBoxOk;
}
}  // namespace

// Uses the box's user id as a marker that set-up was done. A box carrying kHiproConfigMarker skips
// straight to the firmware check; any other id leads to the full set-up first.
std::int16_t HiproBox::set_up_and_check() {
    char user_id[8] = {};
    GetHiProUserID(user_id);
    // Forces an end to the text so that strcmp stays inside the eight bytes.
    user_id[7] = '\0';
    if (std::strcmp(user_id, kHiproConfigMarker) != 0) {
        // Voltages, output lines and command sequences stay in the box: set them up once per box,
        // and mark the box only once all of it took.
        std::int16_t code = runSteps({
            [] { return SetHIInterfaceToDefault(); },
            [] { return SetEnable50mAbat(1); },
            [] { return SetOutput4Specification(2, 2, 0); },
            [] { return SetOutput3Specification(7, 7, 4); },
            [] { return SetOutput6Specification(0, 2, 0); },
            [] { return SetOutputDataLines(7); },
            [] { return SetInputThresholdVoltage(106); },
            [] { return SetOutputVoltage(185); },
            [] { return SetProgrammingVoltage(120); },
        });
        // The marker comes last. After a failure in any earlier step the box stays unmarked, and
        // the next login repeats the whole set-up.
        if (code == kBoxOk) code = hipro_learn_sequences();
        if (code == kBoxOk) code = SetHiProUserID(kHiproConfigMarker);
        if (code != kBoxOk) return code;
    }

    char ids[5][kHiproSystemIdText] = {};
    if (const std::int16_t code = GetSystemID(ids[0], ids[1], ids[2], ids[3], ids[4]);
        code != kBoxOk)
        return code;
    ids[2][kHiproSystemIdText - 1] = '\0';
    // The version text always uses a point, whatever the host's locale says.
    const char* text = ids[2];
    while (*text == ' ') ++text;
    // Stays 0.0 when the text holds no number, so an unreadable version counts as old firmware.
    // "2.05" is refused, while "2.1" parses to the same double as the literal and passes.
    double version = 0.0;
    std::from_chars(text, text + std::strlen(text), version);
    if (version < 2.1) return kHiproOldFirmware;
    return kBoxOk;
}

// The calls between LearnCommandSequence(n) and EndCommandSequence make up sequence n, so their
// order matters. Number 3 must match the one hipro_transfer executes. Changed steps reach an
// already marked box only if kHiproConfigMarker changes too.
std::int16_t HiproBox::hipro_learn_sequences() {
    return runSteps({
        [] { return SetDSDComSpec(80, 500); },

        [] { return LearnCommandSequence(10); },
        [] { return SetOutput4Specification(6, 2, 4); },
        [] { return SetOutputDataLines(4); },
        [] { return StartDataOutputAndInput(0, 79, 1); },
        [] { return SetOutput4Specification(6, 2, 4); },
        [] { return SetOutputDataLines(0); },
        [] { return EndCommandSequence(); },

        [] { return SetDSDComSpecRO(16, 16, 200); },

        [] { return LearnCommandSequence(3); },
        [] { return SetOutput4Specification(1, 1, 1); },
        [] { return SetEnableIO(1); },
        [] { return StartDataOutputAndInput(0, 1, 1); },
        [] { return SetOutput4Specification(1, 1, 1); },
        [] { return SetEnableIO(0); },
        [] { return EndCommandSequence(); },

        [] { return LearnCommandSequence(50); },
        [] { return SetEnableIO(1); },
        [] { return SetOutput4Specification(6, 2, 0); },
        [] { return SetOutputDataLines(0); },
        [] { return StartDataInput(1); },
        [] { return SetOutput4Specification(6, 2, 4); },
        [] { return SetOutputDataLines(0); },
        [] { return EndCommandSequence(); },
    });
}

std::int16_t HiproBox::hipro_select_instrument(std::int16_t ear) {
    wrapper_code_ = SetSelectedHI(ear);
    // The pause follows the selection whatever its result, so each change of ear costs 120 ms.
    vt::sleeper().sleepFor(std::chrono::milliseconds(120));
    return wrapper_code_;
}

// Loads the frame, sets voltage and timing, runs sequence 3 and fetches the answer. Both buffers
// belong to the caller and must hold nbits packed bits. The result is 1 or a failure code, which
// is also left in wrapper_code_.
std::int16_t HiproBox::hipro_transfer(std::uint16_t nbits, const std::uint8_t* packed,
                                      std::uint8_t* answer) {
    SetEnableIO(1);

    THiproOutputBlock out{};
    out.repeat = 1;
    out.bitCount = nbits;
    out.data = packed;
    // Every early exit after SetEnableIO(1) goes through here, so the lines are switched off again
    // and the code is recorded.
    const auto failed = [&](std::int16_t code) {
        SetEnableIO(0);
        wrapper_code_ = code;
        return code;
    };
    std::int16_t code = SetOutputBitStream(&out);
    if (code != kBoxOk) return failed(code);
    if ((code = SetOutputVoltage(185)) != kBoxOk) return failed(code);
    if ((code = SetDSDComSpecExt(5, 0, 0, 0, 1, 1, 1, 1, static_cast<std::int16_t>(nbits), 100)) !=
        kBoxOk) {
        return failed(code);
    }
    if ((code = SetTimingSpec(184)) != kBoxOk) return failed(code);
    if ((code = SetEnable50mAbat(1)) != kBoxOk) return failed(code);
    if ((code = ExecuteCommandSequence(3)) != kBoxOk) {
        // The profile decides how a failed sequence is reported: as the box's own code, or as an
        // instrument that did not answer.
        return failed(profile_.hipro_sequence_failure_is_box_code ? code : veskNoInstrument);
    }

    SetOutput4Specification(7, 7, 4);
    THiproInputBlock in{};
    // bitCount goes in as the number of bits wanted and is read again after GetInputData, where 0
    // can mean that no instrument answered.
    in.bitCount = nbits;
    in.data = answer;
    // An answer the box did not hand over is no answer, whatever the buffer holds.
    if ((code = GetInputData(&in)) != kBoxOk) return failed(code);
    SetOutputDataLines(5);
    SetEnableIO(0);
    if (!profile_.hipro_sequence_failure_is_box_code && in.bitCount == 0) {
        wrapper_code_ = veskNoInstrument;
        return veskNoInstrument;
    }
    wrapper_code_ = kBoxOk;
    return kBoxOk;
}

errorCode HiproBox::hipro_init(bool trust_open) {
    if (hipro_logged_in() == kBoxOk && trust_open) return veskOK;
    const std::int16_t code = hipro_login(trust_open);
    if (code == kBoxOk) return veskOK;
    // The caller sees only veskNoProgrammer; the cause, such as kHiproOldFirmware, is kept here.
    adapter_code_ = code;
    return veskNoProgrammer;
}

errorCode HiproBox::hipro_close() {
    hipro_logout();
    return veskOK;
}

// ear_ is stored even if the selection fails. A box code of 1 becomes veskOK and 0 becomes
// veskProgrammerError.
errorCode HiproBox::hipro_set_side(std::int16_t ear) {
    ear_ = ear;
    return failureOf(hipro_select_instrument(ear));
}

errorCode HiproBox::hipro_read_write(std::uint16_t nbits, const std::uint8_t* packed,
                                     std::uint8_t* answer) {
    adapter_code_ = hipro_transfer(nbits, packed, answer);
    return failureOf(adapter_code_);
}

std::int16_t HiproBox::hipro_is_connected_stealth() {
    std::uint8_t raw = 0;
    GetMeasuredIOVoltageValue(&raw);
    // Raw 128 is 0 V and one step is 3/128 V. Raw 150 gives 22 * 3 / 128 = 0.516 V and counts as
    // connected, 149 gives 0.492 V and does not; the upper end is 213, at 1.992 V. An untouched
    // raw of 0 gives -3 V, so not connected.
    const double volts = (static_cast<int>(raw) - 128) * 3.0 / 128.0;
    return (volts > 0.5 && volts < 2.0) ? 1 : 0;
}

}  // namespace vt::boxes
