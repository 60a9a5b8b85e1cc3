// The contract of every export, on the current ear.
#include "Kestal8Driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Kestal8Codec.h"
#include "Kestal8Model.h"
#include "Kestal8Shared.h"
#include "platform/Clock.h"

namespace kestal8 {

using namespace vt::boxes;

Kestal8Driver::Kestal8Driver() : boxes_(kestal8_profile) {
    boxes_.m_interface_type = -1;  // no box chosen yet
}

// The object is built on the first call, and C++ guarantees a single construction even if threads
// race for it. Callers share this one driver with its ears, boxes and response buffer.
Kestal8Driver& driver() {
    static Kestal8Driver d;
    return d;
}

// The path must be a null-terminated string, since its length is measured before anything else.
// One that is too long is refused before it reaches the box layer.
errorCode Kestal8Driver::Set_extension(const char* path) {
    if (std::strlen(path) > kExtensionPathChars) return veskBadArgument;
    return boxes_.extension.Set_extension(path);
}

errorCode Kestal8Driver::InitializeDriver() {
    // The facade initialises after every side switch and every detection: an ear the open box
    // already serves, or one read since its own detection, keeps what the driver holds of it, and
    // the ear stays the one last selected.
    for (EarState& e : state_.ears) {
        // Saturation and both responses return to defaults on each call, even for an ear that
        // keeps its params. Values given through SetRec_Saturation, Set_rec_response or
        // Set_mic_response have to be set again afterwards.
        e.saturation = 883883.0f;
        e.rec = sh::default_rec_response();
        e.mic = sh::default_mic_response();
        // Defaults replace params and config only when the ear is uninitialised and its guard
        // reports reopened(); otherwise the held settings survive.
        if (e.state != earNotInitialised || !e.guard.reopened()) continue;
        set_default_params(e.params);
        e.config = {};
    }
    const errorCode code = boxes_.interface_init();
    // A failed open takes down all ears, including those that were in use. After a good one only
    // uninitialised ears change state, and the guard decides whether an ear counts as already
    // read.
    for (EarState& e : state_.ears) {
        if (code != veskOK)
            e.state = earNotInitialised;
        else if (e.state == earNotInitialised)
            e.state = e.guard.read() ? earRead : earInitialised;
    }
    return code;
}

// The ears are marked uninitialised even if closing the box fails. Their params and config stay in
// memory for InitializeDriver to keep or replace.
errorCode Kestal8Driver::Close() {
    const errorCode code = boxes_.interface_close();
    for (EarState& e : state_.ears) e.state = earNotInitialised;
    return code;
}

errorCode Kestal8Driver::Connected() {
    const errorCode code = run_command(cmdConnected, 0, cur().platform);
    // Replies in whole hundreds from 100 to 1200 mean another instrument answered and 1300 means
    // the expected one. So 300 becomes veskWrongInstrument, while 350 is passed on as it is.
    if (code >= 100 && code <= 1200 && code % 100 == 0) return veskWrongInstrument;
    if (code == 1300) return veskOK;
    return code;
}

errorCode Kestal8Driver::isConnectedStealth() {
    // Boxes of another type are not asked at all and give 0.
    if (boxes_.m_interface_type != typeHipro) return 0;
    return boxes_.hipro.hipro_is_connected_stealth();
}

// Only a parameter read moves the ear to earRead; reading the manufacturer page leaves the state
// alone. After a failure the state is unchanged and the pause is skipped.
errorCode Kestal8Driver::Read(I2 page) {
    EarState& ear = cur();
    if (ear.state < 0) return veskNotInitialized;
    errorCode code = veskOK;
    if (page == readManf) {
        code = run_detect_command(ear.platform);
    } else {
        code = read_aid_data(page);
        if (code == veskOK) ear.state = earRead;
    }
    if (code == veskOK) pause_after_transfer();
    return code;
}

errorCode Kestal8Driver::Load(I2 page) {
    EarState& ear = cur();
    if (ear.state < 0) return veskNotInitialized;
    if (!is_simulation()) {
        if (const errorCode code = ear.guard.may_load(); code != veskOK) return code;
    }
    // Packing has to precede the choice of rows, because a load of updates compares the fresh page
    // with the snapshot.
    pack_aid_data(ear);
    std::vector<int> rows;
    if (!page_load_rows(page, ear, rows)) return veskBadArgument;
    const errorCode code = run_command(cmdLOAD, page, ear.platform);
    // The guard is told the outcome before a failure returns, so it also learns of rows whose
    // transfer broke off. The snapshot is taken only on success, so rows that differed before a
    // failed load still count as changed.
    ear.guard.loaded(rows, code);
    if (code != veskOK) return code;
    store_page_snapshot(ear, rows);
    pause_after_transfer();
    return veskOK;
}

errorCode Kestal8Driver::Lock() {
    EarState& ear = cur();
    if (ear.state < 0) return veskNotInitialized;
    if (!is_simulation()) {
        if (const errorCode code = ear.guard.may_lock(); code != veskOK) return code;
    }
    // Brings the page and its checksum in line with the current params and config before the
    // command runs.
    pack_aid_data(ear);
    return run_command(cmdLOCK, 0, ear.platform);
}

errorCode Kestal8Driver::Audio_on(I2 program) {
    EarState& ear = cur();
    if (ear.state < 0) return veskNotInitialized;
    // The program indexes the model's tables and travels in four bits.
    if (program < 0 || program >= kPrograms) return veskBadArgument;
    // The command below gets 0 as its item, so the program number is held in the ear instead. It
    // stays there even if the command fails.
    ear.activeProgram = program;
    return run_command(cmdAUDIO_ON, 0, ear.platform);
}

errorCode Kestal8Driver::Detect(Generic_Detect_data& out) {
    EarState& ear = cur();
    // Whatever answers now may be another instrument: nothing held is known to be its own.
    ear.guard.forget();
    const errorCode code = run_command(cmdConnected, 0, ear.platform);
    if (code == veskOK) return veskOK;  // simulation: the record is not written
    if (code == 1300) {
        // The fixed platform id is used because ear.platform may still describe an instrument
        // detected earlier. It is replaced only after the detect record has been read; on failure
        // the caller's record is left untouched.
        if (const errorCode detect = run_detect_command(kPlatformId); detect != veskOK)
            return detect;
        ear.platform = ear.detect.Platform_ID;
        out = ear.detect;
        return veskOK;
    }
    if (code >= 100 && code <= 1200 && code % 100 == 0) {
        // The reply code selects which foreign platform to read. The ear's detect record is copied
        // out even when that read fails, so the caller has to check the returned code first.
        const errorCode foreign = read_foreign_detect(sh::platform_of_reply(code));
        out = ear.detect;
        return foreign;
    }
    out = ear.detect;
    return code;
}

errorCode Kestal8Driver::Mute() {
    return run_command(cmdMute, 0, cur().platform);
}

// Hands out the copy held for the current ear without contacting the instrument. A wrong version
// leaves the caller's struct untouched.
errorCode Kestal8Driver::Get_params(I2 version, Kestal8_Params& out) {
    if (version != 1) return veskInvalidVersion;
    out = cur().params;
    return veskOK;
}

// Takes the whole set or nothing, and changes memory only; a Load has to follow for the instrument
// to receive it.
errorCode Kestal8Driver::Set_params(I2 version, const Kestal8_Params& in) {
    if (version != 1) return veskInvalidVersion;
    // Codes index the model's tables and go out in fixed-width fields: no negatives either.
    if (!sh::programs_carried(in, kParamsLimits, kPrograms)) return veskBadArgument;
    cur().params = in;
    return veskOK;
}

errorCode Kestal8Driver::Get_config(I2 version, Kestal8_Config& out) {
    if (version != 1) return veskInvalidVersion;
    out = cur().config;
    return veskOK;
}

errorCode Kestal8Driver::Set_config(I2 version, const Kestal8_Config& in) {
    if (version != 1) return veskInvalidVersion;
    // All checks run before the held config is touched, so a refused call leaves it unchanged.
    if (!sh::words_carried(in, kConfigLimits, [](const ConfigLimit& l) { return l.pageMax; }))
        return veskBadArgument;
    if (!sh::carries(in.MANF_ID, 255)) return veskBadArgument;
    for (auto f : kManfReserve)
        if (!sh::carries(in.*f, 65535)) return veskBadArgument;

    Kestal8_Config& c = cur().config;
    const Kestal8_Config kept = c;
    c = in;
    // These fields describe the instrument or, for reserved2, the page checksum. They come from
    // reads and packing, so the caller's values are overwritten with the kept ones.
    c.AlgVer_Major = kept.AlgVer_Major;
    c.AlgVer_Minor = kept.AlgVer_Minor;
    c.PlatformID = kept.PlatformID;
    c.reserved2 = kept.reserved2;
    // Without the guard value in test, the calibration fields and reserved1 silently keep their
    // old values and the call still succeeds.
    if (in.test != kFactoryWriteGuard) {
        c.Cal_Input = kept.Cal_Input;
        c.Dir_Spacing = kept.Dir_Spacing;
        c.Mic_Cal = kept.Mic_Cal;
        c.reserved1 = kept.reserved1;
    }
    // The guard value is not stored, so Get_config does not hand it back and each call has to
    // supply it again.
    c.test = 0;
    return veskOK;
}

errorCode Kestal8Driver::Get_Voice_Prompt_Language(I2& out) {
    out = cur().language;
    return veskOK;
}

errorCode Kestal8Driver::Set_RL_channel(I2 channel) {
    return boxes_.Set_RL_channel(channel);
}

errorCode Kestal8Driver::Get_RL_channel(I2& out) {
    out = boxes_.RL_channel();
    return veskOK;
}

errorCode Kestal8Driver::Set_interface_type(I2 type) {
    // Passing Close as a callback lets the box layer take the ears down during a change; its
    // result is dropped. Once it has run, InitializeDriver is needed before the next Read or Load.
    return boxes_.Set_interface_type(type, [this] { Close(); });
}

errorCode Kestal8Driver::Get_interface_type(I2& out) {
    out = static_cast<I2>(boxes_.m_interface_type);
    return veskOK;
}

errorCode Kestal8Driver::Get_last_interface_error() {
    return boxes_.interface_last_error();
}

errorCode Kestal8Driver::Get_active_program(I2& out) {
    out = cur().activeProgram;
    return veskOK;
}

// Stores the selection and then starts audio. If Audio_on fails, for instance on an uninitialised
// ear, the new program remains selected.
errorCode Kestal8Driver::Set_active_program(I2 program) {
    if (program < 0 || program >= kPrograms) return veskBadArgument;
    cur().activeProgram = program;
    return Audio_on(program);
}

// Changes the selection in memory only, without the command that Set_active_program sends.
errorCode Kestal8Driver::SetProgram(I2 program) {
    if (program < 0 || program >= kPrograms) return veskBadArgument;
    cur().activeProgram = program;
    return veskOK;
}

errorCode Kestal8Driver::Get_FR_array(I2 input_level, Kestal8_Response& out) {
    // The curve is computed into a buffer shared by the ears and then copied out, so out.element
    // must have room for its full length. AutoFit and AutoFit2 are handed the same buffer.
    compute_frequency_response(cur(), input_level, state_.response);
    std::copy(state_.response.begin(), state_.response.end(), out.element);
    return veskOK;
}

errorCode Kestal8Driver::Set_mic_response(const Kestal8_Response& in) {
    std::copy(std::begin(in.element), std::end(in.element), cur().mic.begin());
    return veskOK;
}

errorCode Kestal8Driver::Set_rec_response(const Kestal8_Response& in) {
    std::copy(std::begin(in.element), std::end(in.element), cur().rec.begin());
    return veskOK;
}

errorCode Kestal8Driver::SetRec_Saturation(float level) {
    if (level < 0.0f) return veskBadArgument;
    cur().saturation = level;
    return veskOK;
}

// Neither argument is used. Only params and config in memory change, so a Load is needed to bring
// the test settings to the instrument.
errorCode Kestal8Driver::SetToTest(I2, I2) {
    EarState& ear = cur();
    // Program 5 keeps its settings.
    for (int i = 0; i < kPrograms - 1; ++i) set_program_params(ear.params, i, 1, 18, 0);
    // The manufacturer words belong to the instrument: test settings leave them alone.
    ear.config.AutoSave_Enable = 0;
    ear.config.ATC = 0;
    return veskOK;
}

errorCode Kestal8Driver::AutoFit(I2, I2, const Kestal8_Target& target) {
    cur().target = target;
    autofit_from_target(cur(), state_.response);
    return veskOK;
}

errorCode Kestal8Driver::AutoFit2(I2 earmold, const Kestal8_Target2& target) {
    cur().target2 = target;
    // The adjustment works on the ear's own copy and has to come before the fit, which receives
    // the ear. Since each call copies the target afresh, adjustments do not add up and the
    // caller's struct stays as it was.
    adjust_target2(cur().target2, earmold);
    autofit2_from_target(cur(), earmold, state_.response);
    return veskOK;
}

errorCode Kestal8Driver::Set_platform_id(I2 id) {
    if (id != kPlatformId) return veskBadArgument;
    cur().platform = id;
    return veskOK;
}

errorCode Kestal8Driver::TestPrompt(I2 numBeeps, I2 prompt1, I2 prompt2) {
    // A negative count asks for the prompts alone; without a prompt it would go out as 65535
    // beeps. Every beep holds the caller half a second.
    const bool prompts = prompt1 > 0 || prompt2 > 0;
    // With a negative count one prompt must be given, so -1 with prompt1 at 2 passes and -1 with
    // no prompt is refused.
    if (numBeeps < 0 ? !prompts : !sh::beeps_carried(numBeeps)) return veskBadArgument;
    const errorCode code = send_single_frame(cmdTestPrompt, numBeeps, prompt1, prompt2);
    int wait = 0;
    if (numBeeps >= 0)
        wait = numBeeps * 500 + 200;
    else
        wait = (prompt1 > 0 && prompt2 > 0) ? 2000 : 1000;
    // Holds the caller while the sounds play: 3 beeps wait 3 * 500 + 200 = 1700 ms, and prompts
    // alone wait 1000 or 2000 ms. The send result is returned only after the wait, even when it is
    // a failure.
    vt::sleeper().sleepFor(std::chrono::milliseconds(wait));
    return code;
}

errorCode Kestal8Driver::GetEEPROMData() {
    return run_command(cmdGetEEPROMData, 0, cur().platform);
}

errorCode Kestal8Driver::SetValidationMode(I2 mode) {
    if (mode != 0 && mode != 1) return veskBadArgument;
    return run_command(cmdSetValidationMode, mode, cur().platform);
}

// Both ends of the ranges are allowed, so level has 17 values. Unlike TestPrompt, this does not
// wait for the sound to finish.
errorCode Kestal8Driver::PlayTone(I2 freq, I2 level, I2 duration) {
    if (freq < 0 || freq > 7 || level < 0 || level > 16 || duration < 0) return veskBadArgument;
    return send_single_frame(cmdDoValTone, freq, level, duration);
}

errorCode Kestal8Driver::SetActive_VCPos(I2 position) {
    if (position < 0 || position > 31) return veskBadArgument;
    // Kept apart from config.VC_pos, which is filled from row 18. The position is stored before
    // the command and stays if that fails.
    cur().vcPosition = position;
    return run_command(cmdSetActive_VCPos, position, cur().platform);
}

errorCode Kestal8Driver::Get_DataLog(I2 version, Kestal8_DataLog& out) {
    if (version != 1) return veskBadArgument;
    const errorCode code = read_data_log();
    // The held log is copied out whatever the result. After a failed transfer that is the previous
    // log, while after a checksum error it is the newly received one, so the code has to be
    // checked before the data is used.
    out = cur().log;
    return code;
}

errorCode Kestal8Driver::Reset_DataLog(I2 version) {
    if (version != 1) return veskBadArgument;
    // The log held in memory is not cleared here; it stays until a later read_data_log replaces
    // it.
    return run_command(cmdResetDataLog, 0, cur().platform);
}

}  // namespace kestal8
