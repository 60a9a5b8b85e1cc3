// Entry points of Kestal6.so: check the arguments, forward to the driver, let no exception out.
#include <cstdint>

#include "Kestal6Driver.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/ExportGuard.h"
#include "platform/Abi.h"

using kestal6::driver;
using kestal6::I2;
using vt::boxes::veskOK;

// Expands to a return statement, so it has to be the last thing in an entry point. driver() is
// called inside the lambda, which puts the construction of the driver under the same guard as the
// call itself. The arguments are captured by reference, including pointers that are dereferenced
// in the call.
#define K6_FORWARD(call) return vt::boxes::guarded([&] { return driver().call; })

VT_EXPORT I2 VT_STDCALL InitializeDriver() {
    K6_FORWARD(InitializeDriver());
}
VT_EXPORT I2 VT_STDCALL Close() {
    K6_FORWARD(Close());
}
VT_EXPORT I2 VT_STDCALL Set_extension(const char* path) {
    // The argument test has to stand before the forward in every entry point that takes a pointer.
    // Where the driver expects a reference, the forward dereferences the pointer, and that must
    // not happen with null.
    VT_NEED_ARG(path);
    K6_FORWARD(Set_extension(path));
}
// The engine treats box type 2 as simulation: run_command then returns veskOK without an exchange,
// so a success code alone does not show that an instrument answered.
VT_EXPORT I2 VT_STDCALL Set_interface_type(I2 type) {
    K6_FORWARD(Set_interface_type(type));
}
VT_EXPORT I2 VT_STDCALL Get_interface_type(I2* type) {
    VT_NEED_ARG(type);
    K6_FORWARD(Get_interface_type(*type));
}
VT_EXPORT I2 VT_STDCALL Set_RL_channel(I2 ear) {
    K6_FORWARD(Set_RL_channel(ear));
}
VT_EXPORT I2 VT_STDCALL Get_RL_channel(I2* ear) {
    VT_NEED_ARG(ear);
    K6_FORWARD(Get_RL_channel(*ear));
}
VT_EXPORT I2 VT_STDCALL Get_last_interface_error() {
    K6_FORWARD(Get_last_interface_error());
}

VT_EXPORT I2 VT_STDCALL Read(I2 page) {
    K6_FORWARD(Read(page));
}
VT_EXPORT I2 VT_STDCALL ReadParams() {
    K6_FORWARD(ReadParams());
}
VT_EXPORT I2 VT_STDCALL ReadConfig() {
    K6_FORWARD(ReadConfig());
}
VT_EXPORT I2 VT_STDCALL ReadMDA() {
    K6_FORWARD(ReadMDA());
}
VT_EXPORT I2 VT_STDCALL Load(I2 page) {
    K6_FORWARD(Load(page));
}
VT_EXPORT I2 VT_STDCALL LoadParams() {
    K6_FORWARD(LoadParams());
}
VT_EXPORT I2 VT_STDCALL LoadParamUpdates() {
    K6_FORWARD(LoadParamUpdates());
}
VT_EXPORT I2 VT_STDCALL LoadConfig() {
    K6_FORWARD(LoadConfig());
}
VT_EXPORT I2 VT_STDCALL LoadMDA() {
    K6_FORWARD(LoadMDA());
}
VT_EXPORT I2 VT_STDCALL Lock(I2 page) {
    K6_FORWARD(Lock(page));
}
VT_EXPORT I2 VT_STDCALL LockParams() {
    K6_FORWARD(LockParams());
}
VT_EXPORT I2 VT_STDCALL LockConfig() {
    K6_FORWARD(LockConfig());
}
VT_EXPORT I2 VT_STDCALL LockMDA() {
    K6_FORWARD(LockMDA());
}

// Engine::connected tells an instrument of another platform (veskWrongInstrument) from an exchange
// that failed, which keeps its own error code.
VT_EXPORT I2 VT_STDCALL Connected() {
    K6_FORWARD(Connected());
}
// Callers should initialise the record themselves. Engine::detect leaves its output unwritten in
// simulation and when reading this platform's own detect pages fails, yet it fills it with
// whatever arrived when a foreign platform's read fails.
VT_EXPORT I2 VT_STDCALL Detect(Generic_Detect_data* data) {
    VT_NEED_ARG(data);
    K6_FORWARD(Detect(*data));
}
VT_EXPORT I2 VT_STDCALL Mute() {
    K6_FORWARD(Mute());
}
VT_EXPORT I2 VT_STDCALL Audio_on(I2 program) {
    K6_FORWARD(Audio_on(program));
}
VT_EXPORT I2 VT_STDCALL Set_active_program(I2 program) {
    K6_FORWARD(Set_active_program(program));
}
VT_EXPORT I2 VT_STDCALL SetProgram(I2 program) {
    K6_FORWARD(SetProgram(program));
}
VT_EXPORT I2 VT_STDCALL Get_active_program(I2* program) {
    VT_NEED_ARG(program);
    K6_FORWARD(Get_active_program(*program));
}
VT_EXPORT I2 VT_STDCALL Set_Active_VC_Position(I2 position) {
    K6_FORWARD(Set_Active_VC_Position(position));
}
VT_EXPORT I2 VT_STDCALL Set_Autofit_Matrix_gain_ceiling(I2 ceiling) {
    K6_FORWARD(Set_Autofit_Matrix_gain_ceiling(ceiling));
}
VT_EXPORT I2 VT_STDCALL Get_Autofit_Matrix_gain_ceiling(I2* ceiling) {
    VT_NEED_ARG(ceiling);
    K6_FORWARD(Get_Autofit_Matrix_gain_ceiling(*ceiling));
}
VT_EXPORT I2 VT_STDCALL Set_platform_id(I2 id) {
    K6_FORWARD(Set_platform_id(id));
}
// No length crosses this interface, so the caller must supply the whole curve. The response model
// uses one value for each of its Kestal6ResponsePoints grid points.
VT_EXPORT I2 VT_STDCALL Set_mic_response(const float* response) {
    VT_NEED_ARG(response);
    K6_FORWARD(Set_mic_response(response));
}
VT_EXPORT I2 VT_STDCALL Set_rec_response(const float* response) {
    VT_NEED_ARG(response);
    K6_FORWARD(Set_rec_response(response));
}
VT_EXPORT I2 VT_STDCALL SetRec_Saturation(float level) {
    K6_FORWARD(SetRec_Saturation(level));
}
// The caller provides the output array, again without a length, and it must have room for the
// whole response.
VT_EXPORT I2 VT_STDCALL Get_FR_array(I2 inputLevel, float* response) {
    VT_NEED_ARG(response);
    K6_FORWARD(Get_FR_array(inputLevel, response));
}
// The first two arguments keep their place in the signature but are ignored. The target is passed
// by value, so the size and layout of Kestal6_Target belong to the binary interface: changing the
// record breaks callers that are already built.
VT_EXPORT I2 VT_STDCALL AutoFit(I2 /*Datversion*/, I2 /*ManID*/, Kestal6_Target target) {
    K6_FORWARD(AutoFit(target));
}
// Both arguments are accepted for the sake of the signature and have no effect.
VT_EXPORT I2 VT_STDCALL SetToTest(I2 /*Datversion*/, I2 /*ManID*/) {
    K6_FORWARD(SetToTest());
}
VT_EXPORT I2 VT_STDCALL TestTone(I2 numBeeps) {
    K6_FORWARD(TestTone(numBeeps));
}
VT_EXPORT I2 VT_STDCALL GetEEPROMData() {
    K6_FORWARD(GetEEPROMData());
}
VT_EXPORT I2 VT_STDCALL SetValidationMode(I2 mode) {
    K6_FORWARD(SetValidationMode(mode));
}
// The engine packs each of the three values into a 16-bit field of a single frame.
VT_EXPORT I2 VT_STDCALL PlayValidationTone(I2 freq, I2 level, I2 duration) {
    K6_FORWARD(PlayValidationTone(freq, level, duration));
}

VT_EXPORT I2 VT_STDCALL Get_paramsClassic(I2 version, Kestal6_ParamsClassic* params) {
    VT_NEED_ARG(params);
    K6_FORWARD(Get_paramsClassic(version, *params));
}
// The pointer is not const because the driver method takes a non-const reference, so the caller's
// record may be changed by the call.
VT_EXPORT I2 VT_STDCALL Set_paramsClassic(I2 version, Kestal6_ParamsClassic* params) {
    VT_NEED_ARG(params);
    K6_FORWARD(Set_paramsClassic(version, *params));
}
VT_EXPORT I2 VT_STDCALL Get_paramsHighLowGain(I2 version, Kestal6_ParamsHighLowGain* params) {
    VT_NEED_ARG(params);
    K6_FORWARD(Get_paramsHighLowGain(version, *params));
}
VT_EXPORT I2 VT_STDCALL Set_paramsHighLowGain(I2 version, Kestal6_ParamsHighLowGain* params) {
    VT_NEED_ARG(params);
    K6_FORWARD(Set_paramsHighLowGain(version, *params));
}
VT_EXPORT I2 VT_STDCALL Get_config(I2 dllversion, Kestal6_Config* config) {
    VT_NEED_ARG(config);
    K6_FORWARD(Get_config(dllversion, *config));
}
VT_EXPORT I2 VT_STDCALL Set_config(I2 dllversion, Kestal6_Config* config) {
    VT_NEED_ARG(config);
    K6_FORWARD(Set_config(dllversion, *config));
}
VT_EXPORT I2 VT_STDCALL Get_Auto_Save_Flag(I2* flag) {
    VT_NEED_ARG(flag);
    K6_FORWARD(Get_Auto_Save_Flag(*flag));
}
VT_EXPORT I2 VT_STDCALL Set_Auto_Save_Flag(I2 flag) {
    K6_FORWARD(Set_Auto_Save_Flag(flag));
}
VT_EXPORT I2 VT_STDCALL Get_MDA(I2 passCode, I2 version, Kestal6_MDA* mda) {
    // Tested before the pointer, so a wrong version gives veskInvalidVersion even when mda is
    // null. The parameter and configuration entry points instead pass their version on to the
    // driver.
    if (version != 1) return vt::boxes::veskInvalidVersion;
    VT_NEED_ARG(mda);
    K6_FORWARD(Get_MDA(passCode, version, *mda));
}
VT_EXPORT I2 VT_STDCALL Set_MDA(I2 version, const Kestal6_MDA* mda) {
    // Same order as in Get_MDA: the version decides first, then the pointer is tested.
    if (version != 1) return vt::boxes::veskInvalidVersion;
    VT_NEED_ARG(mda);
    K6_FORWARD(Set_MDA(version, *mda));
}
VT_EXPORT I2 VT_STDCALL Set_PassCode(I2 currentPassCode, I2 newPassCode) {
    K6_FORWARD(Set_PassCode(currentPassCode, newPassCode));
}
VT_EXPORT I2 VT_STDCALL Set_HighLow_HighReference(I2 level) {
    K6_FORWARD(Set_HighLow_HighReference(level));
}
VT_EXPORT I2 VT_STDCALL Get_HighLow_HighReference(I2* level) {
    VT_NEED_ARG(level);
    K6_FORWARD(Get_HighLow_HighReference(*level));
}
// text is a plain output buffer without a size, so the caller has to reserve enough room for the
// longest name.
VT_EXPORT I2 VT_STDCALL getParameterNames(std::int32_t index, char* text) {
    VT_NEED_ARG(text);
    K6_FORWARD(getParameterNames(index, text));
}
VT_EXPORT I2 VT_STDCALL haveAnyParamErrors() {
    K6_FORWARD(haveAnyParamErrors());
}
// Both buffers are required. A caller interested in only one of the texts still has to pass the
// other, since either null ends the call before the driver is asked.
VT_EXPORT I2 VT_STDCALL GetNextParamError(char* paramName, char* errorDescription) {
    VT_NEED_ARG(paramName);
    VT_NEED_ARG(errorDescription);
    K6_FORWARD(GetNextParamError(paramName, errorDescription));
}
