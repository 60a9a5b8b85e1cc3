#pragma once
// The form each request member takes, so that a request a handler could not read is logged with
// the member that had the wrong form instead of the JSON library's words.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logiclayer/Json.h"

namespace vt::logic {

enum class MemberForm {
    Number,       // a JSON number, a boolean, or a text of digits
    Text,         // a JSON string
    Object,       // a JSON object
    Array,        // a JSON array, its elements read by the action itself
    NumberArray,  // a JSON array of numbers (or texts of digits)
    TextArray,    // a JSON array of strings
};

struct MemberFormOf {
    std::string action;  // empty: every action naming the member that has no row of its own
    std::string member;
    MemberForm form;
};

// Every row of the table, action-specific rows before the general one of their member.
std::vector<MemberFormOf> MemberForms();

// What `form` reads as in a log line: "a number", "an array of texts", ...
const char* MemberFormName(MemberForm form);

// The form the action takes for the member; none for a member it does not name (or takes in
// any form, as the net-database actions pass their items on as they are).
std::optional<MemberForm> FormOfMember(std::string_view action, std::string_view member);

// The members of the request's items whose value has another form than the action takes, as
// one text: `"BasicPA" of item 1 is an array, not an object`; none when every member fits.
std::optional<std::string> WrongMemberForms(std::string_view action, const Json& request);

// Why a handler's exception dropped the request: the member of the wrong form where the
// exception comes from reading one, else the exception's own text.
std::string DroppedRequestReason(std::string_view action, const Json& request,
                                 const std::exception& error);

}  // namespace vt::logic
