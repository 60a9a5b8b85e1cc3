// Exports of QuorthVesk3: each forwards to the model.
#include <type_traits>

#include "chipdriverkit/ChipDriverModel.h"
#include "quorthvesk3/Vesk3Api.h"
#include "quorthvesk3/Vesk3Records.h"

using vt::outside::answer;
using vt::outside::quorthVesk3;

// The model call sits in a lambda so that it runs inside answer, not before it. Arguments are
// captured by reference, so it has to run before the export returns. The export's name is passed
// as text and must be changed together with the function's name; this holds for all exports below.
VT_EXPORT std::int16_t VT_STDCALL Vesk3_set_interface_type(std::int16_t type) {
    return answer([&] { return quorthVesk3().setInterfaceType("Vesk3_set_interface_type", type); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_set_RL_channel(std::int16_t side) {
    return answer([&] { return quorthVesk3().setRLChannel("Vesk3_set_RL_channel", side); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_initialize() {
    return answer([&] { return quorthVesk3().initialize("Vesk3_initialize"); });
}

// The pointer goes on as it came; nothing is tested at this level, and the same is true of the
// other exports that take pointers.
VT_EXPORT std::int16_t VT_STDCALL Vesk3_detect(Vesk3_Detect_data* data) {
    return answer([&] { return quorthVesk3().detect("Vesk3_detect", data); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_audio_on() {
    // The export has no argument of its own, so the model's second one is the fixed -1.
    return answer([&] { return quorthVesk3().audioOn("Vesk3_audio_on", -1); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_mute() {
    return answer([&] { return quorthVesk3().mute("Vesk3_mute"); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_set_params(std::int16_t version,
                                                   const Vesk3_Params* params) {
    // The 0 is fixed here and in the next three exports; only the version and the record come from
    // the caller. Mind the order, as both numbers are integers and a swap would still compile.
    return answer([&] { return quorthVesk3().setParams("Vesk3_set_params", 0, version, params); });
}

// The record is not const here, unlike in the set call, because the caller's memory receives the
// result.
VT_EXPORT std::int16_t VT_STDCALL Vesk3_get_params(std::int16_t version, Vesk3_Params* params) {
    return answer([&] { return quorthVesk3().getParams("Vesk3_get_params", 0, version, params); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_set_config(std::int16_t version,
                                                   const Vesk3_Config* config) {
    return answer([&] { return quorthVesk3().setConfig("Vesk3_set_config", 0, version, config); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_get_config(std::int16_t version, Vesk3_Config* config) {
    return answer([&] { return quorthVesk3().getConfig("Vesk3_get_config", 0, version, config); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_load(std::uint16_t page) {
    // The page is unsigned in the export but signed in the model. Values up to 32767 stay as they
    // are; 40000 would arrive as -25536.
    return answer(
        [&] { return quorthVesk3().load("Vesk3_load", static_cast<std::int16_t>(page)); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_read(std::uint16_t page) {
    // Converts the page exactly as the load export does, so that one number means the same page in
    // both.
    return answer(
        [&] { return quorthVesk3().read("Vesk3_read", static_cast<std::int16_t>(page)); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_lock() {
    return answer([&] { return quorthVesk3().lock("Vesk3_lock"); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_set_mic_response(const float* values65) {
    // A bare pointer carries no length; the 65 in the parameter's name is the only sign here of
    // how many values are expected.
    return answer([&] { return quorthVesk3().setMicResponse("Vesk3_set_mic_response", values65); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_set_rec_response(const float* values65) {
    return answer([&] { return quorthVesk3().setRecResponse("Vesk3_set_rec_response", values65); });
}

// Delivers 16-bit integers, whereas the next export delivers floats for the same kind of level
// argument. Their buffers differ in size and cannot be exchanged.
VT_EXPORT std::int16_t VT_STDCALL Vesk3_get_IntFR_array(std::int16_t level,
                                                        std::int16_t* points65) {
    return answer(
        [&] { return quorthVesk3().getIntFRArray("Vesk3_get_IntFR_array", level, points65); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_get_FR_array(std::int16_t level, float* values65) {
    return answer([&] { return quorthVesk3().getFRArray("Vesk3_get_FR_array", level, values65); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_AutoFit(std::int16_t version, std::int16_t manfId,
                                                const Vesk3_Target* target) {
    return answer([&] {
        // The size of the target record, 92 bytes, goes along with the pointer. It is worked out
        // from the type at compile time, so a null target is not read here.
        return quorthVesk3().autoFit("Vesk3_AutoFit", version, manfId, target, sizeof(*target));
    });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_set_active_program(std::int16_t program) {
    return answer(
        [&] { return quorthVesk3().setActiveProgram("Vesk3_set_active_program", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_get_active_program(std::int16_t* program) {
    // The program number comes back through the pointer; the return value is the model's result
    // for the call and must not be taken for the program.
    return answer(
        [&] { return quorthVesk3().getActiveProgram("Vesk3_get_active_program", program); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_close() {
    return answer([&] { return quorthVesk3().close("Vesk3_close"); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_connected() {
    return answer([&] { return quorthVesk3().connected("Vesk3_connected"); });
}

VT_EXPORT std::int16_t VT_STDCALL Vesk3_set_platform_id(std::int16_t id) {
    return answer([&] { return quorthVesk3().setPlatformId("Vesk3_set_platform_id", id); });
}

// Callers bind these by name through the function types of the API header.
static_assert(std::is_same_v<decltype(&Vesk3_set_interface_type), Vesk3Api::set_interface_type>);
// Binding by name checks no types at run time, so a differing argument, result or const would show
// only as corrupted calls. These comparisons turn it into a build error.
static_assert(std::is_same_v<decltype(&Vesk3_set_RL_channel), Vesk3Api::set_RL_channel>);
static_assert(std::is_same_v<decltype(&Vesk3_initialize), Vesk3Api::initialize>);
static_assert(std::is_same_v<decltype(&Vesk3_detect), Vesk3Api::detect>);
static_assert(std::is_same_v<decltype(&Vesk3_audio_on), Vesk3Api::audio_on>);
static_assert(std::is_same_v<decltype(&Vesk3_mute), Vesk3Api::mute>);
static_assert(std::is_same_v<decltype(&Vesk3_set_params), Vesk3Api::set_params>);
static_assert(std::is_same_v<decltype(&Vesk3_get_params), Vesk3Api::get_params>);
static_assert(std::is_same_v<decltype(&Vesk3_set_config), Vesk3Api::set_config>);
static_assert(std::is_same_v<decltype(&Vesk3_get_config), Vesk3Api::get_config>);
// Holds the page of load and read to the unsigned type callers use, which is why the conversion to
// signed is made inside the exports.
static_assert(std::is_same_v<decltype(&Vesk3_load), Vesk3Api::load>);
static_assert(std::is_same_v<decltype(&Vesk3_read), Vesk3Api::read>);
static_assert(std::is_same_v<decltype(&Vesk3_lock), Vesk3Api::lock>);
static_assert(std::is_same_v<decltype(&Vesk3_set_mic_response), Vesk3Api::set_mic_response>);
static_assert(std::is_same_v<decltype(&Vesk3_set_rec_response), Vesk3Api::set_rec_response>);
static_assert(std::is_same_v<decltype(&Vesk3_get_IntFR_array), Vesk3Api::get_IntFR_array>);
static_assert(std::is_same_v<decltype(&Vesk3_get_FR_array), Vesk3Api::get_FR_array>);
// Also ties the export to the target record named in the API header, whose size the export passes
// on.
static_assert(std::is_same_v<decltype(&Vesk3_AutoFit), Vesk3Api::AutoFit>);
static_assert(std::is_same_v<decltype(&Vesk3_set_active_program), Vesk3Api::set_active_program>);
static_assert(std::is_same_v<decltype(&Vesk3_get_active_program), Vesk3Api::get_active_program>);
static_assert(std::is_same_v<decltype(&Vesk3_close), Vesk3Api::close>);
static_assert(std::is_same_v<decltype(&Vesk3_connected), Vesk3Api::connected>);
// Each export above has its line in this list; a new one needs its own, or its type goes
// unchecked.
static_assert(std::is_same_v<decltype(&Vesk3_set_platform_id), Vesk3Api::set_platform_id>);
