/*
 * Explains in words why a request was dropped, by comparing its members with the JSON forms the
 * actions expect. The kMembers table gives the expected form per action and member, FormOfMember
 * looks it up, and WrongMemberForms walks the items of params and describes the mismatches.
 * DroppedRequestReason starts from the exception and turns to that walk only if the exception came
 * from reading a value. The request itself is only read, never changed.
 */
#include "logiclayer/MemberForms.h"

#include <array>
#include <charconv>
#include <stdexcept>

#include "logiclayer/unAnalysisTransaction.h"

namespace vt::logic {

namespace {

struct MemberRow {
    const char* action;  // nullptr: every action that names the member
    // Compared with exact case, unlike the action.
    const char* member;
    MemberForm form;
};

using F = MemberForm;

// A member whose form differs between actions has a row per such action before its general one.
constexpr std::array kMembers{
    MemberRow{"get", "BasicPA", F::TextArray},
    MemberRow{"get", "ConfigPA", F::TextArray},
    MemberRow{nullptr, "BasicPA", F::Object},
    MemberRow{nullptr, "ConfigPA", F::Object},
    MemberRow{"getTarget", "audiogram", F::NumberArray},
    MemberRow{nullptr, "audiogram", F::Object},
    MemberRow{"copyProgram", "target", F::Array},
    MemberRow{nullptr, "target", F::Text},
    MemberRow{nullptr, "channel", F::Number},
    MemberRow{nullptr, "program", F::Number},
    MemberRow{nullptr, "AllParam", F::Number},
    MemberRow{nullptr, "paName", F::TextArray},
    MemberRow{nullptr, "GetRespone", F::NumberArray},
    MemberRow{nullptr, "inputLevel", F::NumberArray},
    MemberRow{nullptr, "Mute", F::Number},
    MemberRow{nullptr, "updateType", F::Number},
    MemberRow{nullptr, "audioOn", F::Number},
    MemberRow{nullptr, "beepST", F::Number},
    MemberRow{nullptr, "beepFR", F::Number},
    MemberRow{nullptr, "beepTime", F::Number},
    MemberRow{nullptr, "interface", F::Number},
    MemberRow{nullptr, "left", F::Number},
    MemberRow{nullptr, "right", F::Number},
    MemberRow{nullptr, "left_id", F::Number},
    MemberRow{nullptr, "right_id", F::Number},
    MemberRow{nullptr, "load", F::Number},
    MemberRow{nullptr, "dlltype", F::Number},
    MemberRow{nullptr, "prd_id", F::Number},
    MemberRow{nullptr, "programType", F::Number},
    MemberRow{nullptr, "formula", F::Number},
    MemberRow{nullptr, "chipType", F::Number},
    MemberRow{nullptr, "sourceCH", F::Number},
    MemberRow{nullptr, "sourcePG", F::Number},
    MemberRow{nullptr, "notChangeProgType", F::Number},
    MemberRow{nullptr, "programNo", F::Number},
    MemberRow{nullptr, "productID", F::Number},
    MemberRow{nullptr, "save", F::Number},
    MemberRow{nullptr, "span", F::Number},
    MemberRow{nullptr, "fq", F::Number},
    MemberRow{nullptr, "level", F::Number},
    MemberRow{nullptr, "totalTime", F::Number},
    MemberRow{nullptr, "toneTime", F::Number},
    MemberRow{nullptr, "gapTime", F::Number},
    MemberRow{nullptr, "maskOpposite", F::Number},
    MemberRow{nullptr, "frequency", F::Number},
    MemberRow{nullptr, "duration", F::Number},
    MemberRow{nullptr, "mode", F::Number},
    MemberRow{nullptr, "fromfile", F::Text},
    MemberRow{nullptr, "tofile", F::Text},
    MemberRow{nullptr, "name", F::Text},
    MemberRow{nullptr, "path", F::Text},
    MemberRow{nullptr, "moduleName", F::Text},
    MemberRow{nullptr, "moduleURL", F::Text},
};

// Actions whose items go on to a service as they are: any member in any form.
bool passesItemsOn(std::string_view action) {
    // The size is written out: an entry taken away without lowering it would leave a null pointer
    // at the end for the loop below to read.
    static const std::array<const char*, 27> kPassing{
        "loadCustomer",
        "createUpdateCustomer",
        "removeCustomerById",
        "deleteAllCustomer",
        "loadSession",
        "createUpdateSession",
        "removeSessionById",
        "deleteAllSession",
        "createAudiogramForSession",
        "updateAudiogramForSession",
        "getAudiogramBySession",
        "copyAudioForSession",
        "removeAudiogramFromSession",
        "createFittingRecordForSession",
        "updateFittingRecordForSession",
        "getFittingRecordBySession",
        "copyFittingRecordForSession",
        "loadProduct",
        "createUpdateProduct",
        "getProductById",
        "deleteProduct",
        "getProductFamily",
        "getProductAttach",
        "getProductLimitBySession",
        "getLimitByProduct",
        "getFittingRangeBySession",
        "getFittingRangeByProduct",
    };
    const std::string upper = UpperAscii(action);
    for (const char* name : kPassing) {
        if (UpperAscii(name) == upper) return true;
    }
    return false;
}

// Accepts what can stand for a number: a JSON number, a boolean or a text that is a whole decimal
// integer. "-3" passes, while "", "1.5", " 3" and "+3" do not.
bool isNumber(const Json& value) {
    if (value.is_number() || value.is_boolean()) return true;
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    std::int64_t number = 0;
    // from_chars skips no blanks and stops at the first character it cannot use: for "12a" it
    // reads 12 but end stays before the a, so the last test fails. Digits beyond 64 bits come back
    // as an error.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool fits(const Json& value, MemberForm form) {
    switch (form) {
        case MemberForm::Number:
            return isNumber(value);
        case MemberForm::Text:
            return value.is_string();
        case MemberForm::Object:
            return value.is_object();
        case MemberForm::Array:
            return value.is_array();
        case MemberForm::NumberArray:
            if (!value.is_array()) return false;
            // An empty array passes, as no element speaks against it.
            for (const Json& element : value) {
                if (!isNumber(element)) return false;
            }
            return true;
        case MemberForm::TextArray:
            if (!value.is_array()) return false;
            for (const Json& element : value) {
                if (!element.is_string()) return false;
            }
            return true;
    }
    return false;
}

// "an array", "a text holding no number", ...: what the value is, in the terms of the forms.
std::string describe(const Json& value, MemberForm wanted) {
    switch (value.type()) {
        case Json::value_t::array:
            // The value has already failed fits, so an array where an array of numbers or texts
            // was wanted must hold a wrong element.
            if (wanted == MemberForm::NumberArray)
                return "an array with an element that is no number";
            if (wanted == MemberForm::TextArray) return "an array with an element that is no text";
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::string:
            return wanted == MemberForm::Number ? "a text holding no number" : "a text";
        case Json::value_t::null:
            return "null";
        default:
            return value.is_boolean() ? "a boolean" : "a number";
    }
}

// Reading a member the action cannot use: the JSON library refusing a value's type or an
// iterator, or a number that is none.
bool readsAMember(const std::exception& error) {
    if (const auto* json = dynamic_cast<const Json::exception*>(&error)) {
        return dynamic_cast<const Json::type_error*>(json) != nullptr ||
               dynamic_cast<const Json::invalid_iterator*>(json) != nullptr;
    }
    const std::string_view text = error.what();
    // The text has to be checked too, as std::invalid_argument can come from elsewhere, std::stoi
    // for one.
    return dynamic_cast<const std::invalid_argument*>(&error) != nullptr &&
           text.starts_with("not a number: ");
}

// The member `at` looked for in vain, from the library's "key 'name' not found".
std::optional<std::string> missingKey(const std::exception& error) {
    if (dynamic_cast<const Json::out_of_range*>(&error) == nullptr) return std::nullopt;
    const std::string_view text = error.what();
    // The library puts its own prefix before the key, as in "[json.exception.out_of_range.403] key
    // 'channel' not found", so the name is cut out between the two marks.
    const auto begin = text.find("key '");
    // Searching from the back keeps a name whole that itself contains the closing words.
    const auto end = text.rfind("' not found");
    // The 5 is the length of the opening mark. Without the last test, a closing mark before it
    // would make the length below wrap round.
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin + 5)
        return std::nullopt;
    return std::string(text.substr(begin + 5, end - begin - 5));
}

}  // namespace

const char* MemberFormName(MemberForm form) {
    switch (form) {
        case MemberForm::Number:
            return "a number";
        case MemberForm::Text:
            return "a text";
        case MemberForm::Object:
            return "an object";
        case MemberForm::Array:
            return "an array";
        case MemberForm::NumberArray:
            return "an array of numbers";
        case MemberForm::TextArray:
            return "an array of texts";
    }
    return "";
}

// Returns the expected form, or nothing when the action passes its items on or the table lacks the
// member; WrongMemberForms then accepts the value as it is.
std::optional<MemberForm> FormOfMember(std::string_view action, std::string_view member) {
    if (passesItemsOn(action)) return std::nullopt;
    const std::string upperAction = UpperAscii(action);
    for (const MemberRow& row : kMembers) {
        if (member != row.member) continue;
        // The first matching row wins. For BasicPA, get finds its own TextArray row, while set
        // passes over it and takes the general Object row.
        if (row.action == nullptr || UpperAscii(row.action) == upperAction) return row.form;
    }
    return std::nullopt;
}

// Lists the table in its own order, with an empty action for the general rows. The order carries
// meaning, as an action's own row counts before the general one.
std::vector<MemberFormOf> MemberForms() {
    std::vector<MemberFormOf> rows;
    for (const MemberRow& row : kMembers)
        rows.push_back({row.action != nullptr ? row.action : "", row.member, row.form});
    return rows;
}

// Returns one line naming the mismatches, or nothing when there are none or params is missing or
// no array. find gives end() for a request that is no object, so that case is covered too.
std::optional<std::string> WrongMemberForms(std::string_view action, const Json& request) {
    auto params = request.find("params");
    if (params == request.end() || !params->is_array()) return std::nullopt;
    // A request of many wrong items still makes one short log line.
    constexpr std::size_t kMostNamed = 4;
    std::vector<std::string> wrong;
    std::size_t more = 0;
    // The first four texts are kept and the rest counted; six mismatches end in "; 2 more".
    auto note = [&](std::string text) {
        if (wrong.size() < kMostNamed)
            wrong.push_back(std::move(text));
        else
            ++more;
    };
    std::size_t number = 0;
    for (const Json& item : *params) {
        // Items are counted from 1 in the text, and items that are no objects count as well.
        ++number;
        if (!item.is_object()) {
            note("item " + std::to_string(number) + " is no object");
            continue;
        }
        for (auto it = item.begin(); it != item.end(); ++it) {
            const auto form = FormOfMember(action, it.key());
            if (!form || fits(it.value(), *form)) continue;
            // For getTarget with an object as audiogram in the second item this gives: "audiogram"
            // of item 2 is an object, not an array of numbers.
            note("\"" + it.key() + "\" of item " + std::to_string(number) + " is " +
                 describe(it.value(), *form) + ", not " + MemberFormName(*form));
        }
    }
    std::string found;
    for (const std::string& text : wrong) found += (found.empty() ? "" : "; ") + text;
    if (more != 0) found += "; " + std::to_string(more) + " more";
    if (found.empty()) return std::nullopt;
    return found;
}

// Tries the narrowest explanation first. A missing key has to be asked for before readsAMember,
// which does not count out_of_range and would let the raw library text through.
std::string DroppedRequestReason(std::string_view action, const Json& request,
                                 const std::exception& error) {
    if (auto key = missingKey(error)) return "no \"" + *key + "\"";
    if (!readsAMember(error)) return error.what();
    // The exception does not say which member was read, so the whole request is searched; a
    // mismatch found need not be the value that threw.
    if (auto wrong = WrongMemberForms(action, request)) return *wrong;
    // No member of the request is to blame: the value read was the program's own.
    return std::string("a value of the wrong form, no member of the request: ") + error.what();
}

}  // namespace vt::logic
