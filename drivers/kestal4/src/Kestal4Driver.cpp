/*
 * Carries out the driver's calls on the state of one ear, the one the box layer has as its current
 * channel. Calls that need the instrument go through a short-lived Engine, which shares the
 * driver's state and box; the others change or return only what is held in memory.
 * InitializeDriver has to succeed before Read, Load or Lock will work on an ear, and a load of
 * manufacturer data also needs a read before it. Setters alter the held records, Load sends them
 * and Lock follows with the burn. The page and MDA guards follow what was read and loaded, and can
 * refuse a load or a lock.
 */
#include "Kestal4Driver.h"

#include <chrono>
#include <cstring>

#include "Kestal4Checks.h"
#include "Kestal4Codec.h"
#include "Kestal4Fields.h"
#include "Kestal4Model.h"
#include "drivers/common/ConnectedReplies.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/FieldRange.h"
#include "platform/Clock.h"

namespace kestal4 {

using namespace vt::boxes;

namespace {
constexpr I2 kRecordVersion = 1;
constexpr I2 kWrongVCMode = 48;
constexpr I2 kWrongPasscode = 49;
constexpr I2 kConfigOutOfRange = 91;
constexpr I2 kOwnReply = 1200;

// Every config field but `test`.
void copy_config_fields(const Kestal4_Config& from, Kestal4_Config& to) {
    // The whole record is assigned, so a field added to it later is copied too; only `test` has to
    // be put back by hand.
    const I2 test = to.test;
    to = from;
    to.test = test;
}
}  // namespace

// The layer is declared before the instance because the driver keeps a reference to it: statics
// are destroyed in reverse order, so the box layer outlives the driver.
Kestal4Driver& driver() {
    static BoxLayer layer{kestal4_profile};
    static Kestal4Driver instance(layer);
    return instance;
}

Kestal4Driver::Kestal4Driver(BoxLayer& box) : box_(box) {
    box_.m_interface_type = -1;
    s_.ear = box_.RL_channel();
}

// Takes the channel from the box layer afresh on each call. The engine finds its ear through
// s_.cur(), which does not ask the box, so methods that run a command call this first even when
// they drop the result.
EarState& Kestal4Driver::cur() {
    s_.ear = box_.RL_channel();
    return s_.cur();
}

// A failing code comes back at once, without the wait. Read passes veskOK here just to get the
// pause after its page.
I2 Kestal4Driver::settled(I2 rc) {
    if (rc == veskOK) vt::sleeper().sleepFor(std::chrono::milliseconds(100));
    return rc;
}

void Kestal4Driver::markEars(I2 state) {
    for (EarState& e : s_.ears) e.ear_state = e.mda_state = state;
}

void Kestal4Driver::markOpened(I2 rc) {
    for (EarState& e : s_.ears) {
        if (rc != veskOK) e.ear_state = e.mda_state = stateNotInitialised;
        // An ear that Close marked as not initialised goes back to stateRead if its guard still
        // reports a read, otherwise to stateInitialised. Page and manufacturer data are decided
        // separately.
        if (e.ear_state == stateNotInitialised)
            e.ear_state = e.page_guard.read() ? stateRead : stateInitialised;
        if (e.mda_state == stateNotInitialised)
            e.mda_state = e.mda_guard.read() ? stateRead : stateInitialised;
    }
}

I2 Kestal4Driver::Set_extension(const char* path) {
    return box_.extension.Set_extension(path);
}

// Close goes along as a callback, so when the box layer runs it both ears lose their initialised
// state together with the box.
I2 Kestal4Driver::Set_interface_type(I2 type) {
    return box_.Set_interface_type(type, [this] { Close(); });
}

I2 Kestal4Driver::Get_interface_type(I2& type) {
    type = static_cast<I2>(box_.m_interface_type);
    return veskOK;
}

// The fitting defaults are set before the box is opened, so they are in place even when opening
// fails; the failure then marks both ears not initialised.
I2 Kestal4Driver::InitializeDriver() {
    s_.errors.clear_param_errors();
    init_fitting_defaults(s_);
    const I2 rc = box_.interface_init();
    if (rc == veskOK)
        markOpened(rc);
    else
        markEars(stateNotInitialised);
    return rc;
}

// The ears are marked not initialised even if the box reports an error on closing; that error is
// still returned.
I2 Kestal4Driver::Close() {
    const I2 rc = box_.interface_close();
    markEars(stateNotInitialised);
    return rc;
}

I2 Kestal4Driver::Get_last_interface_error() {
    return box_.interface_last_error();
}

I2 Kestal4Driver::Set_RL_channel(I2 channel) {
    const I2 rc = box_.Set_RL_channel(channel);
    // Taken back from the box rather than from the argument, so a refused channel leaves the state
    // on the one the box really has.
    s_.ear = box_.RL_channel();
    return rc;
}

I2 Kestal4Driver::Get_RL_channel(I2& channel) {
    channel = box_.RL_channel();
    return veskOK;
}

I2 Kestal4Driver::haveAnyParamErrors() {
    return static_cast<I2>(s_.errors.haveAnyParamErrors());
}

I2 Kestal4Driver::GetNextParamError(char* paramName, char* errorDescription) {
    return static_cast<I2>(s_.errors.GetNextParamError(paramName, errorDescription));
}

// The engine answers with a reply code in hundreds. 1200 is this driver's own instrument and
// becomes veskOK; 300, say, is another platform and becomes veskWrongInstrument. Anything else,
// such as a box error or the simulation's veskOK, passes through unchanged.
I2 Kestal4Driver::Connected() {
    cur();
    const I2 rc = engine().run_command(cmdConnected);
    if (rc == kOwnReply) return veskOK;
    if (rc >= 100 && rc < kOwnReply && rc % 100 == 0) return veskWrongInstrument;
    return rc;
}

// Asks first who is there, then reads the detect page in the way that platform needs. The engine
// fills the ear's own detect record, and `out` is written only after the whole exchange succeeded,
// so a failure leaves the caller's record as it was.
I2 Kestal4Driver::Detect(Generic_Detect_data& out) {
    EarState& e = cur();
    // Whatever answers now may be another instrument: nothing held is known to be its own.
    e.page_guard.forget();
    e.mda_guard.forget();
    I2 r = engine().run_command(cmdConnected);
    if (r == veskOK) return veskOK;  // simulation: the caller's record is not written
    if (r >= 100 && r < kOwnReply && r % 100 == 0) {
        r = engine().read_foreign_detect(platform_of_reply(r));
    } else if (r == kOwnReply) {
        r = simulation() ? veskOK : engine().run_mda_command(cmdDETECT);
        if (r == veskOK) {
            // Only an own instrument sets the platform and drops the autofit ceiling back to 0; a
            // foreign one leaves both as they were.
            e.ear_platform_id = e.detect.Platform_ID;
            e.matrix_gain_ceiling = 0;
        }
    }
    if (r != veskOK) return r;
    out = e.detect;
    return veskOK;
}

// Reads the page, the manufacturer data or both. A communication or checksum error ends the call,
// while values out of range are reported only at the end, after the records have been taken over.
I2 Kestal4Driver::Read(I2 section) {
    EarState& e = cur();
    if (e.ear_state < 0) return veskNotInitialized;
    if (section != passAll && section != passParamsAndConfig && section != passMDA)
        return veskBadArgument;
    if (simulation()) {
        // Nothing to ask: the driver's own blocks stand for the instrument's, manufacturer data
        // too, so a later write of them is not refused as unread.
        if (section != passParamsAndConfig && e.mda_state >= 0) e.mda_state = stateRead;
        return veskOK;
    }
    // r holds the result of talking to the instrument, rp and rc those of checking parameters and
    // config. Only r stops the read of the manufacturer data.
    I2 r = veskOK, rp = veskOK, rc = veskOK;
    if (section != passMDA) {
        r = engine().read_aid_data();
        if (r == veskOK) {
            // The records are copied before set_to_test works on the ear, so the checks run on
            // these copies, with the ear's records as their second argument. The copies are then
            // written back.
            Kestal4_Config config = e.config;
            Kestal4_Params params = e.params;
            set_to_test(e);
            s_.errors.clear_param_errors();
            rc = check_config(s_, config, e.config, false, false);
            rp = check_params(s_, params, e.params, false);
            const I2 activeBefore = e.active_program;
            copy_config_fields(config, e.config);
            e.params = params;
            e.ear_state = stateRead;
            e.page_guard.read_whole();
            // A program number past the five programs is not taken.
            if (config.Active_PGM >= 0 && config.Active_PGM < kPrograms) {
                e.active_program = config.Active_PGM;
            } else {
                // Program 5, for instance, is logged as "set too high": the previous number stays
                // in both places, and rc becomes 91 whatever check_config returned. The rest of
                // the page is still kept.
                s_.errors.push_param_error("Active_PGM",
                                           config.Active_PGM < 0 ? "set too low" : "set too high");
                e.active_program = activeBefore;
                e.config.Active_PGM = activeBefore;
                rc = kConfigOutOfRange;
            }
            settled(veskOK);
        }
    }
    if (r == veskOK && section != passParamsAndConfig) r = read_mda();
    if (r != veskOK) return r;
    // When both checks complain, the parameter code wins; the config code is returned only if the
    // parameters passed.
    return rp != veskOK ? rp : rc;
}

// State and guard change only after the engine has matched the checksum, so a failed read does not
// count as one.
I2 Kestal4Driver::read_mda() {
    EarState& e = cur();
    if (e.mda_state < 0) return veskNotInitialized;
    const I2 rc = engine().run_mda_command(cmdReadMDA);
    if (rc != veskOK) return rc;
    e.mda_state = stateRead;
    e.mda_guard.read_whole();
    return settled(veskOK);
}

// A section of zero or below sends the page; passAll and passMDA send the manufacturer data. With
// passAll the page goes first, and its failure keeps the manufacturer data from being sent.
I2 Kestal4Driver::Load(I2 section) {
    EarState& e = cur();
    const bool page = section <= 0;
    const bool mda = section == passAll || section == passMDA;
    if (page && e.ear_state < 0) return veskNotInitialized;
    // Tested before any frame goes out, so passAll with unread manufacturer data is refused before
    // the page is written.
    if (mda && e.mda_state == stateInitialised) return veskNotRead;
    if (section < loadProgramConfigUpdates || section > passMDA) return veskBadArgument;
    if (page) {
        if (!simulation()) {
            if (const I2 r = e.page_guard.may_load(); r != veskOK) return r;
        }
        // Packing has to come before find_changed_rows and the command, since both work from the
        // ear's packed state. The row list is for the guard and must name the same rows that
        // run_command picks for this section.
        pack_aid_data(e);
        const std::vector<int> rows = section == loadProgramConfigUpdates
                                          ? find_changed_rows(e)
                                          : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const I2 r = engine().run_command(cmdLOAD, section);
        // The guard is told before the early return, so that it learns of failed loads as well.
        e.page_guard.loaded(rows, r);
        if (r != veskOK) return r;
        // Taken only after a successful load; a failed one leaves the earlier snapshot in place
        // for the next comparison.
        store_page_snapshot(e);
        settled(veskOK);
    }
    if (!mda) return veskOK;
    if (e.mda_state < 0) return veskNotInitialized;
    if (e.mda_state < stateRead) return veskNotRead;
    pack_mda_data(e);
    const I2 r = engine().run_mda_command(cmdLoadMDA);
    e.mda_guard.loaded_whole(r);
    return settled(r);
}

// Both guards are asked before the first burn. The page is then burnt first, and if that fails the
// manufacturer data is not touched.
I2 Kestal4Driver::Lock(I2 section) {
    EarState& e = cur();
    if (section != passAll && section != passParamsAndConfig && section != passMDA)
        return veskBadArgument;
    const bool page = section <= 0;
    const bool mda = section != passParamsAndConfig;
    if (page && e.ear_state < 0) return veskNotInitialized;
    if (mda && e.mda_state < 0) return veskNotInitialized;
    // Neither area is burnt while the other is torn: a save burns both or neither.
    if (!simulation()) {
        if (const I2 r = page ? e.page_guard.may_lock() : veskOK; r != veskOK) return r;
        if (const I2 r = mda ? e.mda_guard.may_lock() : veskOK; r != veskOK) return r;
    }
    if (page) {
        const I2 r = settled(engine().run_command(cmdLOCK));
        if (r != veskOK) return r;
    }
    if (!mda) return veskOK;
    return settled(engine().run_mda_command(cmdLockMDA));
}

I2 Kestal4Driver::Audio_on(I2 program) {
    EarState& e = cur();
    if (e.ear_state < 0) return veskNotInitialized;
    // The program goes into the ear first because the command is sent without a number; its frame
    // is built from the ear's state. If the command then fails, the new selection stays.
    if (const I2 rc = set_checked_program(e, program); rc != veskOK) return rc;
    return engine().run_command(cmdAUDIO_ON);
}

I2 Kestal4Driver::Mute() {
    // Called for its effect alone: it moves the state to the box's current ear before the engine
    // uses it.
    cur();
    return engine().run_command(cmdMute);
}

I2 Kestal4Driver::TestTone(I2 numBeeps) {
    cur();
    if (!vt::boxes::beeps_carried(numBeeps)) return veskBadArgument;
    return engine().run_command(cmdTestTone, numBeeps);
}

I2 Kestal4Driver::GetEEPROMData() {
    cur();
    return engine().run_command(cmdGetEEPROMData);
}

// Needs VC_Mode 1 or above; mode 0 gets code 48. The upper limit is itself a valid position: with
// VC_DigitalNumSteps at 1 the limit is 10, so 10 is sent and 11 refused. The held position follows
// only when the command succeeds.
I2 Kestal4Driver::Set_Active_VC_Position(I2 position) {
    EarState& e = cur();
    if (e.config.VC_Mode < 1) return kWrongVCMode;
    if (position < 0 || position > max_vc_position(e.config)) return veskBadArgument;
    const I2 rc = engine().run_command(cmdSetActiveVCPostion, position);
    if (rc == veskOK) e.config.VC_Pos = position;
    return rc;
}

I2 Kestal4Driver::Get_params(I2 version, Kestal4_Params& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    out = cur().params;
    return veskOK;
}

// The record is passed by reference, so the check can alter the caller's copy. It is stored
// whatever the check returns, and the code tells the caller about it.
I2 Kestal4Driver::Set_params(I2 version, Kestal4_Params& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    EarState& e = cur();
    const I2 rc = check_params(s_, in, e.params, true);
    e.params = in;
    return rc;
}

I2 Kestal4Driver::Get_config(I2 version, Kestal4_Config& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    out = cur().config;
    return veskOK;
}

I2 Kestal4Driver::Set_config(I2 version, Kestal4_Config& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    EarState& e = cur();
    // A copy, because e.config is overwritten below while the factory words must still be restored
    // from the earlier values.
    const Kestal4_Config stored = e.config;
    const I2 rc = check_config(s_, in, stored, simulation(), true);
    // The program cannot be changed through the config: the ear's active one replaces the caller's
    // value, in the caller's record too.
    in.Active_PGM = e.active_program;
    e.config = in;
    if (in.test != kFactoryWriteGuard) {
        e.config.Dir_Spacing = stored.Dir_Spacing;
        e.config.Cal_Input = stored.Cal_Input;
        e.config.Mic_Cal = stored.Mic_Cal;
    }
    // The guard word is not kept, so each call that is to change the factory words has to bring it
    // again.
    e.config.test = 0;
    return rc;
}

I2 Kestal4Driver::Get_MDA(I4 passCode, I2 version, Kestal4_MDA& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    const EarState& e = cur();
    // Compared with stored_pass_code, which Set_PassCode changes, and not with the PassCode inside
    // the record.
    if (passCode != e.stored_pass_code) return kWrongPasscode;
    // Field by field: the caller's alignment gap stays as it was.
    out.AlgVer_Major = e.mda.AlgVer_Major;
    out.AlgVer_Minor = e.mda.AlgVer_Minor;
    out.LayoutVersion = e.mda.LayoutVersion;
    out.ManufacturerID = e.mda.ManufacturerID;
    out.Platform_ID = e.mda.Platform_ID;
    out.ModelID = e.mda.ModelID;
    out.PassCode = e.mda.PassCode;
    std::memcpy(out.MANF_reserve, e.mda.MANF_reserve, sizeof out.MANF_reserve);
    return veskOK;
}

// Takes over only the fields a manufacturer may set; the AlgVer numbers and Platform_ID stay as
// held. Nothing is sent until a Load that includes the manufacturer data.
I2 Kestal4Driver::Set_MDA(I2 version, const Kestal4_MDA& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    EarState& e = cur();
    if (in.PassCode != e.stored_pass_code) return kWrongPasscode;
    e.mda.LayoutVersion = in.LayoutVersion;
    e.mda.ManufacturerID = in.ManufacturerID;
    e.mda.ModelID = in.ModelID;
    e.mda.PassCode = in.PassCode;
    std::memcpy(e.mda.MANF_reserve, in.MANF_reserve, sizeof in.MANF_reserve);
    return veskOK;
}

// Accepts 0 to 65535, the range of an unsigned 16-bit word. The record's own PassCode is left
// alone: it takes the new code at the next Set_MDA, which must already carry it.
I2 Kestal4Driver::Set_PassCode(I4 currentPassCode, I4 newPassCode) {
    EarState& e = cur();
    if (currentPassCode != e.stored_pass_code) return kWrongPasscode;
    if (newPassCode < 0 || newPassCode > 65535) return veskBadArgument;
    e.stored_pass_code = newPassCode;
    return veskOK;
}

I2 Kestal4Driver::Set_platform_id(I2 id) {
    if (id != kOwnPlatformId) return veskBadArgument;
    cur().ear_platform_id = kOwnPlatformId;
    return veskOK;
}

I2 Kestal4Driver::SetToTest() {
    set_to_test(cur());
    return veskOK;
}

I2 Kestal4Driver::Get_active_program(I2& program) {
    program = cur().active_program;
    return veskOK;
}

I2 Kestal4Driver::SetProgram(I2 program) {
    return set_checked_program(cur(), program);
}

// In simulation the program is only selected. With a real box Audio_on selects it and also sends
// the command, and so needs an initialised ear.
I2 Kestal4Driver::Set_active_program(I2 program) {
    return simulation() ? SetProgram(program) : Audio_on(program);
}

I2 Kestal4Driver::AutoFit(const Kestal4_Target& target) {
    cur().target_store = target;
    autofit_from_target(s_);
    return veskOK;
}

I2 Kestal4Driver::Get_Autofit_Matrix_gain_ceiling(I2& ceiling) {
    ceiling = cur().matrix_gain_ceiling;
    return veskOK;
}

I2 Kestal4Driver::Set_Autofit_Matrix_gain_ceiling(I2 ceiling) {
    // 47 is also the highest matrix_gain that the field table allows.
    if (ceiling < 0 || ceiling > 47) return veskBadArgument;
    cur().matrix_gain_ceiling = ceiling;
    return veskOK;
}

I2 Kestal4Driver::Set_mic_response(const Kestal4_Response& response) {
    // The byte count comes from the caller's record type, so the ear's array must be at least that
    // large.
    std::memcpy(cur().mic_response.data(), response.element, sizeof response.element);
    return veskOK;
}

I2 Kestal4Driver::Set_rec_response(const Kestal4_Response& response) {
    std::memcpy(cur().rec_response.data(), response.element, sizeof response.element);
    return veskOK;
}

I2 Kestal4Driver::SetRec_Saturation(float level) {
    if (level < 0.0f) return veskBadArgument;
    cur().saturation_level = level;
    return veskOK;
}

I2 Kestal4Driver::Get_FR_array(I2 inputLevel, Kestal4_Response& out) {
    // Selects the ear that the computation will use. The result passes through the one shared
    // response_result, which each call overwrites.
    cur();
    compute_frequency_response(s_, inputLevel);
    std::memcpy(out.element, s_.response_result.data(), sizeof out.element);
    return veskOK;
}

}  // namespace kestal4
