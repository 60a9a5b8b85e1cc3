/*
 * Runs a request against the instruments ear by ear and builds the JSON reply, with the helpers
 * that read request members and shape reply elements. RunDeviceAction resolves an item's channel
 * to ears, moves the facade to each ear as the variant says, calls the given operation and turns
 * its outcome into a reply element. The ear the facade is on is remembered in SelectedSide, which
 * the switch helpers rely on to skip needless switches, so code that switches by other means must
 * update it too. Malformed members throw, and the exception passes through RunDeviceAction to its
 * caller.
 */
#include "logiclayer/unDeviceAction.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "devbridge/Upublic.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unPublicLibrary.h"

namespace vt::logic {

const Json& Params(const Json& request) {
    const Json& params = request.at("params");
    if (!params.is_array()) throw std::invalid_argument("\"params\" is not an array");
    return params;
}

// Accepts integers, floats, booleans and strings. A float loses its fraction, so 3.9 gives 3 and
// -3.9 gives -3. A string must be a decimal number from its first to its last character: "12" is
// taken, while "12x", " 12" and "+12" throw.
std::int32_t JsonInt(const Json& value) {
    if (value.is_number_integer()) return static_cast<std::int32_t>(value.get<std::int64_t>());
    if (value.is_number_float()) {
        // Converting a double beyond the 32-bit range is undefined, so such a number is refused.
        const double whole = std::trunc(value.get<double>());
        // NaN fails both comparisons and so ends in the throw below, like a number out of range.
        if (whole >= -2147483648.0 && whole <= 2147483647.0)
            return static_cast<std::int32_t>(whole);
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        std::int32_t number = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size() && !text.empty())
            return number;
    }
    throw std::invalid_argument("not a number: " + value.dump());
}

// The limit applies to the absolute value and is itself allowed. Unlike JsonInt, this refuses
// numbers sent as strings.
double JsonReal(const Json& value, double limit) {
    if (value.is_number() || value.is_boolean()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::fabs(number) <= limit) return number;
    }
    throw std::invalid_argument("not a number in range: " + value.dump());
}

namespace {
// The log of a dropped request names the member, not only its value.
std::int32_t memberInt(const Json& value, const char* key) {
    try {
        return JsonInt(value);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(std::string("\"") + key +
                                    "\" is not a number: " + value.dump());
    }
}
}  // namespace

std::int32_t ItemInt(const Json& item, const char* key) {
    auto it = item.find(key);
    if (it == item.end()) throw std::invalid_argument(std::string("no \"") + key + "\"");
    return memberInt(*it, key);
}

// Only an absent member gives nullopt. One that is present but not a number, null included, throws
// as in ItemInt.
std::optional<std::int32_t> OptionalInt(const Json& item, const char* key) {
    auto it = item.find(key);
    if (it == item.end()) return std::nullopt;
    return memberInt(*it, key);
}

// Turns the request's one-based program number into a zero-based index, so 0 becomes -1. The
// smallest 32-bit value is refused because subtracting 1 from it would overflow.
std::int32_t ProgramIndex(std::int32_t number) {
    if (number == std::numeric_limits<std::int32_t>::min())
        throw std::invalid_argument("program " + std::to_string(number) + " is out of range");
    return number - 1;
}

bool IsInstrumentProgram(std::int32_t number) {
    // The lower bound is tested first, which keeps the subtraction from overflowing. The index has
    // to fit 16 bits, so 32768 is the highest number accepted.
    return number >= 1 && number - 1 <= std::numeric_limits<std::int16_t>::max();
}

// Channel 2 means both ears, left first. An unknown channel gives an empty list, and the caller
// decides what that means.
std::vector<int> EarsOfChannel(std::int32_t channel) {
    switch (channel) {
        case 0:
            return {0};
        case 1:
            return {1};
        case 2:
            return {0, 1};
        default:
            return {};
    }
}

std::int32_t PlainSwitch(int ear) {
    if (ear == SelectedSide) return 0;
    std::int32_t code = DEVBRIDGE(SetRLChannel)(ear);
    // After a refused switch the facade's position is not assumed, so SideUnknown replaces the
    // former ear.
    SelectedSide = code == 0 ? static_cast<std::int16_t>(ear) : SideUnknown;
    return code;
}

// SetAllParam runs only when the ear really changes, and its result is not part of the returned
// code.
std::int32_t SwitchWithSetAllParam(int ear) {
    if (ear == SelectedSide) return 0;
    std::int32_t code = PlainSwitch(ear);
    if (code == 0) DEVBRIDGE(SetAllParam)();
    return code;
}

// A failed write returns at once, with neither a save nor AudioOn. After a successful write
// AudioOn runs even if the save failed, and the save's code takes precedence over the audio code.
std::int32_t WriteAndSave(std::int32_t mode) {
    const std::int32_t written = DEVBRIDGE(WriteParam)(mode);
    if (written != 0) return written;
    const std::int32_t saved = DEVBRIDGE(SaveParam)();
    const std::int32_t audio = DEVBRIDGE(AudioOn)();
    return saved != 0 ? saved : audio;
}

namespace {

Json withExtras(Json element, const Json& extras) {
    // Extras are copied last, so an extra with the name of a standard member such as "success"
    // replaces it.
    for (auto it = extras.begin(); it != extras.end(); ++it) element[it.key()] = it.value();
    return element;
}

}  // namespace

// The rule decides how a failure is told: the facade's code as it is, the code passed through
// MapChipResult, or no errCode at all for another rule. Success carries no errCode.
Json TypedElement(int ear, std::int32_t code, ErrCodeRule rule, const Json& extras) {
    Json element = Json::object();
    element["channel"] = ear;
    element["success"] = code == 0;
    if (code != 0) {
        if (rule == ErrCodeRule::FacadeCode) element["errCode"] = code;
        if (rule == ErrCodeRule::MapChipResult)
            element["errCode"] = MapChipResult(static_cast<std::int16_t>(code));
    }
    return withExtras(std::move(element), extras);
}

Json TypedFailure(int ear, std::int32_t errCode, const Json& extras) {
    Json element = Json::object();
    element["channel"] = ear;
    element["success"] = false;
    element["errCode"] = errCode;
    return withExtras(std::move(element), extras);
}

// In this form the channel and the success flag are strings, "0" and "true" rather than 0 and
// true. A null errCode leaves the member out of a failure.
Json TextElement(int ear, bool success, const char* errCode, const Json& extras) {
    Json element = Json::object();
    element["channel"] = std::to_string(ear);
    element["success"] = success ? "true" : "false";
    if (!success && errCode != nullptr) element["errCode"] = errCode;
    return withExtras(std::move(element), extras);
}

// Facade codes 1 and 2 are answered as "0" and "1". Other nonzero codes give nullopt, and
// RunDeviceAction then adds no element for the ear.
std::optional<Json> TextElementOfCode(int ear, std::int32_t code, const Json& extras) {
    switch (code) {
        case 0:
            return TextElement(ear, true, nullptr, extras);
        case 1:
            return TextElement(ear, false, "0", extras);
        case 2:
            return TextElement(ear, false, "1", extras);
        default:
            return std::nullopt;
    }
}

// Differs from TextElementOfCode in that every positive code gets an element. Zero and negative
// codes give nullopt.
std::optional<Json> TextElementOfSwitchCode(int ear, std::int32_t code) {
    switch (code) {
        case 1:
            return TextElement(ear, false, "0");
        case 2:
            return TextElement(ear, false, "1");
        case 3:
            return TextElement(ear, false, "2");
        default:
            // Any other driver code is a box or instrument that failed on the way to the ear:
            // the ear was not reached, and its silence would read as the other ear's answer.
            if (code > 0) return TextElement(ear, false, "0");
            return std::nullopt;
    }
}

namespace {

// Puts the facade on the ear as the variant says; answers the refusing code or 0.
std::int32_t switchSide(SideSwitch kind, int ear, std::int32_t channel) {
    switch (kind) {
        case SideSwitch::None:
            return 0;
        case SideSwitch::Plain:
            return PlainSwitch(ear);
        // SetAllParam runs here even when the facade was already on this ear, because PlainSwitch
        // answers 0 in that case too. SwitchWithSetAllParam would skip it.
        case SideSwitch::PlainThenSetAllParam: {
            std::int32_t code = PlainSwitch(ear);
            if (code == 0) DEVBRIDGE(SetAllParam)();
            return code;
        }
        case SideSwitch::OnChangeForOneEar:
            // A request for both ears does not move the facade here; the operation still runs for
            // each of them.
            if (channel != 0 && channel != 1) return 0;
            [[fallthrough]];
        case SideSwitch::Reporting:
            return SwitchWithSetAllParam(ear);
    }
    return 0;
}

}  // namespace

Json RunDeviceAction(const Json& request, const DeviceActionVariant& variant,
                     const EarOperation& operation) {
    Json reply = Json::parse(R"({"result":[]})");
    Json& result = reply["result"];
    const Json& params = Params(request);
    // With ParamsItems::First an empty params array makes the at() below throw, while otherwise it
    // gives an empty result.
    const std::size_t items = variant.items == ParamsItems::First ? 1 : params.size();
    std::vector<int> previous{0};
    for (std::size_t i = 0; i < items; ++i) {
        const Json& item = params.at(i);
        const std::int32_t channel = ItemInt(item, "channel");
        std::vector<int> ears = EarsOfChannel(channel);
        if (ears.empty()) {
            // Under BothOrPrevious an unknown channel reuses the ears of the item before it, or
            // the left ear if it comes first. Other variants skip the item, which leaves previous
            // unchanged.
            if (variant.ears != EarChoice::BothOrPrevious) continue;
            ears = previous;
        }
        previous = ears;
        Json echo = Json::object();
        if (variant.echo != nullptr && item.contains(variant.echo))
            echo[variant.echo] = item[variant.echo];

        for (int ear : ears) {
            const THI& hi = HI[static_cast<std::size_t>(ear)];
            if (variant.noDeviceTest && hi.NoDevice != 0 && hi.DetectFailed != 0) {
                // No instrument answered the detection: nothing can be written or kept there,
                // and the facade is not moved onto an ear without one.
                if (variant.form == ReplyForm::Typed)
                    result.push_back(TypedElement(ear, rcNoChip, variant.errCode, echo));
                else
                    result.push_back(TextElement(ear, false, "-1", echo));
                continue;
            }
            // Past the test above this is true only for an ear without a device whose detection
            // did not fail, as detectRead leaves a simulated ear.
            const bool noDevice = variant.noDeviceTest && hi.NoDevice != 0;
            const std::int32_t switchCode = switchSide(variant.sideSwitch, ear, channel);
            if (switchCode != 0) {
                // The facade stays on the other ear's instrument: none of this ear's work runs.
                if (variant.form == ReplyForm::Text) {
                    if (auto element = TextElementOfSwitchCode(ear, switchCode))
                        result.push_back(*element);
                } else {
                    // On an ear without a device the refused switch is answered as code 0, which
                    // reads as success, though the operation did not run.
                    result.push_back(
                        TypedElement(ear, noDevice ? 0 : switchCode, variant.errCode, echo));
                }
                continue;
            }
            // The operation can add reply members through work.extras. They are merged after the
            // echo, so they win over an echoed member of the same name.
            EarWork work{ear, item, i, noDevice};
            const EarResult outcome = operation(work);
            if (!outcome.append) continue;
            Json extras = echo;
            for (auto it = work.extras.begin(); it != work.extras.end(); ++it)
                extras[it.key()] = it.value();
            if (variant.form == ReplyForm::Typed) {
                // An errCode set by the operation goes into the reply unmapped and makes it a
                // failure whatever outcome.code says. Without one, outcome.code goes through the
                // variant's rule.
                result.push_back(outcome.errCode
                                     ? TypedFailure(ear, *outcome.errCode, extras)
                                     : TypedElement(ear, outcome.code, variant.errCode, extras));
            } else if (outcome.errCode) {
                result.push_back(
                    TextElement(ear, false, std::to_string(*outcome.errCode).c_str(), extras));
            } else if (auto element = TextElementOfCode(ear, outcome.code, extras)) {
                result.push_back(*element);
            }
        }
    }
    return reply;
}

}  // namespace vt::logic
