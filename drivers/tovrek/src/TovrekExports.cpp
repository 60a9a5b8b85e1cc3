// Entry points of Tovrek.so: check the arguments, forward to the driver, let no exception out.
#include <cstdint>

#include "TovrekDriver.h"
#include "boxlibs/nl_threewire.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/ExportGuard.h"
#include "platform/Abi.h"

using tovrek::driver;
using tovrek::I2;

namespace {

// The NOAHlink library keeps one callback of each kind: clear the old one, then hand on the new.
std::int32_t handOn(std::int32_t(VT_STDCALL* setter)(TNlCallback), TNlCallback callback) {
    // The answer to the clearing call is dropped; only the second call's code reaches the caller.
    // Passing null simply leaves the callback cleared.
    setter(nullptr);
    return setter(callback);
}
}  // namespace

// Contains the return, so it has to be the last statement of an entry point. driver() is called
// inside the guarded lambda, which puts the first construction of the driver under the guard as
// well.
#define TV_FORWARD(call) return vt::boxes::guarded([&] { return driver().call; })

// To be called again after a close or a change of interface, since a closed ear refuses reads,
// loads, locks and audio.
VT_EXPORT I2 VT_STDCALL Tovrek_Initialize() {
    TV_FORWARD(Tovrek_Initialize());
}
// Closes for both ears, whichever side is selected.
VT_EXPORT I2 VT_STDCALL Tovrek_Close() {
    TV_FORWARD(Tovrek_Close());
}
VT_EXPORT I2 VT_STDCALL Tovrek_Connected() {
    TV_FORWARD(Tovrek_Connected());
}
// readManf fetches the detection rows only; other values lead to a read of the whole page.
VT_EXPORT I2 VT_STDCALL Tovrek_Read(I2 page) {
    TV_FORWARD(Tovrek_Read(page));
}
// loadUpdates sends only rows that changed or were torn by a failed load, and succeeds when there
// are none.
VT_EXPORT I2 VT_STDCALL Tovrek_Load(I2 page) {
    TV_FORWARD(Tovrek_Load(page));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Lock() {
    TV_FORWARD(Tovrek_Lock());
}
VT_EXPORT I2 VT_STDCALL Tovrek_Audio_on() {
    TV_FORWARD(Tovrek_Audio_on());
}
VT_EXPORT I2 VT_STDCALL Tovrek_Mute() {
    TV_FORWARD(Tovrek_Mute());
}
VT_EXPORT I2 VT_STDCALL Tovrek_Detect(Tovrek_Detect_data* data) {
    // Has to stand before the forward: the driver takes a reference, and dereferencing a null
    // pointer is undefined behaviour that no exception guard can catch.
    VT_NEED_ARG(data);
    TV_FORWARD(Tovrek_Detect(*data));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Get_last_interface_error() {
    TV_FORWARD(Tovrek_Get_last_interface_error());
}
VT_EXPORT I2 VT_STDCALL Tovrek_Get_params(I2 version, Tovrek_Params* params) {
    VT_NEED_ARG(params);
    TV_FORWARD(Tovrek_Get_params(version, *params));
}
// The record is copied into the selected ear only; a load is needed to bring it to the instrument.
VT_EXPORT I2 VT_STDCALL Tovrek_Set_params(I2 version, const Tovrek_Params* params) {
    VT_NEED_ARG(params);
    TV_FORWARD(Tovrek_Set_params(version, *params));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Get_config(I2 version, Tovrek_Config* config) {
    VT_NEED_ARG(config);
    TV_FORWARD(Tovrek_Get_config(version, *config));
}
// The factory words in the record are ignored unless its test field holds the marker that permits
// changing them.
VT_EXPORT I2 VT_STDCALL Tovrek_Set_config(I2 version, const Tovrek_Config* config) {
    VT_NEED_ARG(config);
    TV_FORWARD(Tovrek_Set_config(version, *config));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Get_active_program(I2* program) {
    VT_NEED_ARG(program);
    TV_FORWARD(Tovrek_Get_active_program(*program));
}
// Also sends the audio command when the ear is open, so it can fail on the box although the
// program was stored.
VT_EXPORT I2 VT_STDCALL Tovrek_Set_active_program(I2 program) {
    TV_FORWARD(Tovrek_Set_active_program(program));
}
// The quiet counterpart: it stores the program and sends nothing.
VT_EXPORT I2 VT_STDCALL Tovrek_SetProgram(I2 program) {
    TV_FORWARD(Tovrek_SetProgram(program));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Get_RL_channel(I2* channel) {
    VT_NEED_ARG(channel);
    TV_FORWARD(Tovrek_Get_RL_channel(*channel));
}
// Select the side before the calls that work on an ear, because the driver looks the channel up
// anew in every one of them.
VT_EXPORT I2 VT_STDCALL Tovrek_Set_RL_channel(I2 channel) {
    TV_FORWARD(Tovrek_Set_RL_channel(channel));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Get_interface_type(I2* type) {
    VT_NEED_ARG(type);
    TV_FORWARD(Tovrek_Get_interface_type(*type));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Set_interface_type(I2 type) {
    TV_FORWARD(Tovrek_Set_interface_type(type));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Set_platform_id(I2 id) {
    TV_FORWARD(Tovrek_Set_platform_id(id));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Set_mic_response(const Tovrek_Response* curve) {
    VT_NEED_ARG(curve);
    TV_FORWARD(Tovrek_Set_mic_response(*curve));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Set_mic_response_Int(const Tovrek_Response_Int* curve) {
    VT_NEED_ARG(curve);
    TV_FORWARD(Tovrek_Set_mic_response_Int(*curve));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Set_rec_response(const Tovrek_Response* curve) {
    VT_NEED_ARG(curve);
    TV_FORWARD(Tovrek_Set_rec_response(*curve));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Set_rec_response_Int(const Tovrek_Response_Int* curve) {
    VT_NEED_ARG(curve);
    TV_FORWARD(Tovrek_Set_rec_response_Int(*curve));
}
VT_EXPORT I2 VT_STDCALL Tovrek_Get_FR_array(I2 level, Tovrek_Response* curve) {
    VT_NEED_ARG(curve);
    TV_FORWARD(Tovrek_Get_FR_array(level, *curve));
}
// The same curve as Tovrek_Get_FR_array, in whole tenths cut toward zero.
VT_EXPORT I2 VT_STDCALL Tovrek_Get_IntFR_array(I2 level, Tovrek_Response_Int* curve) {
    VT_NEED_ARG(curve);
    TV_FORWARD(Tovrek_Get_IntFR_array(level, *curve));
}
// The driver ignores both arguments; they only keep their place in the signature.
VT_EXPORT I2 VT_STDCALL Tovrek_SetToTest(I2 datVersion, I2 manId) {
    TV_FORWARD(Tovrek_SetToTest(datVersion, manId));
}
// Overwrites program 0 of the selected ear and makes it the active one; on failure the ear is put
// back as it was.
VT_EXPORT I2 VT_STDCALL Tovrek_AutoFit(I2 datVersion, I2 manId, const Tovrek_Target* target) {
    VT_NEED_ARG(target);
    TV_FORWARD(Tovrek_AutoFit(datVersion, manId, *target));
}
VT_EXPORT I2 VT_STDCALL Tovrek_TestTone(I2 numBeeps) {
    TV_FORWARD(Tovrek_TestTone(numBeeps));
}
VT_EXPORT I2 VT_STDCALL Tovrek_GetEEPROMData() {
    TV_FORWARD(Tovrek_GetEEPROMData());
}
VT_EXPORT I2 VT_STDCALL Tovrek_SetValidationMode(I2 mode) {
    TV_FORWARD(Tovrek_SetValidationMode(mode));
}
VT_EXPORT I2 VT_STDCALL Tovrek_LoadVCTable(const Tovrek_VC_Array* table) {
    VT_NEED_ARG(table);
    TV_FORWARD(Tovrek_LoadVCTable(*table));
}
VT_EXPORT I2 VT_STDCALL Tovrek_PlayTone(I2 freq, I2 level, I2 duration) {
    TV_FORWARD(Tovrek_PlayTone(freq, level, duration));
}
VT_EXPORT I2 VT_STDCALL Tovrek_SetVC_Start(I2 start) {
    TV_FORWARD(Tovrek_SetVC_Start(start));
}
VT_EXPORT I2 VT_STDCALL Tovrek_GetVC_Start(I2* start) {
    VT_NEED_ARG(start);
    TV_FORWARD(Tovrek_GetVC_Start(*start));
}

// This setter and the three after it go straight to the NOAHlink library, outside the driver and
// its guard, and answer that library's own code.
VT_EXPORT std::int32_t VT_STDCALL SetSystemErrorCallback(TNlCallback callback) {
    return handOn(_nl_setSystemErrorCallback, callback);
}
VT_EXPORT std::int32_t VT_STDCALL SetBatteryStatusCallback(TNlCallback callback) {
    return handOn(_nl_setBatteryStatusCallback, callback);
}
VT_EXPORT std::int32_t VT_STDCALL SetPowerOffCallback(TNlCallback callback) {
    return handOn(_nl_setPowerOffCallback, callback);
}
VT_EXPORT std::int32_t VT_STDCALL SetChannelErrorCallback(TNlCallback callback) {
    return handOn(_nl_setChannelErrorCallback, callback);
}
