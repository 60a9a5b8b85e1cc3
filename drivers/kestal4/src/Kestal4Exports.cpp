// Entry points of Kestal4.so: check the arguments, forward to the driver, let no exception out.
#include <cstdint>

#include "Kestal4Driver.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/ExportGuard.h"
#include "platform/Abi.h"

using kestal4::driver;
using kestal4::I2;
using kestal4::I4;

// Contains the return, so it has to be the last statement of an entry point. driver() is called
// inside the guarded lambda, so an exception while the instance is first being built is caught as
// well. Pointers are dereferenced in there too, which is why each argument check stands before the
// macro.
#define K4_FORWARD(call) return vt::boxes::guarded([&] { return driver().call; })

VT_EXPORT I2 VT_STDCALL Set_extension(const char* path) {
    VT_NEED_ARG(path);
    K4_FORWARD(Set_extension(path));
}
// A change of box can run the driver's Close, after which InitializeDriver is needed again.
VT_EXPORT I2 VT_STDCALL Set_interface_type(I2 type) {
    K4_FORWARD(Set_interface_type(type));
}
VT_EXPORT I2 VT_STDCALL Get_interface_type(I2* type) {
    VT_NEED_ARG(type);
    K4_FORWARD(Get_interface_type(*type));
}
VT_EXPORT I2 VT_STDCALL InitializeDriver() {
    K4_FORWARD(InitializeDriver());
}
VT_EXPORT I2 VT_STDCALL Close() {
    K4_FORWARD(Close());
}
VT_EXPORT I2 VT_STDCALL Get_last_interface_error() {
    K4_FORWARD(Get_last_interface_error());
}
VT_EXPORT I2 VT_STDCALL Set_RL_channel(I2 channel) {
    K4_FORWARD(Set_RL_channel(channel));
}
VT_EXPORT I2 VT_STDCALL Get_RL_channel(I2* channel) {
    VT_NEED_ARG(channel);
    K4_FORWARD(Get_RL_channel(*channel));
}
VT_EXPORT I2 VT_STDCALL haveAnyParamErrors() {
    K4_FORWARD(haveAnyParamErrors());
}
// No buffer sizes are passed, so the caller must provide room for the longest name and
// description.
VT_EXPORT I2 VT_STDCALL GetNextParamError(char* paramName, char* errorDescription) {
    VT_NEED_ARG(paramName);
    VT_NEED_ARG(errorDescription);
    K4_FORWARD(GetNextParamError(paramName, errorDescription));
}

VT_EXPORT I2 VT_STDCALL Connected() {
    K4_FORWARD(Connected());
}
// In simulation the call succeeds but leaves the record unwritten.
VT_EXPORT I2 VT_STDCALL Detect(kestal4::Generic_Detect_data* detect) {
    VT_NEED_ARG(detect);
    K4_FORWARD(Detect(*detect));
}
VT_EXPORT I2 VT_STDCALL Read(I2 section) {
    K4_FORWARD(Read(section));
}
// Uses the records as last set or read; setters alone send nothing to the instrument.
VT_EXPORT I2 VT_STDCALL Load(I2 section) {
    K4_FORWARD(Load(section));
}
VT_EXPORT I2 VT_STDCALL Lock(I2 section) {
    K4_FORWARD(Lock(section));
}
VT_EXPORT I2 VT_STDCALL Audio_on(I2 program) {
    K4_FORWARD(Audio_on(program));
}
VT_EXPORT I2 VT_STDCALL Mute() {
    K4_FORWARD(Mute());
}
VT_EXPORT I2 VT_STDCALL TestTone(I2 numBeeps) {
    K4_FORWARD(TestTone(numBeeps));
}
VT_EXPORT I2 VT_STDCALL GetEEPROMData() {
    K4_FORWARD(GetEEPROMData());
}
VT_EXPORT I2 VT_STDCALL Set_Active_VC_Position(I2 position) {
    K4_FORWARD(Set_Active_VC_Position(position));
}

VT_EXPORT I2 VT_STDCALL Get_params(I2 version, Kestal4_Params* params) {
    VT_NEED_ARG(params);
    K4_FORWARD(Get_params(version, *params));
}
// The version is checked before the record is looked at. The pointer is not const because the
// range check works on the caller's record itself.
VT_EXPORT I2 VT_STDCALL Set_params(I2 version, Kestal4_Params* params) {
    VT_NEED_ARG(params);
    K4_FORWARD(Set_params(version, *params));
}
VT_EXPORT I2 VT_STDCALL Get_config(I2 version, Kestal4_Config* config) {
    VT_NEED_ARG(config);
    K4_FORWARD(Get_config(version, *config));
}
// On return the caller's Active_PGM holds the ear's active program, whatever was passed in.
VT_EXPORT I2 VT_STDCALL Set_config(I2 version, Kestal4_Config* config) {
    VT_NEED_ARG(config);
    K4_FORWARD(Set_config(version, *config));
}
VT_EXPORT I2 VT_STDCALL Get_MDA(I4 passCode, I2 version, Kestal4_MDA* mda) {
    VT_NEED_ARG(mda);
    K4_FORWARD(Get_MDA(passCode, version, *mda));
}
// The pointer is not const here, but the driver takes the record as const and leaves it unchanged.
VT_EXPORT I2 VT_STDCALL Set_MDA(I2 version, Kestal4_MDA* mda) {
    VT_NEED_ARG(mda);
    K4_FORWARD(Set_MDA(version, *mda));
}
VT_EXPORT I2 VT_STDCALL Set_PassCode(I4 currentPassCode, I4 newPassCode) {
    K4_FORWARD(Set_PassCode(currentPassCode, newPassCode));
}
VT_EXPORT I2 VT_STDCALL Set_platform_id(I2 id) {
    K4_FORWARD(Set_platform_id(id));
}
// The two unnamed arguments are ignored; they stay because callers of the binary interface pass
// them.
VT_EXPORT I2 VT_STDCALL SetToTest(I2, I2) {
    K4_FORWARD(SetToTest());
}

VT_EXPORT I2 VT_STDCALL Get_active_program(I2* program) {
    VT_NEED_ARG(program);
    K4_FORWARD(Get_active_program(*program));
}
VT_EXPORT I2 VT_STDCALL SetProgram(I2 program) {
    K4_FORWARD(SetProgram(program));
}
// Differs from SetProgram in that, outside simulation, it also sends the audio-on command.
VT_EXPORT I2 VT_STDCALL Set_active_program(I2 program) {
    K4_FORWARD(Set_active_program(program));
}

// Only the target is used; the first two arguments are accepted and ignored. The target is kept in
// the current ear before the fit runs.
VT_EXPORT I2 VT_STDCALL AutoFit(I2, I2, Kestal4_Target* target) {
    VT_NEED_ARG(target);
    K4_FORWARD(AutoFit(*target));
}
VT_EXPORT I2 VT_STDCALL Get_Autofit_Matrix_gain_ceiling(I2* ceiling) {
    VT_NEED_ARG(ceiling);
    K4_FORWARD(Get_Autofit_Matrix_gain_ceiling(*ceiling));
}
VT_EXPORT I2 VT_STDCALL Set_Autofit_Matrix_gain_ceiling(I2 ceiling) {
    K4_FORWARD(Set_Autofit_Matrix_gain_ceiling(ceiling));
}
VT_EXPORT I2 VT_STDCALL Set_mic_response(Kestal4_Response* response) {
    VT_NEED_ARG(response);
    K4_FORWARD(Set_mic_response(*response));
}
VT_EXPORT I2 VT_STDCALL Set_rec_response(Kestal4_Response* response) {
    VT_NEED_ARG(response);
    K4_FORWARD(Set_rec_response(*response));
}
VT_EXPORT I2 VT_STDCALL SetRec_Saturation(float level) {
    K4_FORWARD(SetRec_Saturation(level));
}
// Computed from held settings, without asking the instrument. Microphone and receiver responses
// and the saturation level should be set first, since the result depends on them.
VT_EXPORT I2 VT_STDCALL Get_FR_array(I2 inputLevel, Kestal4_Response* response) {
    VT_NEED_ARG(response);
    K4_FORWARD(Get_FR_array(inputLevel, *response));
}
