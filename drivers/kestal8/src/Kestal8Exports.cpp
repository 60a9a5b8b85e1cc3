// Entry points of Kestal8.so: check the arguments, forward to the driver, let no exception out.
#include <cstdint>

#include "Kestal8Driver.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/ExportGuard.h"
#include "platform/Abi.h"

using kestal8::driver;
using kestal8::Generic_Detect_data;
using kestal8::I2;

// Expands to a whole return statement, so it must come last in an export. driver() is called
// inside the lambda, which puts a failure while the driver is first reached under the same guard
// as the call itself. The lambda captures by reference, so arguments are read during the call and
// not copied beforehand. Because `call` is pasted after `driver().`, Close() here means the
// driver's method and not the export of the same name.
#define K8_FORWARD(call) return vt::boxes::guarded([&] { return driver().call; })

VT_EXPORT I2 VT_STDCALL Set_extension(const char* path) {
    // The pointer check has to stand outside and before the forward. In the exports that take a
    // struct or an output value, the forward dereferences the pointer to bind the driver's
    // reference parameter, so a null must be turned away first.
    VT_NEED_ARG(path);
    K8_FORWARD(Set_extension(path));
}
VT_EXPORT I2 VT_STDCALL InitializeDriver() {
    K8_FORWARD(InitializeDriver());
}
VT_EXPORT I2 VT_STDCALL Close() {
    K8_FORWARD(Close());
}
VT_EXPORT I2 VT_STDCALL Connected() {
    K8_FORWARD(Connected());
}
VT_EXPORT I2 VT_STDCALL isConnectedStealth() {
    K8_FORWARD(isConnectedStealth());
}
// Plain numbers such as the page are passed on as they come; judging their range is left to the
// driver.
VT_EXPORT I2 VT_STDCALL Read(I2 page) {
    K8_FORWARD(Read(page));
}
VT_EXPORT I2 VT_STDCALL Load(I2 page) {
    K8_FORWARD(Load(page));
}
VT_EXPORT I2 VT_STDCALL Lock() {
    K8_FORWARD(Lock());
}
VT_EXPORT I2 VT_STDCALL Audio_on(I2 program) {
    K8_FORWARD(Audio_on(program));
}
VT_EXPORT I2 VT_STDCALL Detect(Generic_Detect_data* data) {
    VT_NEED_ARG(data);
    K8_FORWARD(Detect(*data));
}
VT_EXPORT I2 VT_STDCALL Mute() {
    K8_FORWARD(Mute());
}
VT_EXPORT I2 VT_STDCALL Get_params(I2 version, Kestal8_Params* params) {
    // Only the pointer is checked at this level. The version goes to the driver together with the
    // struct.
    VT_NEED_ARG(params);
    K8_FORWARD(Get_params(version, *params));
}
VT_EXPORT I2 VT_STDCALL Set_params(I2 version, const Kestal8_Params* params) {
    VT_NEED_ARG(params);
    K8_FORWARD(Set_params(version, *params));
}
VT_EXPORT I2 VT_STDCALL Get_config(I2 version, Kestal8_Config* config) {
    VT_NEED_ARG(config);
    K8_FORWARD(Get_config(version, *config));
}
VT_EXPORT I2 VT_STDCALL Set_config(I2 version, const Kestal8_Config* config) {
    VT_NEED_ARG(config);
    K8_FORWARD(Set_config(version, *config));
}
VT_EXPORT I2 VT_STDCALL Get_Voice_Prompt_Language(I2* language) {
    VT_NEED_ARG(language);
    K8_FORWARD(Get_Voice_Prompt_Language(*language));
}
// The engine looks up its ear state by the box layer's RL channel on each command, so the two ears
// keep separate pages, parameters and detect data.
VT_EXPORT I2 VT_STDCALL Set_RL_channel(I2 channel) {
    K8_FORWARD(Set_RL_channel(channel));
}
VT_EXPORT I2 VT_STDCALL Get_RL_channel(I2* channel) {
    VT_NEED_ARG(channel);
    K8_FORWARD(Get_RL_channel(*channel));
}
// The type changes how the engine behaves: with the simulation type its commands return veskOK
// before a frame is built, and with Noahlink the Connected exchange is 16 bits long.
VT_EXPORT I2 VT_STDCALL Set_interface_type(I2 type) {
    K8_FORWARD(Set_interface_type(type));
}
VT_EXPORT I2 VT_STDCALL Get_interface_type(I2* type) {
    VT_NEED_ARG(type);
    K8_FORWARD(Get_interface_type(*type));
}
VT_EXPORT I2 VT_STDCALL Get_last_interface_error() {
    K8_FORWARD(Get_last_interface_error());
}
VT_EXPORT I2 VT_STDCALL Get_active_program(I2* program) {
    VT_NEED_ARG(program);
    K8_FORWARD(Get_active_program(*program));
}
VT_EXPORT I2 VT_STDCALL Set_active_program(I2 program) {
    K8_FORWARD(Set_active_program(program));
}
VT_EXPORT I2 VT_STDCALL SetProgram(I2 program) {
    K8_FORWARD(SetProgram(program));
}
VT_EXPORT I2 VT_STDCALL Get_FR_array(I2 input_level, Kestal8_Response* response) {
    VT_NEED_ARG(response);
    K8_FORWARD(Get_FR_array(input_level, *response));
}
VT_EXPORT I2 VT_STDCALL Set_mic_response(const Kestal8_Response* response) {
    VT_NEED_ARG(response);
    K8_FORWARD(Set_mic_response(*response));
}
VT_EXPORT I2 VT_STDCALL Set_rec_response(const Kestal8_Response* response) {
    VT_NEED_ARG(response);
    K8_FORWARD(Set_rec_response(*response));
}
VT_EXPORT I2 VT_STDCALL SetRec_Saturation(float level) {
    K8_FORWARD(SetRec_Saturation(level));
}
VT_EXPORT I2 VT_STDCALL SetToTest(I2 datversion, I2 manId) {
    K8_FORWARD(SetToTest(datversion, manId));
}
VT_EXPORT I2 VT_STDCALL AutoFit(I2 datversion, I2 manId, const Kestal8_Target* target) {
    VT_NEED_ARG(target);
    K8_FORWARD(AutoFit(datversion, manId, *target));
}
VT_EXPORT I2 VT_STDCALL AutoFit2(I2 earmold, const Kestal8_Target2* target) {
    VT_NEED_ARG(target);
    K8_FORWARD(AutoFit2(earmold, *target));
}
VT_EXPORT I2 VT_STDCALL Set_platform_id(I2 id) {
    K8_FORWARD(Set_platform_id(id));
}
// All three arguments have the same type, so the compiler would not notice a swapped pair. Keep
// their order equal to that of the driver's method.
VT_EXPORT I2 VT_STDCALL TestPrompt(I2 numBeeps, I2 prompt1, I2 prompt2) {
    K8_FORWARD(TestPrompt(numBeeps, prompt1, prompt2));
}
VT_EXPORT I2 VT_STDCALL GetEEPROMData() {
    K8_FORWARD(GetEEPROMData());
}
VT_EXPORT I2 VT_STDCALL SetValidationMode(I2 mode) {
    K8_FORWARD(SetValidationMode(mode));
}
VT_EXPORT I2 VT_STDCALL PlayTone(I2 freq, I2 level, I2 duration) {
    K8_FORWARD(PlayTone(freq, level, duration));
}
VT_EXPORT I2 VT_STDCALL SetActive_VCPos(I2 position) {
    K8_FORWARD(SetActive_VCPos(position));
}
VT_EXPORT I2 VT_STDCALL Get_DataLog(I2 version, Kestal8_DataLog* log) {
    VT_NEED_ARG(log);
    K8_FORWARD(Get_DataLog(version, *log));
}
VT_EXPORT I2 VT_STDCALL Reset_DataLog(I2 version) {
    K8_FORWARD(Reset_DataLog(version));
}
