// Exports of VeskDriver: each forwards to the model.
#include <type_traits>

#include "chipdriverkit/ChipDriverModel.h"
#include "veskdriver/VeskDriverApi.h"
#include "veskdriver/VeskRecords.h"

using vt::outside::answer;
using vt::outside::veskDriver;

// As in Sorvel.cpp, the lambda holds both the veskDriver() lookup and the call, and answer
// supplies the return value. The lambda refers to the parameters of the export by reference, so it
// must not be kept beyond this call.
VT_EXPORT std::int16_t VT_STDCALL Vesk_set_interface_type(std::int16_t type) {
    return answer([&] { return veskDriver().setInterfaceType("Vesk_set_interface_type", type); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_set_RL_channel(std::int16_t side) {
    return answer([&] { return veskDriver().setRLChannel("Vesk_set_RL_channel", side); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_initialize() {
    return answer([&] { return veskDriver().initialize("Vesk_initialize"); });
}

// The caller's 32-byte record is handed on by address, with no null check at this level.
VT_EXPORT std::int16_t VT_STDCALL Vesk_detect(Vesk_Detect_data* data) {
    return answer([&] { return veskDriver().detect("Vesk_detect", data); });
}

// This export has no program parameter although the model's audioOn takes one; -1 fills the place,
// a value outside the program numbers 0 to 3.
VT_EXPORT std::int16_t VT_STDCALL Vesk_audio_on() {
    return answer([&] { return veskDriver().audioOn("Vesk_audio_on", -1); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_mute() {
    return answer([&] { return veskDriver().mute("Vesk_mute"); });
}

// The 0 picks the Vesk_ records; the Vesk2_ exports further down call the same model method with
// 1. The number and the pointer type have to change together.
VT_EXPORT std::int16_t VT_STDCALL Vesk_set_params(std::int16_t version, const Vesk_Params* params) {
    return answer([&] { return veskDriver().setParams("Vesk_set_params", 0, version, params); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_get_params(std::int16_t version, Vesk_Params* params) {
    return answer([&] { return veskDriver().getParams("Vesk_get_params", 0, version, params); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_set_config(std::int16_t version, const Vesk_Config* config) {
    return answer([&] { return veskDriver().setConfig("Vesk_set_config", 0, version, config); });
}

// The record is 84 bytes here and 48 in Vesk2_get_config, so a caller has to pair each export with
// its own record.
VT_EXPORT std::int16_t VT_STDCALL Vesk_get_config(std::int16_t version, Vesk_Config* config) {
    return answer([&] { return veskDriver().getConfig("Vesk_get_config", 0, version, config); });
}

// The export takes the page unsigned and the model takes it signed, so the cast keeps the 16 bits
// and may change the sign: 65535 becomes -1, while pages up to 32767 keep their value.
VT_EXPORT std::int16_t VT_STDCALL Vesk_load(std::uint16_t page) {
    return answer([&] { return veskDriver().load("Vesk_load", static_cast<std::int16_t>(page)); });
}

// readAll is 65535 and therefore reaches the model as -1. Code in the model that looks for the
// page that reads everything has to compare with the signed value.
VT_EXPORT std::int16_t VT_STDCALL Vesk_read(std::uint16_t page) {
    return answer([&] { return veskDriver().read("Vesk_read", static_cast<std::int16_t>(page)); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_lock() {
    return answer([&] { return veskDriver().lock("Vesk_lock"); });
}

// Neither this call nor Vesk_set_rec_response passes a length, so the array size is an agreement
// with the caller that the compiler cannot check.
VT_EXPORT std::int16_t VT_STDCALL Vesk_set_mic_response(const float* values65) {
    return answer([&] { return veskDriver().setMicResponse("Vesk_set_mic_response", values65); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_set_rec_response(const float* values65) {
    return answer([&] { return veskDriver().setRecResponse("Vesk_set_rec_response", values65); });
}

// The points are 16-bit integers, so the buffer is half the size of a float array of the same
// length.
VT_EXPORT std::int16_t VT_STDCALL Vesk_get_IntFR_array(std::int16_t level, std::int16_t* points65) {
    return answer(
        [&] { return veskDriver().getIntFRArray("Vesk_get_IntFR_array", level, points65); });
}

// sizeof(*target) is 92 and is worked out from the type, without reading through the pointer.
VT_EXPORT std::int16_t VT_STDCALL Vesk_AutoFit(std::int16_t version, std::int16_t manfId,
                                               const Vesk_Target* target) {
    return answer([&] {
        return veskDriver().autoFit("Vesk_AutoFit", version, manfId, target, sizeof(*target));
    });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_set_active_program(std::int16_t program) {
    return answer(
        [&] { return veskDriver().setActiveProgram("Vesk_set_active_program", program); });
}

// The program number comes back through the pointer, the return value is that of answer; the
// caller has to provide the variable.
VT_EXPORT std::int16_t VT_STDCALL Vesk_get_active_program(std::int16_t* program) {
    return answer(
        [&] { return veskDriver().getActiveProgram("Vesk_get_active_program", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_close() {
    return answer([&] { return veskDriver().close("Vesk_close"); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk_connected() {
    return answer([&] { return veskDriver().connected("Vesk_connected"); });
}

// The id is handed on without a check here. It does not switch the record exports: whether Vesk_
// or Vesk2_ records are meant depends only on which export the caller uses.
VT_EXPORT std::int16_t VT_STDCALL Vesk_set_platform_id(std::int16_t id) {
    return answer([&] { return veskDriver().setPlatformId("Vesk_set_platform_id", id); });
}

// The records of platforms 5 and 6 travel through exports of their own.
VT_EXPORT std::int16_t VT_STDCALL Vesk2_set_params(std::int16_t version,
                                                   const Vesk2_Params* params) {
    return answer([&] { return veskDriver().setParams("Vesk2_set_params", 1, version, params); });
}

// Fills 216 bytes, where Vesk_get_params works on a record of 232.
VT_EXPORT std::int16_t VT_STDCALL Vesk2_get_params(std::int16_t version, Vesk2_Params* params) {
    return answer([&] { return veskDriver().getParams("Vesk2_get_params", 1, version, params); });
}

// Same model instance as the Vesk_ exports, reached through veskDriver(); only the 1 and the
// record type differ.
VT_EXPORT std::int16_t VT_STDCALL Vesk2_set_config(std::int16_t version,
                                                   const Vesk2_Config* config) {
    return answer([&] { return veskDriver().setConfig("Vesk2_set_config", 1, version, config); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk2_get_config(std::int16_t version, Vesk2_Config* config) {
    return answer([&] { return veskDriver().getConfig("Vesk2_get_config", 1, version, config); });
}

// Callers bind these by name through the function types of the API header.
static_assert(std::is_same_v<decltype(&Vesk_set_interface_type), VeskApi::set_interface_type>);
// Comparing whole pointer types catches a changed parameter width, sign or constness at build
// time. It does not catch a mixed-up pair of equal signatures, such as set_RL_channel and
// set_interface_type.
static_assert(std::is_same_v<decltype(&Vesk_set_RL_channel), VeskApi::set_RL_channel>);
static_assert(std::is_same_v<decltype(&Vesk_initialize), VeskApi::initialize>);
static_assert(std::is_same_v<decltype(&Vesk_detect), VeskApi::detect>);
static_assert(std::is_same_v<decltype(&Vesk_audio_on), VeskApi::audio_on>);
static_assert(std::is_same_v<decltype(&Vesk_mute), VeskApi::mute>);
static_assert(std::is_same_v<decltype(&Vesk_set_params), VeskApi::set_params>);
static_assert(std::is_same_v<decltype(&Vesk_get_params), VeskApi::get_params>);
static_assert(std::is_same_v<decltype(&Vesk_set_config), VeskApi::set_config>);
static_assert(std::is_same_v<decltype(&Vesk_get_config), VeskApi::get_config>);
// The page has to stay uint16_t on both sides; a signed one in the export alone would fail here.
static_assert(std::is_same_v<decltype(&Vesk_load), VeskApi::load>);
static_assert(std::is_same_v<decltype(&Vesk_read), VeskApi::read>);
static_assert(std::is_same_v<decltype(&Vesk_lock), VeskApi::lock>);
static_assert(std::is_same_v<decltype(&Vesk_set_mic_response), VeskApi::set_mic_response>);
static_assert(std::is_same_v<decltype(&Vesk_set_rec_response), VeskApi::set_rec_response>);
static_assert(std::is_same_v<decltype(&Vesk_get_IntFR_array), VeskApi::get_IntFR_array>);
static_assert(std::is_same_v<decltype(&Vesk_AutoFit), VeskApi::AutoFit>);
static_assert(std::is_same_v<decltype(&Vesk_set_active_program), VeskApi::set_active_program>);
static_assert(std::is_same_v<decltype(&Vesk_get_active_program), VeskApi::get_active_program>);
static_assert(std::is_same_v<decltype(&Vesk_close), VeskApi::close>);
static_assert(std::is_same_v<decltype(&Vesk_connected), VeskApi::connected>);
static_assert(std::is_same_v<decltype(&Vesk_set_platform_id), VeskApi::set_platform_id>);
// These four compare with Vesk2Api, since VeskApi names the other records and would not match.
static_assert(std::is_same_v<decltype(&Vesk2_set_params), Vesk2Api::set_params>);
static_assert(std::is_same_v<decltype(&Vesk2_get_params), Vesk2Api::get_params>);
static_assert(std::is_same_v<decltype(&Vesk2_set_config), Vesk2Api::set_config>);
static_assert(std::is_same_v<decltype(&Vesk2_get_config), Vesk2Api::get_config>);
