#include "drivers/common/Hipro.h"

#include <charconv>
#include <chrono>
#include <cstring>

#include "boxlibs/HIP32225.h"
#include "platform/Clock.h"

namespace vt::boxes {

namespace {
constexpr std::int16_t kUser = 99;
constexpr std::int16_t kBoxOk = 1;
constexpr std::int16_t kOldFirmware = 205;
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

std::int16_t HiproBox::hipro_login() {
    if (hipro_logged_in() == kBoxOk) return kBoxOk;
    wrapper_code_ = Login(kUser);
    if (wrapper_code_ != kBoxOk) return wrapper_code_;

    char user_id[8] = {};
    GetHiProUserID(user_id);
    user_id[7] = '\0';
    if (std::strcmp(user_id, kHiproConfigMarker) != 0) {
        // Voltages, output lines and command sequences stay in the box: set them up once per box.
        wrapper_code_ = SetHIInterfaceToDefault();
        wrapper_code_ = SetEnable50mAbat(1);
        wrapper_code_ = SetOutput4Specification(2, 2, 0);
        wrapper_code_ = SetOutput3Specification(7, 7, 4);
        wrapper_code_ = SetOutput6Specification(0, 2, 0);
        wrapper_code_ = SetOutputDataLines(7);
        wrapper_code_ = SetInputThresholdVoltage(106);
        wrapper_code_ = SetOutputVoltage(185);
        wrapper_code_ = SetProgrammingVoltage(120);
        wrapper_code_ = hipro_learn_sequences();
        wrapper_code_ = SetHiProUserID(kHiproConfigMarker);
    }
    if (wrapper_code_ != kBoxOk) return wrapper_code_;

    char ids[5][kHiproSystemIdText] = {};
    GetSystemID(ids[0], ids[1], ids[2], ids[3], ids[4]);
    ids[2][kHiproSystemIdText - 1] = '\0';
    // The version text always uses a point, whatever the host's locale says.
    const char* text = ids[2];
    while (*text == ' ') ++text;
    double version = 0.0;
    std::from_chars(text, text + std::strlen(text), version);
    if (version < 2.1) return kOldFirmware;
    return kBoxOk;
}

std::int16_t HiproBox::hipro_learn_sequences() {
    SetDSDComSpec(80, 500);

    LearnCommandSequence(10);
    SetOutput4Specification(6, 2, 4);
    SetOutputDataLines(4);
    StartDataOutputAndInput(0, 79, 1);
    SetOutput4Specification(6, 2, 4);
    SetOutputDataLines(0);
    EndCommandSequence();

    SetDSDComSpecRO(16, 16, 200);

    LearnCommandSequence(3);
    SetOutput4Specification(1, 1, 1);
    SetEnableIO(1);
    StartDataOutputAndInput(0, 1, 1);
    SetOutput4Specification(1, 1, 1);
    SetEnableIO(0);
    EndCommandSequence();

    LearnCommandSequence(50);
    SetEnableIO(1);
    SetOutput4Specification(6, 2, 0);
    SetOutputDataLines(0);
    StartDataInput(1);
    SetOutput4Specification(6, 2, 4);
    SetOutputDataLines(0);
    return EndCommandSequence();
}

std::int16_t HiproBox::hipro_select_instrument(std::int16_t ear) {
    wrapper_code_ = SetSelectedHI(ear);
    vt::sleeper().sleepFor(std::chrono::milliseconds(120));
    return wrapper_code_;
}

std::int16_t HiproBox::hipro_transfer(std::uint16_t nbits, const std::uint8_t* packed, std::uint8_t* answer) {
    SetEnableIO(1);

    THiproOutputBlock out{};
    out.repeat = 1;
    out.bitCount = nbits;
    out.data = packed;
    const auto failed = [&](std::int16_t code) {
        SetEnableIO(0);
        wrapper_code_ = code;
        return code;
    };
    std::int16_t code = SetOutputBitStream(&out);
    if (code != kBoxOk) return failed(code);
    if ((code = SetOutputVoltage(185)) != kBoxOk) return failed(code);
    if ((code = SetDSDComSpecExt(5, 0, 0, 0, 1, 1, 1, 1, static_cast<std::int16_t>(nbits), 100)) != kBoxOk) {
        return failed(code);
    }
    if ((code = SetTimingSpec(184)) != kBoxOk) return failed(code);
    if ((code = SetEnable50mAbat(1)) != kBoxOk) return failed(code);
    if ((code = ExecuteCommandSequence(3)) != kBoxOk) {
        return failed(profile_.hipro_sequence_failure_is_box_code ? code : veskNoInstrument);
    }

    SetOutput4Specification(7, 7, 4);
    THiproInputBlock in{};
    in.bitCount = nbits;
    in.data = answer;
    GetInputData(&in);
    SetOutputDataLines(5);
    SetEnableIO(0);
    if (!profile_.hipro_sequence_failure_is_box_code && in.bitCount == 0) {
        wrapper_code_ = veskNoInstrument;
        return veskNoInstrument;
    }
    wrapper_code_ = kBoxOk;
    return kBoxOk;
}

errorCode HiproBox::hipro_init() {
    if (hipro_logged_in() == kBoxOk) return veskOK;
    const std::int16_t code = hipro_login();
    if (code == kBoxOk) return veskOK;
    adapter_code_ = code;
    return veskNoProgrammer;
}

errorCode HiproBox::hipro_close() {
    hipro_logout();
    return veskOK;
}

errorCode HiproBox::hipro_set_side(std::int16_t ear) {
    ear_ = ear;
    const std::int16_t code = hipro_select_instrument(ear);
    return code == kBoxOk ? veskOK : code;
}

errorCode HiproBox::hipro_read_write(std::uint16_t nbits, const std::uint8_t* packed, std::uint8_t* answer) {
    adapter_code_ = hipro_transfer(nbits, packed, answer);
    return adapter_code_ == kBoxOk ? veskOK : adapter_code_;
}

std::int16_t HiproBox::hipro_is_connected_stealth() {
    std::uint8_t raw = 0;
    GetMeasuredIOVoltageValue(&raw);
    const double volts = (static_cast<int>(raw) - 128) * 3.0 / 128.0;
    return (volts > 0.5 && volts < 2.0) ? 1 : 0;
}

}  // namespace vt::boxes
