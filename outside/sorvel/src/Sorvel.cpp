// Exports of Sorvel: each forwards to the model.
#include <type_traits>

#include "chipdriverkit/ChipDriverModel.h"
#include "sorvel/SorvelApi.h"
#include "sorvel/SorvelRecords.h"

using vt::outside::answer;
using vt::outside::sorvelDriver;

// The pattern of the exports below: the model call sits in a lambda handed to answer, and what
// answer returns is the export's result. The sorvelDriver() lookup is inside the lambda as well,
// so it runs under answer and not before it. The quoted name repeats the export's own; the
// compiler does not compare the two, so a rename has to change both.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Initialize() {
    return answer([&] { return sorvelDriver().initialize("Sorvel_Initialize"); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Close() {
    return answer([&] { return sorvelDriver().close("Sorvel_Close"); });
}

// The page is signed here and goes on as given. Vesk_read takes it unsigned and has to cast.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Read(std::int16_t page) {
    return answer([&] { return sorvelDriver().read("Sorvel_Read", page); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Load(std::int16_t page) {
    return answer([&] { return sorvelDriver().load("Sorvel_Load", page); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Lock() {
    return answer([&] { return sorvelDriver().lock("Sorvel_Lock"); });
}

// Carries a program number, which Vesk_audio_on does not have. It is not compared with
// SorvelPrograms at this level.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Audio_on(std::int16_t program) {
    return answer([&] { return sorvelDriver().audioOn("Sorvel_Audio_on", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Mute() {
    return answer([&] { return sorvelDriver().mute("Sorvel_Mute"); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Connected() {
    return answer([&] { return sorvelDriver().connected("Sorvel_Connected"); });
}

// The caller owns the record and passes its address; the pointer goes to the model as it came,
// null included. The caller has to use the packed 56-byte layout, or the product and serial
// numbers land in the wrong bytes.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Detect(Sorvel_Detect_data* data) {
    return answer([&] { return sorvelDriver().detect("Sorvel_Detect", data); });
}

// The 0 is the argument with which VeskDriver tells its Vesk_ records (0) from its Vesk2_ records
// (1). Sorvel has a single set of records, so its four record exports pass 0 throughout.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Get_params(std::int16_t version, Sorvel_Params* params) {
    return answer(
        [&] { return sorvelDriver().getParams("Sorvel_Get_params", 0, version, params); });
}

// The const record marks the direction: the caller fills it and the driver reads it. The version
// goes on unchecked, as in the other exports that take one.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Set_params(std::int16_t version,
                                                    const Sorvel_Params* params) {
    return answer(
        [&] { return sorvelDriver().setParams("Sorvel_Set_params", 0, version, params); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Get_config(std::int16_t version, Sorvel_Config* config) {
    return answer(
        [&] { return sorvelDriver().getConfig("Sorvel_Get_config", 0, version, config); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Set_config(std::int16_t version,
                                                    const Sorvel_Config* config) {
    return answer(
        [&] { return sorvelDriver().setConfig("Sorvel_Set_config", 0, version, config); });
}

// Two results travel apart: the program number through the pointer, the return value from answer.
// A caller should not take the return value for the program.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Get_active_program(std::int16_t* program) {
    return answer(
        [&] { return sorvelDriver().getActiveProgram("Sorvel_Get_active_program", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Set_active_program(std::int16_t program) {
    return answer(
        [&] { return sorvelDriver().setActiveProgram("Sorvel_Set_active_program", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Set_RL_channel(std::int16_t side) {
    return answer([&] { return sorvelDriver().setRLChannel("Sorvel_Set_RL_channel", side); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Set_interface_type(std::int16_t type) {
    return answer(
        [&] { return sorvelDriver().setInterfaceType("Sorvel_Set_interface_type", type); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Set_platform_id(std::int16_t id) {
    return answer([&] { return sorvelDriver().setPlatformId("Sorvel_Set_platform_id", id); });
}

// A bare pointer carries no length, and none is passed on; only the parameter name tells the
// caller how many floats to supply. The same goes for the other array exports below.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Set_mic_response(const float* values65) {
    return answer(
        [&] { return sorvelDriver().setMicResponse("Sorvel_Set_mic_response", values65); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Set_rec_response(const float* values65) {
    return answer(
        [&] { return sorvelDriver().setRecResponse("Sorvel_Set_rec_response", values65); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_Get_FR_array(std::int16_t level, float* values65) {
    return answer(
        [&] { return sorvelDriver().getFRArray("Sorvel_Get_FR_array", level, values65); });
}

// Unlike Sorvel_Get_FR_array this one fills 16-bit integers, so the buffers of the two are not
// interchangeable: 65 elements are 130 bytes here and 260 there.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Get_IntFR_array(std::int16_t level,
                                                         std::int16_t* points65) {
    return answer(
        [&] { return sorvelDriver().getIntFRArray("Sorvel_Get_IntFR_array", level, points65); });
}

// The size goes along with the pointer, here 92 bytes. sizeof looks at the type only, so a null
// target is not dereferenced in this line.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_AutoFit(std::int16_t version, std::int16_t manfId,
                                                 const Sorvel_Target* target) {
    return answer([&] {
        return sorvelDriver().autoFit("Sorvel_AutoFit", version, manfId, target, sizeof(*target));
    });
}

// This export, Sorvel_PlayTone and Sorvel_Get_DataLog have their types in SorvelApi itself; those
// of the others come from the PlainExportTypes base.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_SetValidationMode(std::int16_t mode) {
    return answer(
        [&] { return sorvelDriver().setValidationMode("Sorvel_SetValidationMode", mode); });
}

VT_EXPORT std::int16_t VT_STDCALL Sorvel_PlayTone(std::int16_t frequency, std::int16_t level,
                                                  std::int16_t duration) {
    return answer(
        [&] { return sorvelDriver().playTone("Sorvel_PlayTone", frequency, level, duration); });
}

// The size handed on is 2016 bytes, the whole log with its 500 event slots, so the caller has to
// provide the full record even when it expects few events.
VT_EXPORT std::int16_t VT_STDCALL Sorvel_Get_DataLog(std::int16_t version, Sorvel_DataLog* log) {
    return answer([&] {
        return sorvelDriver().getDataLog("Sorvel_Get_DataLog", version, log, sizeof(*log));
    });
}

// Callers bind these by name through the function types of the API header.
static_assert(std::is_same_v<decltype(&Sorvel_Initialize), SorvelApi::Initialize>);
// A changed parameter, return type or constness in an export stops the build here, before a caller
// could bind it by name and call it through the wrong pointer type. Initialize and Close share one
// signature, so the check cannot tell whether an export forwards to the right model method.
static_assert(std::is_same_v<decltype(&Sorvel_Close), SorvelApi::Close>);
static_assert(std::is_same_v<decltype(&Sorvel_Read), SorvelApi::Read>);
static_assert(std::is_same_v<decltype(&Sorvel_Load), SorvelApi::Load>);
static_assert(std::is_same_v<decltype(&Sorvel_Lock), SorvelApi::Lock>);
static_assert(std::is_same_v<decltype(&Sorvel_Audio_on), SorvelApi::Audio_on>);
static_assert(std::is_same_v<decltype(&Sorvel_Mute), SorvelApi::Mute>);
static_assert(std::is_same_v<decltype(&Sorvel_Connected), SorvelApi::Connected>);
static_assert(std::is_same_v<decltype(&Sorvel_Detect), SorvelApi::Detect>);
static_assert(std::is_same_v<decltype(&Sorvel_Get_params), SorvelApi::Get_params>);
// The pointer to const in Set_params against the plain one in Get_params makes these two types
// differ, so swapping them would fail to compile.
static_assert(std::is_same_v<decltype(&Sorvel_Set_params), SorvelApi::Set_params>);
static_assert(std::is_same_v<decltype(&Sorvel_Get_config), SorvelApi::Get_config>);
static_assert(std::is_same_v<decltype(&Sorvel_Set_config), SorvelApi::Set_config>);
static_assert(std::is_same_v<decltype(&Sorvel_Get_active_program), SorvelApi::Get_active_program>);
static_assert(std::is_same_v<decltype(&Sorvel_Set_active_program), SorvelApi::Set_active_program>);
static_assert(std::is_same_v<decltype(&Sorvel_Set_RL_channel), SorvelApi::Set_RL_channel>);
static_assert(std::is_same_v<decltype(&Sorvel_Set_interface_type), SorvelApi::Set_interface_type>);
static_assert(std::is_same_v<decltype(&Sorvel_Set_platform_id), SorvelApi::Set_platform_id>);
static_assert(std::is_same_v<decltype(&Sorvel_Set_mic_response), SorvelApi::Set_mic_response>);
static_assert(std::is_same_v<decltype(&Sorvel_Set_rec_response), SorvelApi::Set_rec_response>);
static_assert(std::is_same_v<decltype(&Sorvel_Get_FR_array), SorvelApi::Get_FR_array>);
static_assert(std::is_same_v<decltype(&Sorvel_Get_IntFR_array), SorvelApi::Get_IntFR_array>);
static_assert(std::is_same_v<decltype(&Sorvel_AutoFit), SorvelApi::AutoFit>);
static_assert(std::is_same_v<decltype(&Sorvel_SetValidationMode), SorvelApi::SetValidationMode>);
static_assert(std::is_same_v<decltype(&Sorvel_PlayTone), SorvelApi::PlayTone>);
// An export added to this file needs its type in SorvelApi and a line here, as nothing else in the
// file ties the two together.
static_assert(std::is_same_v<decltype(&Sorvel_Get_DataLog), SorvelApi::Get_DataLog>);
