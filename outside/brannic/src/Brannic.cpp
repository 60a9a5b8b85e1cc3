// Exports of Brannic: each forwards to the model.
#include <type_traits>

#include "brannic/BrannicApi.h"
#include "brannic/BrannicRecords.h"
#include "chipdriverkit/ChipDriverModel.h"

using vt::outside::answer;
using vt::outside::brannicDriver;

// The model call goes to answer as a lambda and not as a finished result, so nothing of the model,
// not even brannicDriver(), runs before answer is entered. The exports below follow the same
// pattern, and each passes its own exported name as text, which has to be kept in step when an
// export is renamed.
VT_EXPORT std::int16_t VT_STDCALL Initialize() {
    return answer([&] { return brannicDriver().initialize("Initialize"); });
}

VT_EXPORT std::int16_t VT_STDCALL Close() {
    return answer([&] { return brannicDriver().close("Close"); });
}

// The page goes to the model as given; no range is checked at this level, and the same holds for
// the program, side, type and level arguments further down.
VT_EXPORT std::int16_t VT_STDCALL Read(std::int16_t page) {
    return answer([&] { return brannicDriver().read("Read", page); });
}

VT_EXPORT std::int16_t VT_STDCALL Load(std::int16_t page) {
    return answer([&] { return brannicDriver().load("Load", page); });
}

VT_EXPORT std::int16_t VT_STDCALL Lock() {
    return answer([&] { return brannicDriver().lock("Lock"); });
}

VT_EXPORT std::int16_t VT_STDCALL Audio_on(std::int16_t program) {
    return answer([&] { return brannicDriver().audioOn("Audio_on", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Mute() {
    return answer([&] { return brannicDriver().mute("Mute"); });
}

VT_EXPORT std::int16_t VT_STDCALL Connected() {
    return answer([&] { return brannicDriver().connected("Connected"); });
}

// The pointer is forwarded unchecked, so how null is treated is up to the model.
VT_EXPORT std::int16_t VT_STDCALL Detect(Brannic_Detect_data* data) {
    return answer([&] { return brannicDriver().detect("Detect", data); });
}

// The plain export has no parameter for the model's second argument, so it is fixed at 0, here and
// in the other params and config calls.
VT_EXPORT std::int16_t VT_STDCALL Get_params(std::int16_t version, Brannic_Params* params) {
    return answer([&] { return brannicDriver().getParams("Get_params", 0, version, params); });
}

VT_EXPORT std::int16_t VT_STDCALL Set_params(std::int16_t version, const Brannic_Params* params) {
    return answer([&] { return brannicDriver().setParams("Set_params", 0, version, params); });
}

VT_EXPORT std::int16_t VT_STDCALL Get_config(std::int16_t version, Brannic_Config* config) {
    return answer([&] { return brannicDriver().getConfig("Get_config", 0, version, config); });
}

// The record is const on the way in, while Get_config takes a writable one for the model to fill.
VT_EXPORT std::int16_t VT_STDCALL Set_config(std::int16_t version, const Brannic_Config* config) {
    return answer([&] { return brannicDriver().setConfig("Set_config", 0, version, config); });
}

VT_EXPORT std::int16_t VT_STDCALL Get_active_program(std::int16_t* program) {
    return answer([&] { return brannicDriver().getActiveProgram("Get_active_program", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Set_active_program(std::int16_t program) {
    return answer([&] { return brannicDriver().setActiveProgram("Set_active_program", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Set_RL_channel(std::int16_t side) {
    return answer([&] { return brannicDriver().setRLChannel("Set_RL_channel", side); });
}

VT_EXPORT std::int16_t VT_STDCALL Set_interface_type(std::int16_t type) {
    return answer([&] { return brannicDriver().setInterfaceType("Set_interface_type", type); });
}

VT_EXPORT std::int16_t VT_STDCALL Set_platform_id(std::int16_t id) {
    return answer([&] { return brannicDriver().setPlatformId("Set_platform_id", id); });
}

// No length travels with the pointer. The caller must provide the full array, 65 values going by
// the parameter name.
VT_EXPORT std::int16_t VT_STDCALL Set_mic_response(const float* values65) {
    return answer([&] { return brannicDriver().setMicResponse("Set_mic_response", values65); });
}

VT_EXPORT std::int16_t VT_STDCALL Set_rec_response(const float* values65) {
    return answer([&] { return brannicDriver().setRecResponse("Set_rec_response", values65); });
}

VT_EXPORT std::int16_t VT_STDCALL Get_FR_array(std::int16_t level, float* values65) {
    return answer([&] { return brannicDriver().getFRArray("Get_FR_array", level, values65); });
}

// Differs from Get_FR_array in its element type: 16-bit integers and not floats, so the two
// buffers are not interchangeable.
VT_EXPORT std::int16_t VT_STDCALL Get_IntFR_array(std::int16_t level, std::int16_t* points65) {
    return answer(
        [&] { return brannicDriver().getIntFRArray("Get_IntFR_array", level, points65); });
}

VT_EXPORT std::int16_t VT_STDCALL AutoFit(std::int16_t version, std::int16_t manfId,
                                          const Brannic_Target* target) {
    return answer([&] {
        // sizeof looks only at the type, so it yields 92 bytes without touching the target, even
        // when the pointer is null.
        return brannicDriver().autoFit("AutoFit", version, manfId, target, sizeof(*target));
    });
}

// Callers bind these by name through the function types of the API header.
static_assert(std::is_same_v<decltype(&Initialize), BrannicApi::Initialize>);
// A caller that looks an export up by name casts a raw address, which the compiler cannot check.
// These lines compare return and parameter types here, so a changed signature stops the build and
// does not turn into a call through the wrong type.
static_assert(std::is_same_v<decltype(&Close), BrannicApi::Close>);
// Only the signature is compared: Read, Load and Audio_on all take one 16-bit value, so mixing
// them up would still compile.
static_assert(std::is_same_v<decltype(&Read), BrannicApi::Read>);
static_assert(std::is_same_v<decltype(&Load), BrannicApi::Load>);
static_assert(std::is_same_v<decltype(&Lock), BrannicApi::Lock>);
static_assert(std::is_same_v<decltype(&Audio_on), BrannicApi::Audio_on>);
static_assert(std::is_same_v<decltype(&Mute), BrannicApi::Mute>);
static_assert(std::is_same_v<decltype(&Connected), BrannicApi::Connected>);
// BrannicApi is built from this driver's four record types, so the check also covers which record
// the pointer refers to.
static_assert(std::is_same_v<decltype(&Detect), BrannicApi::Detect>);
static_assert(std::is_same_v<decltype(&Get_params), BrannicApi::Get_params>);
static_assert(std::is_same_v<decltype(&Set_params), BrannicApi::Set_params>);
static_assert(std::is_same_v<decltype(&Get_config), BrannicApi::Get_config>);
static_assert(std::is_same_v<decltype(&Set_config), BrannicApi::Set_config>);
static_assert(std::is_same_v<decltype(&Get_active_program), BrannicApi::Get_active_program>);
static_assert(std::is_same_v<decltype(&Set_active_program), BrannicApi::Set_active_program>);
static_assert(std::is_same_v<decltype(&Set_RL_channel), BrannicApi::Set_RL_channel>);
static_assert(std::is_same_v<decltype(&Set_interface_type), BrannicApi::Set_interface_type>);
static_assert(std::is_same_v<decltype(&Set_platform_id), BrannicApi::Set_platform_id>);
static_assert(std::is_same_v<decltype(&Set_mic_response), BrannicApi::Set_mic_response>);
static_assert(std::is_same_v<decltype(&Set_rec_response), BrannicApi::Set_rec_response>);
static_assert(std::is_same_v<decltype(&Get_FR_array), BrannicApi::Get_FR_array>);
static_assert(std::is_same_v<decltype(&Get_IntFR_array), BrannicApi::Get_IntFR_array>);
// A new export needs its own line here, as nothing else in this file compares it with the API
// type.
static_assert(std::is_same_v<decltype(&AutoFit), BrannicApi::AutoFit>);
