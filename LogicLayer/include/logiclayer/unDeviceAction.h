#pragma once
// The shape every device action shares: take the "params" items, choose the ears from
// "channel", put the facade on the ear, run the ear's work, and append one reply element per
// ear. Each action differs only in the variant it names.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "logiclayer/Json.h"

namespace vt::logic {

enum class ParamsItems { Each, First };

enum class EarChoice {
    BothOrPrevious,  // 0, 1, 2 (left first); another value keeps the previous item's ears
    BothOrNothing,   // 0, 1, 2; another value: nothing for the item
};

enum class SideSwitch {
    None,
    Plain,                 // SetRLChannel when the ear differs from SelectedSide
    PlainThenSetAllParam,  // the same, then SetAllParam every time
    OnChangeForOneEar,     // "channel" 0 or 1 only: SetRLChannel and SetAllParam when it differs
    Reporting,             // SetRLChannel and SetAllParam when it differs; a code ends the ear
};

enum class ReplyForm {
    Typed,  // "channel" number, "success" boolean, "errCode" number
    Text,   // the same members as strings
};

enum class ErrCodeRule {
    FacadeCode,     // the facade's code as it stands
    MapChipResult,  // MapChipResult of it
    None,           // "success" only
};

struct DeviceActionVariant {
    ParamsItems items;
    EarChoice ears;
    SideSwitch sideSwitch;
    bool noDeviceTest;  // an ear without a real device skips the device and reports success
    ReplyForm form;
    ErrCodeRule errCode;
    const char* echo = nullptr;  // a member of the item that every element of it repeats
};

// What one ear's work sees.
struct EarWork {
    int ear;
    const Json& item;
    std::size_t itemIndex;         // position of the item in "params"
    bool noDevice;                 // the variant's no-device test applies to this ear
    Json extras = Json::object();  // the action's own members of the element
};

// How one ear's work ended.
struct EarResult {
    std::int32_t code = 0;                // facade code; 0 is success
    std::optional<std::int32_t> errCode;  // failure with this "errCode" as it stands
    bool append = true;                   // false: no element for this ear

    static EarResult Code(std::int32_t code) { return {code, std::nullopt, true}; }
    static EarResult Failed(std::int32_t errCode) { return {0, errCode, true}; }
    static EarResult Nothing() { return {0, std::nullopt, false}; }
};

using EarOperation = std::function<EarResult(EarWork&)>;

// Runs the shape and answers the reply object {"result":[...]}. Errors of the request (a
// missing member read as a number) and of unbound entries leave as exceptions.
Json RunDeviceAction(const Json& request, const DeviceActionVariant& variant,
                     const EarOperation& operation);

// The request's "params" array.
const Json& Params(const Json& request);
// A request value read as a 32-bit number: numbers (truncated) and integer texts; raises otherwise.
std::int32_t JsonInt(const Json& value);
// A request value read as a real number no larger in size than limit (by default the largest
// single-precision value): numbers and booleans; raises for anything else, and for a number
// that is not finite or beyond limit, since converting it further would be undefined.
double JsonReal(const Json& value, double limit = std::numeric_limits<float>::max());
// A member read as a number; raises when it is missing.
std::int32_t ItemInt(const Json& item, const char* key);
std::optional<std::int32_t> OptionalInt(const Json& item, const char* key);
// A program number counted from 1 as an index counted from 0; raises for the lowest 32-bit
// number, which has no number below it.
std::int32_t ProgramIndex(std::int32_t number);
// True when a 1-based program number fits the facade's 16-bit program field. A larger one would
// reach the instrument cut down to another program; it names no program of any instrument.
bool IsInstrumentProgram(std::int32_t number);
// The ears of a "channel" value: {0}, {1}, {0, 1}, or empty for another value.
std::vector<int> EarsOfChannel(std::int32_t channel);

// Side switches; each answers SetRLChannel's code (0 when no switch was needed). After a
// refused switch SelectedSide becomes SideUnknown and SetAllParam is not called.
std::int32_t PlainSwitch(int ear);
std::int32_t SwitchWithSetAllParam(int ear);

// A write the instrument keeps: WriteParam(mode), then after a good write SaveParam and AudioOn
// (the sound comes back whether or not the burn took). The first failing code, or 0.
std::int32_t WriteAndSave(std::int32_t mode);

// Reply elements.
Json TypedElement(int ear, std::int32_t code, ErrCodeRule rule,
                  const Json& extras = Json::object());
Json TypedFailure(int ear, std::int32_t errCode, const Json& extras = Json::object());
Json TextElement(int ear, bool success, const char* errCode, const Json& extras = Json::object());
// Text element of an operation's code: 0 success, 1 "0", 2 "1"; other codes give none.
std::optional<Json> TextElementOfCode(int ear, std::int32_t code,
                                      const Json& extras = Json::object());
// Text element of a reporting switch's code: 1 "0", 2 "1", 3 "2", another driver code (above 0)
// "0"; the facade's own codes (below 0) give none.
std::optional<Json> TextElementOfSwitchCode(int ear, std::int32_t code);

}  // namespace vt::logic
