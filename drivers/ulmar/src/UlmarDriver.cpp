/*
 * Carries out the library's calls on the current ear, testing arguments and, where an instrument
 * must be open, the ear's state before anything is sent. Setters change memory, and Load packs
 * that memory into the page, sends the rows and notes which went out. The ear's guard has a say
 * before a real Load or Lock and is told of reads, loads and new detects. Factory words remembered
 * from a read or detect are what Set_config puts back over the caller's.
 */
#include "UlmarDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "UlmarAutofit.h"
#include "UlmarCodec.h"
#include "UlmarModel.h"
#include "boxlibs/nl_threewire.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/FieldRange.h"
#include "platform/Clock.h"

namespace ulmar {

using namespace vt::boxes;

namespace {
// The record version the params and config calls accept; with another one they return before
// touching either side's record.
constexpr I2 kRecordVersion = 1;

bool is_program(I2 program) {
    return program >= 0 && program <= 4;
}

// The NOAHlink library takes a callback first cleared, then set.
template <class Setter>
I2 hand_callback(Setter setter, NlCallback callback) {
    // The result of clearing is dropped; the caller gets what the second call returns.
    setter(nullptr);
    return static_cast<I2>(setter(reinterpret_cast<TNlCallback>(callback)));
}

// Truncates towards zero, so 123.9 becomes 123 and -123.9 becomes -123, and holds anything too
// large at the limits of I2. NaN is caught first because clamp would let it through and casting it
// to an integer is undefined.
I2 saturate(double value) {
    const double t = std::trunc(value);
    if (!(t == t)) return 0;  // NaN
    return static_cast<I2>(std::clamp(t, static_cast<double>(std::numeric_limits<I2>::min()),
                                      static_cast<double>(std::numeric_limits<I2>::max())));
}
}  // namespace

Driver::Driver(const Platform& platform, const BoxProfile& profile) : s_(platform), box_(profile) {
    box_.m_interface_type = -1;  // no box chosen yet
}

// The data is reset before the box is opened, and one result decides for both ears. After a
// failure both count as not initialised, which makes Read, Load and Lock refuse. After a success
// an ear whose guard still counts its page as read goes straight to aidRead; an ear already in
// another state keeps it.
I2 Driver::Initialize() {
    reset_driver_data(s_);
    const I2 rc = box_.interface_init();
    for (EarState& e : s_.ears) {
        if (rc != veskOK)
            e.aid_state = aidNotInitialised;
        else if (e.aid_state == aidNotInitialised)
            e.aid_state = e.guard.read() ? aidRead : aidInitialised;
    }
    return rc;
}

I2 Driver::Close() {
    const I2 rc = box_.interface_close();
    // The ears lose their state even when the box reports an error on closing, so an Initialize
    // must come before the next Read or Load.
    for (EarState& e : s_.ears) e.aid_state = aidNotInitialised;
    return rc;
}

I2 Driver::Connected() {
    const I2 reply = engine().run_command(cmdConnected, -1, s_.cur().Platform_ID);
    if (reply == s_.pf.own_reply) return veskOK;
    // Another known instrument answers with a multiple of 100 between replyVesk1 and the
    // platform's highest reply. Anything else, such as a box error, is passed on unchanged.
    if (reply >= replyVesk1 && reply <= s_.pf.highest_reply && reply % 100 == 0)
        return veskWrongInstrument;
    return reply;
}

// Copies from the config, so the config must already hold the instrument's words: read_aid_data or
// copy_detect_to_config has to run first. Set_config calls it too, once the new record is in
// place.
void Driver::remember_factory_words() {
    EarState& e = s_.cur();
    const ConfigIndex& c = s_.pf.c;
    e.factory.known = true;
    e.factory.MANF_ID = e.config.w[c.MANF_ID];
    e.factory.reserved = {e.config.w[c.reserved1], e.config.w[c.reserved2],
                          e.config.w[c.reserved3]};
    std::copy(std::begin(e.config.manf), std::end(e.config.manf), e.factory.manf.begin());
}

// readManf fetches the detect page alone and leaves aid_state as it is; any other page number
// reads the whole page. The state, the guard and the factory words move on only when the engine
// reports veskOK, so a checksum error does not count as a read.
I2 Driver::Read(I2 page) {
    EarState& e = s_.cur();
    if (e.aid_state < 0) return veskNotInitialized;
    I2 rc = veskOK;
    if (simulated()) {
        // Nothing is read under simulation: no page, no checksum to compare.
        if (page != readManf) e.aid_state = aidRead;
    } else if (page == readManf) {
        rc = engine().run_detect_command(e.Platform_ID);
        if (rc == veskOK) remember_factory_words();
    } else {
        rc = engine().read_aid_data();
        if (rc == veskOK) {
            e.aid_state = aidRead;
            e.guard.read_whole();
            remember_factory_words();
        }
    }
    // A simulated read pauses as well, since rc stays veskOK; a failed one returns at once.
    if (rc == veskOK) vt::sleeper().sleepFor(std::chrono::milliseconds(100));
    return rc;
}

I2 Driver::Load(I2 page) {
    EarState& e = s_.cur();
    if (e.aid_state < 0) return veskNotInitialized;
    if (!is_program(page) && page != loadAll && page != loadUpdates) return veskBadArgument;
    // Under simulation no instrument can be overwritten, so the guard is not asked and run_command
    // returns veskOK without sending.
    if (!simulated()) {
        if (const I2 rc = e.guard.may_load(); rc != veskOK) return rc;
    }
    // Packing has to come first: page_load_rows compares the fresh words with the snapshot for
    // loadUpdates, and run_command sends page_words as they stand.
    pack_aid_data(s_);
    std::vector<int> rows;
    page_load_rows(s_, page, rows);
    // The engine works out its rows through page_load_rows too. Page words and snapshot do not
    // change in between, so `rows` is the list it goes through.
    const I2 rc = engine().run_command(cmdLOAD, page, e.Platform_ID);
    // The guard is told of failures as well, because the exchange may have broken off after some
    // of the rows had already gone out.
    e.guard.loaded(rows, rc);
    // Only the rows that went out count as written: the others still differ for loadUpdates.
    if (rc == veskOK) store_page_snapshot(e, rows);
    return rc;
}

I2 Driver::Lock() {
    EarState& e = s_.cur();
    if (e.aid_state < 0) return veskNotInitialized;
    if (!simulated()) {
        if (const I2 rc = e.guard.may_lock(); rc != veskOK) return rc;
    }
    pack_aid_data(s_);
    return engine().run_command(cmdLOCK, -1, e.Platform_ID);
}

I2 Driver::Audio_on(I2 program) {
    EarState& e = s_.cur();
    if (e.aid_state < 0) return veskNotInitialized;
    if (!is_program(program)) return veskBadArgument;
    // Must be set before the command runs, because the frame takes the program from the ear and
    // not from an argument. It stays set when the exchange fails.
    e.active_program = program;
    return engine().run_command(cmdAUDIO_ON, -1, e.Platform_ID);
}

I2 Driver::Mute() {
    return engine().run_command(cmdMute, -1, s_.cur().Platform_ID);
}

// Tries a detect as one of the driver's own platforms. `out` is filled only on success; otherwise
// the caller's record is left alone and the code tells why.
I2 Driver::own_detect(I2 platform_id, Ulmar_Detect_data& out) {
    EarState& e = s_.cur();
    Engine eng = engine();
    const I2 r = eng.run_detect_command(platform_id);
    if (r == veskOK) {
        // The answer's own platform number replaces the one held, as it chooses the chip field of
        // the frames sent later.
        e.Platform_ID = e.detect.Platform_ID;
        eng.copy_detect_to_config();
        remember_factory_words();
        out = e.detect;
        return veskOK;
    }
    // An instrument stuck in its boot answers no detect, so the status is asked for to tell
    // veskBootError from an empty connector.
    if (r == veskNoInstrument) return eng.read_boot_status(platform_id);
    return r;
}

I2 Driver::Detect(Ulmar_Detect_data& out) {
    EarState& e = s_.cur();
    // Whatever answers now may be another instrument: nothing held is known to be its own.
    e.guard.forget();
    Engine eng = engine();
    // The reply to the connect request chooses the detect page to ask for. The numbers passed
    // below are platform ids: 1, 5, 6, 7 and 10 go through the foreign reader, 9, 16 and 18 are
    // the driver's own.
    const I2 reply = eng.run_command(cmdConnected, -1, e.Platform_ID);
    I2 result = reply;
    switch (reply) {
        case veskOK:
            return veskOK;  // simulation: the caller's record stays as it is
        case replyVesk1:
            result = eng.read_foreign_detect(1);
            break;
        case replyVesk2:
            result = eng.read_foreign_detect(5);
            break;
        case replyVesk3:
            result = eng.read_foreign_detect(6);
            break;
        case replyTovrek:
            result = eng.read_foreign_detect(7);
            break;
        case replySorvel:
            result = eng.read_foreign_detect(10);
            break;
        case replyBrannic:
            // With this trait the record goes out through the common exit whatever the result, and
            // Platform_ID and the remembered factory words are not updated. Without it own_detect
            // does both, on success.
            if (s_.pf.brannic_reply_copies_out) {
                result = eng.run_detect_command(9);
                break;
            }
            return own_detect(9, out);
        case replyBrannicNR:
            return own_detect(16, out);
        case replyUlmar:
            return own_detect(18, out);
        default:
            break;
    }
    // An unknown reply also ends here: its code is returned with the record as it was last filled.
    out = e.detect;
    return result;
}

I2 Driver::Get_params(I2 version, RawParams& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    out = s_.cur().params;
    return veskOK;
}

// The whole record is tested before any of it is stored, so a refused call leaves the ear's params
// as they were.
I2 Driver::Set_params(I2 version, const RawParams& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    // Program 4 goes out on the page as well.
    for (int p = 0; p < 5; ++p)
        for (int f = 0; f < kParamFields; ++f)
            if (!carries(in.f[f][p], s_.pf.param_max[static_cast<std::size_t>(f)]))
                return veskBadArgument;
    s_.cur().params = in;
    return veskOK;
}

I2 Driver::Get_config(I2 version, RawConfig& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    out = s_.cur().config;
    return veskOK;
}

I2 Driver::Set_config(I2 version, const RawConfig& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    for (int w = 0; w < s_.pf.checked_config_words; ++w)
        if (!carries(in.w[w], s_.pf.config_max[static_cast<std::size_t>(w)]))
            return veskBadArgument;
    for (I4 m : in.manf)
        if (!carries(m, 65535)) return veskBadArgument;

    EarState& e = s_.cur();
    const ConfigIndex& c = s_.pf.c;
    // The factory words put back are the instrument's own, when known, never reset values.
    const auto factory_value = [&](int word) -> I2 {
        // Words other than the three reserved ones fall through to the present config, as do those
        // three while no factory words are known.
        if (e.factory.known) {
            if (word == c.reserved1) return e.factory.reserved[0];
            if (word == c.reserved2) return e.factory.reserved[1];
            if (word == c.reserved3) return e.factory.reserved[2];
        }
        return e.config.w[word];
    };
    std::array<I2, 4> always{}, guarded{};
    // Collected before the config is overwritten, because factory_value may read the old words
    // from it.
    for (std::size_t i = 0; i < 4; ++i) {
        if (s_.pf.always_kept[i] != kNone) always[i] = factory_value(s_.pf.always_kept[i]);
        if (s_.pf.guarded[i] != kNone) guarded[i] = factory_value(s_.pf.guarded[i]);
    }
    // The caller's `test` word lifts the protection of the guarded words for this one call; the
    // always_kept words are put back even then.
    const bool guard = in.w[c.test] == kFactoryGuard;
    e.config = in;
    for (std::size_t i = 0; i < 4; ++i) {
        if (s_.pf.always_kept[i] != kNone) e.config.w[s_.pf.always_kept[i]] = always[i];
        if (!guard && s_.pf.guarded[i] != kNone) e.config.w[s_.pf.guarded[i]] = guarded[i];
    }
    // The guard value is not kept, so a record fetched with Get_config and handed back does not
    // overwrite the factory words a second time.
    e.config.w[c.test] = 0;
    // The caller's product words and, with the guard, the factory words become the ones a
    // later reset keeps.
    if (e.factory.known || guard) remember_factory_words();
    return veskOK;
}

I2 Driver::Set_RL_channel(I2 channel) {
    if (channel != channelLeft && channel != channelRight) return veskBadArgument;
    // The ear changes even if the box then answers with an error, so later calls work on the ear
    // the caller asked for.
    s_.current_ear = channel;
    // The box still on the other ear holds every frame back; the caller must hear of it.
    return box_.Set_RL_channel(channel);
}

I2 Driver::Get_RL_channel(I2& channel) {
    channel = s_.current_ear;
    return veskOK;
}

I2 Driver::Set_interface_type(I2 type) {
    // Close is handed over so that, when the box layer runs it, the ears lose their state along
    // with the old box.
    return box_.Set_interface_type(type, [this] { Close(); });
}

I2 Driver::Get_interface_type(I2& type) {
    type = static_cast<I2>(box_.m_interface_type);
    return veskOK;
}

I2 Driver::Get_last_interface_error() {
    return box_.interface_last_error();
}

I2 Driver::Get_active_program(I2& program) {
    program = s_.cur().active_program;
    return veskOK;
}

I2 Driver::Set_active_program(I2 program) {
    if (!is_program(program)) return veskBadArgument;
    s_.cur().active_program = program;
    // An instrument not opened yet has nothing to sound; any other refusal fails the switch.
    // Asked of the ear, not read from the code: a box library may answer a failed exchange
    // with the same number.
    if (s_.cur().aid_state < 0) return veskOK;
    return Audio_on(program);
}

// Notes the program without sending anything; Set_active_program also switches an open instrument
// to it.
I2 Driver::SetProgram(I2 program) {
    if (!is_program(program)) return veskBadArgument;
    s_.cur().active_program = program;
    return veskOK;
}

// The model writes straight into s_.response, so the old curve is copied first and put back if any
// point is not finite.
bool Driver::respond(I2 input_level) {
    const Curve before = s_.response;
    compute_frequency_response(s_, input_level);
    if (all_finite(s_.response)) return true;
    s_.response = before;
    return false;
}

// `out` needs room for the whole response curve and is not written when the model fails.
I2 Driver::Get_FR_array(I2 input_level, float* out) {
    if (!respond(input_level)) return veskBadArgument;
    std::copy(s_.response.begin(), s_.response.end(), out);
    return veskOK;
}

// Hands the curve out in tenths, truncated: 12.34 becomes 123.
I2 Driver::Get_IntFR_array(I2 input_level, I2* out) {
    if (!respond(input_level)) return veskBadArgument;
    for (std::size_t k = 0; k < s_.response.size(); ++k)
        out[k] = saturate(static_cast<double>(s_.response[k]) * 10.0);
    return veskOK;
}

// Reads kResponsePoints values, so the caller's array must hold at least that many.
I2 Driver::Set_mic_response(const float* in) {
    std::copy(in, in + kResponsePoints, s_.cur().mic.begin());
    return veskOK;
}

I2 Driver::Set_mic_response_Int(const I2* in) {
    // The integers are tenths, the scale Get_IntFR_array hands out: 125 becomes 12.5.
    for (std::size_t k = 0; k < kResponsePoints; ++k)
        s_.cur().mic[k] = static_cast<float>(in[k]) / 10.0f;
    return veskOK;
}

I2 Driver::Set_rec_response(const float* in) {
    std::copy(in, in + kResponsePoints, s_.cur().rec.begin());
    return veskOK;
}

I2 Driver::Set_rec_response_Int(const I2* in) {
    for (std::size_t k = 0; k < kResponsePoints; ++k)
        s_.cur().rec[k] = static_cast<float>(in[k]) / 10.0f;
    return veskOK;
}

// Changes programs 0..3 in memory and leaves program 4 alone; a Load must follow for the
// instrument to get the values.
I2 Driver::SetToTest() {
    const ParamIndex& p = s_.pf.p;
    for (int prog = 0; prog < 4; ++prog) {
        auto set = [&](int field, I2 value) {
            // A platform without the field has kNone as its index, which must not be used to
            // address the array.
            if (field != kNone) s_.cur().params.f[field][prog] = value;
        };
        set(p.input_mux, 1);
        set(p.preamp_gain0, 4);
        set(p.preamp_gain1, 4);
        set(p.CRL, 0);
        set(p.CRH, 0);
        set(p.threshold, 1);
        set(p.Mic_Expansion, 0);
        set(p.Noise_Reduction, 0);
        set(p.Low_Cut, 0);
        set(p.High_Cut, 0);
        set(p.FB_Notch, 0);
        set(p.FBC_Enable, 0);
        // The twelve band gains have consecutive field indexes, starting at BEQ1_gain.
        for (int b = 0; b < 12; ++b) set(p.BEQ1_gain + b, 15);
        set(p.matrix_gain, 12);
        set(p.MPO_level, 0);
        set(p.Cal_Input, 0);
        set(p.Mic_Cal, 0);
    }
    return veskOK;
}

I2 Driver::AutoFit(const Ulmar_Target& target) {
    if (!all_finite(target.sng50) || !all_finite(target.sng80)) return veskBadArgument;
    EarState& e = s_.cur();
    // The fit works in place on the ear and the response, so both are saved whole; a failed fit
    // then leaves neither the new target nor half-changed params behind.
    const EarState before = e;
    const Curve response = s_.response;
    e.target = target;
    if (autofit_from_target(s_)) return veskOK;
    e = before;
    s_.response = response;
    return veskBadArgument;
}

I2 Driver::Set_platform_id(I2 id) {
    if (!s_.pf.accepts_platform_id(id)) return veskBadArgument;
    s_.cur().Platform_ID = id;
    return veskOK;
}

I2 Driver::ResetBootStatus() {
    return engine().run_command(cmdResetStatus, -1, s_.cur().Platform_ID);
}

I2 Driver::TestTone(I2 beeps) {
    if (!beeps_carried(beeps)) return veskBadArgument;
    // The count travels in the item argument, which for this command is not a row number.
    return engine().run_command(cmdTestTone, beeps, s_.cur().Platform_ID);
}

I2 Driver::GetEEPROMData() {
    return engine().run_command(cmdGetEEPROMData, -1, s_.cur().Platform_ID);
}

I2 Driver::Set_VC_Mode(I2 mode) {
    if (mode != 0 && mode != 1) return veskBadArgument;
    s_.cur().vc_mode = mode;
    return veskOK;
}

I2 Driver::SetSystemErrorCallback(NlCallback callback) {
    return hand_callback(_nl_setSystemErrorCallback, callback);
}
I2 Driver::SetBatteryStatusCallback(NlCallback callback) {
    return hand_callback(_nl_setBatteryStatusCallback, callback);
}
I2 Driver::SetPowerOffCallback(NlCallback callback) {
    return hand_callback(_nl_setPowerOffCallback, callback);
}
I2 Driver::SetChannelErrorCallback(NlCallback callback) {
    return hand_callback(_nl_setChannelErrorCallback, callback);
}

}  // namespace ulmar
