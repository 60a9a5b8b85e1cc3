/*
 * Carries out the operations behind the library's entry points on whichever ear the box layer's RL
 * channel selects. The record setters check a whole record before storing it in that ear; loads
 * pack the stored records into page words and send rows of them, and reads unpack the answers into
 * the same records. Tovrek_Initialize has to succeed before reading, loading, locking or switching
 * audio on, since those refuse an ear whose aid_state is negative. Both ears share one box
 * connection, one frame buffer and one response curve, so a close or a failed initialise marks
 * both closed.
 */
#include "TovrekDriver.h"

#include <algorithm>
#include <cstring>

#include "TovrekModel.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/FieldRange.h"

namespace tovrek {

using namespace vt::boxes;

namespace {
// The params and config calls compare the caller's version with this before copying, so a mismatch
// leaves both sides untouched.
constexpr I2 kRecordVersion = 1;
}  // namespace

TovrekDriver& driver() {
    // Built on the first call, and the language guarantees that concurrent first calls construct
    // it once.
    static TovrekDriver instance;
    return instance;
}

TovrekDriver::TovrekDriver() {
    boxes_.m_interface_type = -1;  // no box chosen yet
}

void TovrekDriver::markAll(I2 aidState) {
    for (auto& e : s_.ears) e.aid_state = aidState;
}

I2 TovrekDriver::Tovrek_Initialize() {
    // The facade initialises after every side switch and every detection: an ear the open box
    // already serves, or one read since its own detection, keeps its records and guard; any
    // other is made anew.
    for (auto& each : s_.ears) {
        // Both tests must pass before a reset, since reset_driver_data throws away the params, the
        // config and the curves the caller may have set.
        if (each.aid_state != aidClosed || !each.guard.reopened()) continue;
        reset_driver_data(each);
    }
    EarState& e = ear();
    // Taken after the resets above, so the simulation copy holds the defaults when the current ear
    // was made anew.
    s_.sim_params = e.params;
    s_.sim_config = e.config;
    // One result settles both ears: a failure closes both, while success moves on only those that
    // were closed, so an ear already open keeps its state.
    const I2 rc = boxes_.interface_init();
    for (auto& each : s_.ears) {
        if (rc != veskOK)
            each.aid_state = aidClosed;
        else if (each.aid_state == aidClosed)
            each.aid_state = each.guard.read() ? aidRead : aidOpened;
    }
    return rc;
}

I2 TovrekDriver::Tovrek_Close() {
    const I2 rc = boxes_.interface_close();
    // Done even when the box reports a failure, so Tovrek_Initialize is needed before the next
    // read or load either way.
    markAll(aidClosed);
    return rc;
}

I2 TovrekDriver::Tovrek_Connected() {
    // This command answers a reply code: 400 is this driver's own platform, while 100, 200 and 300
    // are other instruments. Failures, and the veskOK of a simulation, pass through unchanged.
    const I2 reply = run_command(cmdConnected, -1);
    switch (reply) {
        case 400:
            return veskOK;
        case 100:
        case 200:
        case 300:
            return veskWrongInstrument;
        default:
            return reply;
    }
}

I2 TovrekDriver::Tovrek_Read(I2 page) {
    EarState& e = ear();
    if (e.aid_state < 0) return veskNotInitialized;
    if (simulation()) {
        e.aid_state = aidRead;
        return veskOK;
    }
    // readManf takes the detection rows alone and leaves aid_state as it was, because the
    // parameter rows have not been read.
    if (page == readManf) return run_detect_command();
    const I2 rc = read_aid_data();
    if (rc == veskOK) {
        e.aid_state = aidRead;
        // The words just read become the ones a later reset restores; a failed read does not reach
        // this point.
        e.factory = FactoryWords::of(e.config);
        e.factory_known = true;
    }
    return rc;
}

I2 TovrekDriver::Tovrek_Load(I2 page) {
    EarState& e = ear();
    if (e.aid_state < 0) return veskNotInitialized;
    if (page != loadUpdates && load_rows(page).empty()) return veskBadArgument;
    if (!simulation()) {
        if (const I2 rc = e.guard.may_load(); rc != veskOK) return rc;
    }
    // Packing comes first because update_rows compares page_words with the written copy; without
    // it, settings changed since the last pack would be missed.
    pack_aid_data(e.params, e.config, e.page_words);
    // Listed before the exchange so that the guard and the snapshot judge the same rows
    // run_command sends, which it works out from the same unchanged words.
    const std::vector<int> rows = page == loadUpdates ? update_rows() : load_rows(page);
    const I2 rc = run_command(cmdLOAD, page);
    // Told of failures too, so that rows left torn are picked up by update_rows at the next
    // loadUpdates.
    e.guard.loaded(rows, rc);
    // Only the rows that went out count as written: the others still differ for loadUpdates.
    if (rc == veskOK) store_page_snapshot(rows);
    return rc;
}

I2 TovrekDriver::Tovrek_Lock() {
    EarState& e = ear();
    if (e.aid_state < 0) return veskNotInitialized;
    if (!simulation()) {
        if (const I2 rc = e.guard.may_lock(); rc != veskOK) return rc;
    }
    // The lock frame has a fixed body, so this only brings page_words up to date; rows not loaded
    // yet are not sent by the lock.
    pack_aid_data(e.params, e.config, e.page_words);
    return run_command(cmdLOCK, -1);
}

I2 TovrekDriver::Tovrek_Audio_on() {
    if (ear().aid_state < 0) return veskNotInitialized;
    return run_command(cmdAUDIO_ON, -1);
}

I2 TovrekDriver::Tovrek_Mute() {
    return run_command(cmdMute, -1);
}

I2 TovrekDriver::Tovrek_Detect(Tovrek_Detect_data& out) {
    EarState& e = ear();
    // Whatever answers now may be another instrument: nothing held is known to be its own.
    e.guard.forget();
    const I2 reply = run_command(cmdConnected, -1);
    I2 result = reply;
    switch (reply) {
        case veskOK:
            return veskOK;  // simulation: the caller's record stays as it was
        case 100:
            // The reply is mapped to the platform number whose layout the rows are decoded with:
            // 100 to 1, 200 to 5 and 300 to 6.
            result = read_foreign_detect(1);
            break;
        case 200:
            result = read_foreign_detect(5);
            break;
        case 300:
            result = read_foreign_detect(6);
            break;
        case 400:
            // A failed detection leaves here, before the copy below, so the caller's record is not
            // overwritten with a page that failed its checksum.
            if (const I2 r = run_detect_command(); r != veskOK) return r;
            e.Platform_ID = e.detect.Platform_ID;
            result = veskOK;
            break;
        default:
            break;
    }
    out = e.detect;
    return result;
}

I2 TovrekDriver::Tovrek_Get_last_interface_error() {
    return boxes_.interface_last_error();
}

I2 TovrekDriver::Tovrek_Get_params(I2 version, Tovrek_Params& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    out = ear().params;
    return veskOK;
}

I2 TovrekDriver::Tovrek_Set_params(I2 version, const Tovrek_Params& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    // Checked before the assignment, so a refused record leaves the ear's params as they were.
    if (!programs_carried(in, kParamFields, kPrograms)) return veskBadArgument;
    ear().params = in;
    return veskOK;
}

I2 TovrekDriver::Tovrek_Get_config(I2 version, Tovrek_Config& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    out = ear().config;
    return veskOK;
}

I2 TovrekDriver::Tovrek_Set_config(I2 version, const Tovrek_Config& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    if (!words_carried(in, kConfigFields, [](const ConfigField& f) { return f.max; }))
        return veskBadArgument;
    for (auto m : kManfReserve) {
        if (!carries(in.*m, kManfReserveMax)) return veskBadArgument;
    }
    EarState& e = ear();
    // Set aside because the assignment replaces the entire config. The saved words come back
    // unless the caller put kFactoryGuard in test, which makes the incoming words the new factory
    // set.
    const FactoryWords saved = FactoryWords::of(e.config);
    e.config = in;
    if (in.test == kFactoryGuard) {
        e.factory = FactoryWords::of(in);
        e.factory_known = true;
    } else {
        saved.into(e.config);
    }
    // The marker is not kept, so a config that is fetched and set again carries 0 here.
    e.config.test = 0;
    return veskOK;
}

I2 TovrekDriver::Tovrek_Get_active_program(I2& program) {
    program = ear().active_program;
    return veskOK;
}

I2 TovrekDriver::Tovrek_Set_active_program(I2 program) {
    if (program < 0 || program >= kPrograms) return veskBadArgument;
    // Stored before the switch is tried, because Tovrek_Audio_on takes the program from the ear to
    // build its frame. A refused switch therefore still leaves the new program selected.
    ear().active_program = program;
    // An instrument not opened yet has nothing to sound; any other refusal fails the switch.
    // Asked of the ear, not read from the code: a box library may answer a failed exchange
    // with the same number.
    if (ear().aid_state < 0) return veskOK;
    return Tovrek_Audio_on();
}

I2 TovrekDriver::Tovrek_SetProgram(I2 program) {
    if (program < 0 || program >= kPrograms) return veskBadArgument;
    // Nothing is sent here; the next audio command or computed response uses the new program.
    ear().active_program = program;
    return veskOK;
}

I2 TovrekDriver::Tovrek_Get_RL_channel(I2& channel) {
    channel = boxes_.RL_channel();
    return veskOK;
}

// The side selection's code is answered: a caller must not take a box still on the other ear
// for one on this ear.
I2 TovrekDriver::Tovrek_Set_RL_channel(I2 channel) {
    return boxes_.Set_RL_channel(channel);
}

I2 TovrekDriver::Tovrek_Get_interface_type(I2& type) {
    type = static_cast<I2>(boxes_.m_interface_type & 0xFFFF);
    return veskOK;
}

I2 TovrekDriver::Tovrek_Set_interface_type(I2 type) {
    // Going through Tovrek_Close, and not just the layer's own close, also marks both ears closed
    // when the connection is dropped.
    return boxes_.Set_interface_type(type, [this] { Tovrek_Close(); });
}

I2 TovrekDriver::Tovrek_Set_platform_id(I2 id) {
    if (id != kPlatformId) return veskBadArgument;
    ear().Platform_ID = id;
    return veskOK;
}

I2 TovrekDriver::Tovrek_Set_mic_response(const Tovrek_Response& in) {
    std::copy(std::begin(in.element), std::end(in.element), ear().mic.begin());
    return veskOK;
}

I2 TovrekDriver::Tovrek_Set_mic_response_Int(const Tovrek_Response_Int& in) {
    // The integer form counts tenths, so -530 is stored as -53.0.
    std::transform(std::begin(in.element), std::end(in.element), ear().mic.begin(),
                   [](I2 v) { return static_cast<float>(v / 10.0); });
    return veskOK;
}

I2 TovrekDriver::Tovrek_Set_rec_response(const Tovrek_Response& in) {
    std::copy(std::begin(in.element), std::end(in.element), ear().rec.begin());
    return veskOK;
}

I2 TovrekDriver::Tovrek_Set_rec_response_Int(const Tovrek_Response_Int& in) {
    std::transform(std::begin(in.element), std::end(in.element), ear().rec.begin(),
                   [](I2 v) { return static_cast<float>(v / 10.0); });
    return veskOK;
}

bool TovrekDriver::respond(I2 level) {
    // The model writes straight into the shared curve, so a copy is needed to put back when a
    // value comes out infinite or not a number.
    const Curve before = s_.response;
    compute_frequency_response(ear(), level, s_.response);
    if (all_finite(s_.response)) return true;
    s_.response = before;
    return false;
}

I2 TovrekDriver::Tovrek_Get_FR_array(I2 level, Tovrek_Response& out) {
    if (!respond(level)) return veskBadArgument;
    std::copy(s_.response.begin(), s_.response.end(), std::begin(out.element));
    return veskOK;
}

I2 TovrekDriver::Tovrek_Get_IntFR_array(I2 level, Tovrek_Response_Int& out) {
    if (!respond(level)) return veskBadArgument;
    std::transform(s_.response.begin(), s_.response.end(), std::begin(out.element), tenths);
    return veskOK;
}

I2 TovrekDriver::Tovrek_SetToTest(I2, I2) {
    Tovrek_Params& p = ear().params;
    // Only the stored params change; the test values reach the instrument with a later load.
    for (const ParamField& f : kParamFields) {
        for (int prog = 0; prog < 4; ++prog) (p.*f.field)[prog] = f.test;
    }
    return veskOK;
}

I2 TovrekDriver::Tovrek_AutoFit(I2, I2, const Tovrek_Target& target) {
    if (!all_finite(target.sng50) || !all_finite(target.sng80)) return veskBadArgument;
    EarState& e = ear();
    // The fit alters params, config and the active program as it goes, and the target is stored
    // before it starts. This copy undoes all of that, so a failure leaves no half-fitted ear.
    const EarState before = e;
    const Curve response = s_.response;
    e.target = target;
    if (autofit(e, s_.response)) return veskOK;
    e = before;
    s_.response = response;
    return veskBadArgument;
}

I2 TovrekDriver::Tovrek_TestTone(I2 numBeeps) {
    if (!beeps_carried(numBeeps)) return veskBadArgument;
    return run_command(cmdTestTone, numBeeps);
}

I2 TovrekDriver::Tovrek_GetEEPROMData() {
    return run_command(cmdGetEEPROMData, -1);
}

I2 TovrekDriver::Tovrek_SetValidationMode(I2 mode) {
    if (mode != 0 && mode != 1) return veskBadArgument;
    return run_command(cmdSetValidationMode, mode);
}

I2 TovrekDriver::Tovrek_LoadVCTable(const Tovrek_VC_Array& table) {
    return send_vc_table(table);
}

I2 TovrekDriver::Tovrek_PlayTone(I2 freq, I2 level, I2 duration) {
    if (freq < 0 || freq > 7 || level < 0 || level > 10 || duration < 0) return veskBadArgument;
    return send_tone(freq, level, duration);
}

I2 TovrekDriver::Tovrek_SetVC_Start(I2 start) {
    if (start < 0 || start > 31) return veskBadArgument;
    return run_command(cmdSetVCStart, start);
}

I2 TovrekDriver::Tovrek_GetVC_Start(I2& start) {
    const I2 r = run_command(cmdGetVCStart, 0);
    // The position arrives offset by 100, so 117 means 17. A code outside 100 to 131 leaves start
    // untouched.
    if (r < 100 || r > 131) return veskBadArgument;
    start = static_cast<I2>(r - 100);
    return veskOK;
}

}  // namespace tovrek
