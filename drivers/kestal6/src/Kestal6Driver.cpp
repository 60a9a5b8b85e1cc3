/*
 * Implements the driver's calls on top of per-ear state, an interface box and an engine that
 * exchanges frames. Set calls change records in memory, Load sends them to the instrument and Lock
 * makes it store them; Read goes the other way. Parameters exist as one native record and two
 * views, classic and high/low: a read rebuilds both views from the native record, and setting a
 * view converts it back. Page states enforce the order of calls, since reading, loading and
 * locking are refused until InitializeDriver has succeeded. Guards on parameters and configuration
 * further restrict what may be loaded or locked.
 */
#include "Kestal6Driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Kestal6Checks.h"
#include "Kestal6Codec.h"
#include "Kestal6Fields.h"
#include "Kestal6Model.h"
#include "Kestal6ParamErrors.h"
#include "Kestal6Views.h"
#include "drivers/common/DriverCodes.h"
#include "platform/Clock.h"

namespace kestal6 {

using namespace vt::boxes;

namespace {
constexpr I2 kRecordVersion = 1;
constexpr I2 kOwnPlatformId = 20;
}  // namespace

// The one instance is created at the first call, and all callers share its state, including the
// selected ear.
Kestal6Driver& driver() {
    static Kestal6Driver instance(builtinBoxPort());
    return instance;
}

// Waits 100 ms after a successful step, so that the next command does not follow at once. A
// failure is returned without delay.
I2 Kestal6Driver::settled(I2 rc) {
    if (rc == veskOK) vt::sleeper().sleepFor(std::chrono::milliseconds(100));
    return rc;
}

// The page states of all ears change together, because they depend on the one box that serves
// them.
void Kestal6Driver::markPages(I2 state) {
    for (auto& e : s_.ears) e.paramsPage = e.configPage = e.mdaPage = state;
}

// Puts the native records and fitting data of all ears back to defaults, so unsaved edits are
// lost. Only the autofit ceiling is reset for the current ear alone.
I2 Kestal6Driver::InitializeDriver() {
    s_.cur().autofitCeiling = 0;
    box_.armTimingCheck();
    param_errors::clear();
    for (auto& e : s_.ears) {
        setNativeDefaults(e.native);
        setFittingDefaults(e);
    }
    s_.viewMode = ViewMode::Classic;
    // The ear stays the one last selected: the facade selects the ear and then initialises, and
    // every frame after that must reach the selected ear.
    const I2 rc = box_.init();
    // Pages become initialised, not read: reading is now allowed, but LoadMDA still refuses until
    // the data has been read.
    markPages(rc == veskOK ? pageInitialised : pageNotInitialised);
    return rc;
}

// The pages are marked as not initialised even if the box reports an error, so InitializeDriver is
// needed before further page access. The records keep their contents.
I2 Kestal6Driver::Close() {
    const I2 rc = box_.close();
    markPages(pageNotInitialised);
    return rc;
}

I2 Kestal6Driver::Set_extension(const char* path) {
    return box_.setExtension(path);
}

I2 Kestal6Driver::Set_interface_type(I2 type) {
    // A change of box ends the current session first; setting the same type again keeps it open.
    if (type != box_.type()) Close();
    return box_.setType(type) ? veskOK : veskBadArgument;
}

I2 Kestal6Driver::Get_interface_type(I2& type) {
    type = static_cast<I2>(box_.type());
    return veskOK;
}

// The ear is stored before the box switches, and all later calls work on that ear's records. The
// result is the box's own, so a failed switch is visible to the caller.
I2 Kestal6Driver::Set_RL_channel(I2 ear) {
    if (ear != channelLeft && ear != channelRight) return veskBadArgument;
    s_.ear = ear;
    return box_.setSide(ear);
}

I2 Kestal6Driver::Get_RL_channel(I2& ear) {
    ear = s_.ear;
    return veskOK;
}

I2 Kestal6Driver::Get_last_interface_error() {
    return box_.lastError();
}

// Runs the steps in order while each gives 0.
template <class... Steps>
static I2 inOrder(Steps... steps) {
    // The comma fold runs from left to right. Once a step fails, the remaining ones are not called
    // and its code is what the caller gets.
    I2 rc = veskOK;
    ((rc = rc == veskOK ? steps() : rc), ...);
    return rc;
}

// The pages of Read and Lock: parameters, configuration and manufacturer data in that order.
template <class Params, class Config, class Mda>
static I2 forPages(I2 page, Params params, Config config, Mda mda) {
    switch (page) {
        case passParamsAndConfig:
            return inOrder(params, config);
        case passMDA:
            return mda();
        case passParams:
            return params();
        case passConfig:
            return config();
        case passAll:
            return inOrder(params, config, mda);
        default:
            return veskBadArgument;
    }
}

I2 Kestal6Driver::Read(I2 page) {
    return forPages(
        page, [this] { return ReadParams(); }, [this] { return ReadConfig(); },
        [this] { return ReadMDA(); });
}

// Derives both views from the native record and checks each one. keepFaults decides whether the
// findings are stored for the next Get call; AutoFit passes false, so a fit leaves the flags of
// the last read as they were.
void Kestal6Driver::rebuildViews(bool keepFaults) {
    EarState& e = s_.cur();
    const CheckContext ctx{s_.highReference, &s_.expansionFlag};
    nativeToClassic(e.native, e.classic);
    const bool classicFaults = check_classic_params(e.classic, ctx) != veskOK;
    nativeToHighLow(e.native, e.highLow, s_.highReference);
    const bool highLowFaults = check_highlow_params(e.highLow, ctx) != veskOK;
    if (keepFaults) {
        s_.classicFaults = classicFaults;
        s_.highLowFaults = highLowFaults;
    }
}

I2 Kestal6Driver::ReadParams() {
    EarState& e = s_.cur();
    if (e.paramsPage == pageNotInitialised) return veskNotInitialized;
    // In simulation nothing is fetched: the native record already in memory serves as the result,
    // and only the views are rebuilt.
    if (box_.type() != typeSimulation) {
        const I2 rc = engine().read_page(1);
        if (rc != veskOK) return rc;
        e.paramsPage = pageRead;
        // Reached only after a complete read. An error above returns earlier, leaving the page
        // state, this guard and the views as they were.
        e.paramsGuard.read_whole();
    }
    // Must follow the read, as the views are computed from the native record it fills.
    rebuildViews(true);
    return settled(veskOK);
}

I2 Kestal6Driver::ReadConfig() {
    EarState& e = s_.cur();
    if (e.configPage == pageNotInitialised) return veskNotInitialized;
    if (box_.type() == typeSimulation) return settled(veskOK);
    const I2 rc = engine().read_page(2);
    if (rc != veskOK) return rc;
    e.configPage = pageRead;
    e.configGuard.read_whole();
    // The result is not passed on: the read counts as successful even if the check finds something
    // in the configuration.
    check_config(e.config);
    return settled(veskOK);
}

// Unlike the other two pages, this one is read through the engine in simulation too, and it has no
// guard: LoadMDA goes by the page state alone.
I2 Kestal6Driver::ReadMDA() {
    EarState& e = s_.cur();
    if (e.mdaPage == pageNotInitialised) return veskNotInitialized;
    const I2 rc = engine().read_page(3);
    if (rc != veskOK) return rc;
    e.mdaPage = pageRead;
    return settled(veskOK);
}

// Differs from Read in two ways: it also takes loadProgramUpdates, and for passAll it sends the
// manufacturer data first. A failure there means that neither parameters nor configuration are
// sent.
I2 Kestal6Driver::Load(I2 page) {
    auto params = [this] { return LoadParams(); };
    auto config = [this] { return LoadConfig(); };
    auto mda = [this] { return LoadMDA(); };
    switch (page) {
        case loadProgramUpdates:
            return LoadParamUpdates();
        case passAll:
            return inOrder(mda, params, config);
        case passParamsAndConfig:
            return inOrder(params, config);
        case passMDA:
            return mda();
        case passParams:
            return params();
        case passConfig:
            return config();
        default:
            return veskBadArgument;
    }
}

// Only blocks read from the instrument detected on this ear go out: a read that failed leaves
// zeros or defaults, which would go over the patient's settings.
I2 Kestal6Driver::mayLoad(const vt::boxes::EarGuard& guard) const {
    // In simulation there is no patient's instrument to protect, so loading is allowed without a
    // prior read.
    return box_.type() == typeSimulation ? veskOK : guard.may_load();
}

I2 Kestal6Driver::LoadParams() {
    if (s_.cur().paramsPage == pageNotInitialised) return veskNotInitialized;
    if (const I2 rc = mayLoad(s_.cur().paramsGuard); rc != veskOK) return rc;
    // The engine sends the packed image, so packing has to come after the last edit and before the
    // command.
    pack_params_data(s_);
    const I2 rc = engine().run_command(cmdLOADParams, 0);
    // The guard is told of failures as well as successes, because eitherPageTorn asks it later
    // whether locking is allowed.
    s_.cur().paramsGuard.loaded_whole(rc);
    // On failure the old image is kept, so the rows still count as changed and the next update
    // load includes them.
    if (rc == veskOK) remember_written_params(s_);
    return settled(rc);
}

// Same course as LoadParams, but the second argument asks for changed rows only. If one field of
// program 2 was edited since the last load, its row 4 or 5 differs, usually together with the
// checksum in row 10.
I2 Kestal6Driver::LoadParamUpdates() {
    if (s_.cur().paramsPage == pageNotInitialised) return veskNotInitialized;
    if (const I2 rc = mayLoad(s_.cur().paramsGuard); rc != veskOK) return rc;
    pack_params_data(s_);
    const I2 rc = engine().run_command(cmdLOADParams, loadProgramUpdates);
    // Rows a failed load tore still differ from the last written image, so this load sends them.
    s_.cur().paramsGuard.loaded_whole(rc);
    if (rc == veskOK) remember_written_params(s_);
    return settled(rc);
}

// The configuration fits in one frame, so it is sent whole, and no record of the last written
// words is kept.
I2 Kestal6Driver::LoadConfig() {
    if (s_.cur().configPage == pageNotInitialised) return veskNotInitialized;
    if (const I2 rc = mayLoad(s_.cur().configGuard); rc != veskOK) return rc;
    pack_config_data(s_);
    const I2 rc = engine().run_command(cmdLOADConfig);
    s_.cur().configGuard.loaded_whole(rc);
    return settled(rc);
}

I2 Kestal6Driver::LoadMDA() {
    const EarState& e = s_.cur();
    if (e.mdaPage == pageNotInitialised) return veskNotInitialized;
    // Loading without a read would replace the instrument's manufacturer data with whatever the
    // record holds. There is no exception for simulation here.
    if (e.mdaPage != pageRead) return veskNotRead;
    pack_mda_data(s_);
    return settled(engine().run_command(cmdLOADMDA));
}

I2 Kestal6Driver::Lock(I2 page) {
    return forPages(
        page, [this] { return LockParams(); }, [this] { return LockConfig(); },
        [this] { return LockMDA(); });
}

// A write loads params, then config, and a save burns them one after the other: neither is
// burnt while the other is torn, or the instrument would keep new params beside old config.
bool Kestal6Driver::eitherPageTorn() {
    return s_.cur().paramsGuard.torn(0) || s_.cur().configGuard.torn(0);
}

I2 Kestal6Driver::LockParams() {
    if (s_.cur().paramsPage == pageNotInitialised) return veskNotInitialized;
    // Either guard blocks both locks: after a failed configuration load, LockParams is refused
    // too.
    if (eitherPageTorn()) return veskCMFError;
    return settled(engine().run_command(cmdLOCKParams));
}

I2 Kestal6Driver::LockConfig() {
    if (s_.cur().configPage == pageNotInitialised) return veskNotInitialized;
    if (eitherPageTorn()) return veskCMFError;
    return settled(engine().run_command(cmdLOCKConfig));
}

// Independent of the torn state of the other pages, since manufacturer data is not part of that
// pair.
I2 Kestal6Driver::LockMDA() {
    if (s_.cur().mdaPage == pageNotInitialised) return veskNotInitialized;
    return settled(engine().run_command(cmdLOCKMDA));
}

I2 Kestal6Driver::Connected() {
    return engine().connected();
}

I2 Kestal6Driver::Detect(Generic_Detect_data& out) {
    // The facade initialises and closes around every side switch, so only a new detection
    // clears what a failed load tore: whatever answers now may be another instrument.
    EarState& e = s_.cur();
    // Done before the detection, so the guards are cleared even if it fails. Only the selected ear
    // is affected.
    e.paramsGuard.forget();
    e.configGuard.forget();
    return engine().detect(out);
}

I2 Kestal6Driver::Mute() {
    return engine().run_command(cmdMute);
}

I2 Kestal6Driver::Audio_on(I2 program) {
    EarState& e = s_.cur();
    if (e.paramsPage == pageNotInitialised) return veskNotInitialized;
    // Has to precede the command, because build_command_frame takes the program from the native
    // record. It stays stored even if the command fails.
    e.native.ActiveProgram = program;
    return engine().run_command(cmdAUDIO_ON);
}

// Selects a program in the record and in the instrument. The record keeps the choice even when
// Audio_on refuses because the pages are not initialised.
I2 Kestal6Driver::Set_active_program(I2 program) {
    if (program < 0 || program > 4) return veskBadArgument;
    s_.cur().native.ActiveProgram = program;
    return Audio_on(program);
}

// Changes the record only; the instrument learns of it with the next parameter load, in row 10, or
// with the next Audio_on that names it.
I2 Kestal6Driver::SetProgram(I2 program) {
    if (program < 0 || program > 4) return veskBadArgument;
    s_.cur().native.ActiveProgram = program;
    return veskOK;
}

I2 Kestal6Driver::Get_active_program(I2& program) {
    program = s_.cur().native.ActiveProgram;
    return veskOK;
}

I2 Kestal6Driver::Set_Active_VC_Position(I2 position) {
    EarState& e = s_.cur();
    // The upper limit depends on the configuration in memory, so that must be set or read before a
    // position is chosen.
    if (e.config.VC_Mode < 1 || position < 0 || position > highestVcPosition(e.config))
        return veskBadArgument;
    const I2 rc = engine().run_command(cmdSetVCActivePosition, position);
    // The position travels as the command's item, so the record can wait for success and keeps the
    // old position on failure.
    if (rc == veskOK) e.native.VcPosition = position;
    return rc;
}

I2 Kestal6Driver::Set_Autofit_Matrix_gain_ceiling(I2 ceiling) {
    if (ceiling < 0 || ceiling > 47) return veskBadArgument;
    s_.cur().autofitCeiling = ceiling;
    return veskOK;
}

I2 Kestal6Driver::Get_Autofit_Matrix_gain_ceiling(I2& ceiling) {
    ceiling = s_.cur().autofitCeiling;
    return veskOK;
}

I2 Kestal6Driver::Set_platform_id(I2 id) {
    if (id != kOwnPlatformId) return veskBadArgument;
    s_.cur().Platform_ID = id;
    return veskOK;
}

// Reads exactly Kestal6ResponsePoints values, so the caller's array must be at least that long.
// The curve belongs to the selected ear; the same holds for Set_rec_response.
I2 Kestal6Driver::Set_mic_response(const float* response) {
    std::copy_n(response, Kestal6ResponsePoints, s_.cur().mic.begin());
    return veskOK;
}

I2 Kestal6Driver::Set_rec_response(const float* response) {
    std::copy_n(response, Kestal6ResponsePoints, s_.cur().rec.begin());
    return veskOK;
}

I2 Kestal6Driver::SetRec_Saturation(float level) {
    if (level < 0) return veskBadArgument;
    s_.cur().saturation = level;
    return veskOK;
}

// The curve is computed into a buffer in the driver state and then copied out, so the caller's
// array must have room for all points of s_.response.
I2 Kestal6Driver::Get_FR_array(I2 inputLevel, float* response) {
    compute_frequency_response(s_, inputLevel);
    std::copy(s_.response.begin(), s_.response.end(), response);
    return veskOK;
}

// Fits the current ear in memory only; the result reaches the instrument with the next load. The
// target is stored first because fit_program0 receives nothing but the state.
I2 Kestal6Driver::AutoFit(const Kestal6_Target& target) {
    EarState& e = s_.cur();
    e.target = target;
    fit_program0(s_);
    // The views must hold the new fit before one of them is converted back below, or the old
    // settings would overwrite it.
    rebuildViews(false);
    // Round the fit to the resolution of the view the caller works in.
    if (s_.viewMode == ViewMode::Classic)
        classicToNative(e.classic, e.native);
    else
        highLowToNative(e.highLow, e.native, s_.highReference);
    return veskOK;
}

// Fills programs 0 to 3 and the configuration with fixed values. Nothing is sent, so a load has to
// follow for the instrument to use them. The active program and volume position are kept.
I2 Kestal6Driver::SetToTest() {
    using NC = CommonFields<Kestal6_Params>;
    EarState& e = s_.cur();
    Kestal6_Params& n = e.native;
    for (int p = 0; p < 4; ++p) {
        for (auto band : NC::beq) (n.*band)[p] = 20;
        for (int c = 0; c < kChannels; ++c) {
            (n.*NC::expTK[c])[p] = 0;
            (n.*NativeFields::gain[c])[p] = 0;
            (n.*NC::mpo[c])[p] = 1;
            (n.*RatioFields<Kestal6_Params>::ratio[c])[p] = 1.0f;
            (n.*NC::tk[c])[p] = 1;
            (n.*NC::timeConstants[c])[p] = 7;
        }
        n.Exp_Attack[p] = 1;
        n.Exp_Ratio[p] = 0;
        n.Exp_Release[p] = 1;
        n.FBC_Enable[p] = 0;
        n.input_mux[p] = 0;
        n.matrix_gain[p] = 12;
        n.MPO_Attack[p] = 2;
        n.MPO_Release[p] = 2;
        n.Noise_Reduction[p] = 0;
        n.preamp_gain0[p] = 4;
        n.preamp_gain1[p] = 4;
    }
    // Starts from a fresh record so that no earlier setting remains; the lines below give only the
    // fields that differ from it.
    e.config = Kestal6_Config{};
    e.config.Low_Battery_Warning = 1;
    e.config.Power_On_Level = 3;
    e.config.Tone_Frequency = 1;
    e.config.Tone_Level = 1;
    e.config.VC_DigitalStepSize = 4;
    return veskOK;
}

I2 Kestal6Driver::TestTone(I2 numBeeps) {
    if (numBeeps < 1 || numBeeps > 4) return veskBadArgument;
    // The count serves as the item and is sent twice, in the header and in the first eight data
    // bits.
    return engine().run_command(cmdTestTone, numBeeps);
}

I2 Kestal6Driver::GetEEPROMData() {
    return engine().run_command(cmdGetEEPROMData);
}

I2 Kestal6Driver::SetValidationMode(I2 mode) {
    if (mode != 0 && mode != 1) return veskBadArgument;
    // The mode travels in the header's item field, since the data bits are not written for this
    // command.
    return engine().run_command(cmdSetValidationMode, mode);
}

I2 Kestal6Driver::PlayValidationTone(I2 freq, I2 level, I2 duration) {
    // Frequency and level are limited on both sides, while duration only has to be non-negative.
    if (freq < 0 || freq > 7 || level < 0 || level > 10 || duration < 0) return veskBadArgument;
    return engine().play_validation_tone_frame(freq, level, duration);
}

// Copies a view out; reports once that the last read left range faults in it.
template <class View>
static I2 getView(const View& view, View& out, bool& faults) {
    // The view is copied out even when the error code follows, so the caller has usable output in
    // both cases. Clearing the flag makes the next call return veskOK.
    out = view;
    if (!faults) return veskOK;
    faults = false;
    return veskParamsFromOtherParamsMode;
}

I2 Kestal6Driver::Get_paramsClassic(I2 version, Kestal6_ParamsClassic& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    // Asking for a view also selects it, and AutoFit rounds to the selected one. The version is
    // tested first, so a refused call leaves the mode unchanged.
    s_.viewMode = ViewMode::Classic;
    return getView(s_.cur().classic, out, s_.classicFaults);
}

I2 Kestal6Driver::Get_paramsHighLowGain(I2 version, Kestal6_ParamsHighLowGain& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    s_.viewMode = ViewMode::HighLow;
    return getView(s_.cur().highLow, out, s_.highLowFaults);
}

// Takes the record over even if the check reports an error: rc tells the caller about it, but the
// view and the native record are updated all the same.
I2 Kestal6Driver::Set_paramsClassic(I2 version, Kestal6_ParamsClassic& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    EarState& e = s_.cur();
    s_.viewMode = ViewMode::Classic;
    // Cleared before each check, because the checker gets a pointer to this shared flag and an
    // earlier result must not remain in it.
    s_.expansionFlag = false;
    const I2 rc = check_classic_params(in, {s_.highReference, &s_.expansionFlag});
    e.classic = in;
    classicToNative(e.classic, e.native);
    return rc;
}

I2 Kestal6Driver::Set_paramsHighLowGain(I2 version, Kestal6_ParamsHighLowGain& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    EarState& e = s_.cur();
    s_.viewMode = ViewMode::HighLow;
    s_.expansionFlag = false;
    const I2 rc = check_highlow_params(in, {s_.highReference, &s_.expansionFlag});
    e.highLow = in;
    // The conversion depends on the high reference level, so that has to be set before the view is
    // passed in.
    highLowToNative(e.highLow, e.native, s_.highReference);
    return rc;
}

I2 Kestal6Driver::Get_config(I2 version, Kestal6_Config& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    out = s_.cur().config;
    return veskOK;
}

// As with the parameter views, the record is stored whatever the check returns, and the code is
// passed on.
I2 Kestal6Driver::Set_config(I2 version, Kestal6_Config& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    const I2 rc = check_config(in);
    s_.cur().config = in;
    return rc;
}

I2 Kestal6Driver::Get_Auto_Save_Flag(I2& flag) {
    flag = s_.cur().autoSave;
    return veskOK;
}

I2 Kestal6Driver::Set_Auto_Save_Flag(I2 flag) {
    if (flag != 0 && flag != 1) return veskBadArgument;
    s_.cur().autoSave = flag;
    return veskOK;
}

I2 Kestal6Driver::Get_MDA(I2 passCode, I2 version, Kestal6_MDA& out) {
    if (version != kRecordVersion) return veskInvalidVersion;
    // The pass code is compared before anything is copied, so a wrong one leaves out untouched.
    if (passCode != s_.passCode) return veskBadArgument;
    out = s_.cur().mda;
    return veskOK;
}

// Replaces only the fields a caller may change, and only in memory. The pass code stored here is
// the one pack_mda_data later puts into row 9.
I2 Kestal6Driver::Set_MDA(I2 version, const Kestal6_MDA& in) {
    if (version != kRecordVersion) return veskInvalidVersion;
    if (in.PassCode != s_.passCode) return veskBadArgument;
    // Versions and the platform stay as the instrument reported them.
    Kestal6_MDA& m = s_.cur().mda;
    m.LayoutVersion = in.LayoutVersion;
    m.ManufacturerID = in.ManufacturerID;
    m.ModelID = in.ModelID;
    m.PassCode = in.PassCode;
    std::copy(std::begin(in.MANF_reserve), std::end(in.MANF_reserve), std::begin(m.MANF_reserve));
    return veskOK;
}

// Changes only the code that later calls are compared with. To bring a new code 7 into the
// instrument, follow with Set_MDA on a record whose PassCode is 7, and then LoadMDA.
I2 Kestal6Driver::Set_PassCode(I2 currentPassCode, I2 newPassCode) {
    if (currentPassCode != s_.passCode) return veskBadArgument;
    s_.passCode = newPassCode;
    return veskOK;
}

// Applies from the next conversion on; a high/low view already computed is not updated here.
I2 Kestal6Driver::Set_HighLow_HighReference(I2 level) {
    if (level < 70 || level > 90) return veskBadArgument;
    s_.highReference = level;
    return veskOK;
}

I2 Kestal6Driver::Get_HighLow_HighReference(I2& level) {
    level = s_.highReference;
    return veskOK;
}

I2 Kestal6Driver::getParameterNames(std::int32_t index, char* text) {
    if (index > numberOfProgParams) return veskBadArgument;
    std::strcpy(text, "hellow");
    return veskOK;
}

// The error list is kept in param_errors, not per ear, and InitializeDriver empties it, so errors
// have to be fetched before the driver is initialised again.
I2 Kestal6Driver::haveAnyParamErrors() {
    return static_cast<I2>(param_errors::haveAny());
}

// Both buffers are passed on without a length, so the caller must provide enough room for the
// texts.
I2 Kestal6Driver::GetNextParamError(char* paramName, char* errorDescription) {
    return static_cast<I2>(param_errors::next(paramName, errorDescription));
}

}  // namespace kestal6
