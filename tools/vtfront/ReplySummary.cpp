/*
 * Turns one JSON reply into a single line of text: a padded action name, then outcomes and
 * key=value figures. summarizeReply() picks a layout from the shape of "result" and hands the
 * elements of a list to element(), which puts ear and outcome in front. The figures come from
 * fields() and field(), which call each other to walk nested objects and append their pieces to
 * one vector; value() shortens what they do not open. The finished line goes through clip() last.
 */
#include "vtfront/ReplySummary.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace vt::front {
namespace {

using Json = vt::logic::Json;

// Both widths count bytes, not characters. An ear's limit is half a line, so a long first ear
// still leaves room for the second.
constexpr std::size_t kEarWidth = 110;
constexpr std::size_t kLineWidth = 220;

// The result, dots included, stays within width, which must be at least 3 or the subtraction wraps
// around. With width 24, a 30-byte ASCII text keeps 21 bytes plus "...".
std::string clip(std::string text, std::size_t width) {
    if (text.size() <= width) return text;
    // Cut on a character boundary of UTF-8 text.
    std::size_t cut = width - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

std::string scalar(const Json& value) {
    if (value.is_string()) return clip(value.get<std::string>(), 24);
    // The stream's default of six significant digits keeps figures short: 3.14159265 becomes
    // 3.14159, where dump() would print every digit.
    if (value.is_number_float()) {
        std::ostringstream out;
        out << value.get<double>();
        return out.str();
    }
    return value.dump();
}

bool allNumbers(const Json& value) {
    return std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); });
}

// A curve or a band table in a few characters: its values when short, else count and range.
std::string numbers(const Json& value) {
    std::vector<double> all;
    for (const auto& v : value) all.push_back(v.get<double>());
    // Up to four values are listed, as in {1,2,3}; five values from 10 to 50 become "[5] 10..50".
    // The longer branch therefore has elements to dereference for low and high.
    if (all.size() <= 4) {
        std::string text;
        for (const auto& v : value) text += (text.empty() ? "" : ",") + scalar(v);
        return "{" + text + "}";
    }
    auto [low, high] = std::minmax_element(all.begin(), all.end());
    return "[" + std::to_string(all.size()) + "] " + scalar(Json(*low)) + ".." +
           scalar(Json(*high));
}

void fields(const Json& object, std::vector<std::string>& out);

std::string value(const Json& v) {
    if (v.is_primitive()) return scalar(v);
    // Must come before allNumbers(), which is true for an empty container and would make an empty
    // array print as {}.
    if (v.empty()) return v.is_array() ? "[]" : "{}";
    if (allNumbers(v)) return numbers(v);
    return "[" + std::to_string(v.size()) + "]";
}

// Members named by number ("0", "1", ...) are a band table; others are named values.
bool numberedMembers(const Json& v) {
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it.key().empty() || it.key().find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    return true;
}

void field(const std::string& key, const Json& v, std::vector<std::string>& out) {
    if (key == "channel" || key == "success") return;
    // An object stays whole when its values are numbers and its keys are digits: "gain" with
    // members "0": 1 and "1": 2 gives gain={1,2}. With a key such as "low" it is opened instead,
    // and its own name is dropped.
    if (v.is_object() && (!allNumbers(v) || !numberedMembers(v))) {
        fields(v, out);  // a group such as ConfigPA: its members count, not the group
    } else if (v.is_array() && !v.empty() && v.front().is_object()) {
        for (const auto& item : v) {
            std::vector<std::string> inner;
            fields(item, inner);
            std::string text;
            for (const auto& piece : inner) text += (text.empty() ? "" : " ") + piece;
            out.push_back(key + "(" + text + ")");
        }
    } else {
        out.push_back(key + "=" + value(v));
    }
}

void fields(const Json& object, std::vector<std::string>& out) {
    for (auto it = object.begin(); it != object.end(); ++it) field(it.key(), it.value(), out);
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& piece : pieces) text += (text.empty() ? "" : " ") + piece;
    return text;
}

std::string outcome(const Json& element) {
    auto success = element.find("success");
    if (success == element.end()) return "";
    if (*success == true || *success == "true") return "ok";
    std::string text = "FAILED";
    if (auto code = element.find("errCode"); code != element.end()) text += " " + scalar(*code);
    return text;
}

// An element of a result list: its ear when it names one, its outcome, then its figures.
std::string element(const Json& item) {
    std::string text;
    if (auto channel = item.find("channel"); channel != item.end())
        text = *channel == 0 ? "L" : *channel == 1 ? "R" : "ear " + scalar(*channel);
    std::string state = outcome(item);
    if (!state.empty()) text += (text.empty() ? "" : " ") + state;
    Json rest = item;
    // outcome() has already printed the code of a failed element; channel and success need no
    // erasing because field() skips them.
    rest.erase("errCode");
    std::vector<std::string> pieces;
    fields(rest, pieces);
    if (!pieces.empty()) text += (text.empty() ? "" : " ") + joined(pieces);
    return clip(text, kEarWidth);
}

}  // namespace

std::string summarizeReply(const Json& reply) {
    if (!reply.is_object()) return clip(reply.dump(), kLineWidth);
    std::string action = reply.value("action", std::string("?"));
    // Pads short names to 18 so that the lines align; the max keeps resize() from cutting a longer
    // name.
    action.resize(std::max<std::size_t>(action.size(), 18), ' ');
    std::string line = action + " ";
    auto result = reply.find("result");
    if (result == reply.end()) {
        Json rest = reply;
        rest.erase("action");
        rest.erase("session");
        std::vector<std::string> pieces;
        fields(rest, pieces);
        line += joined(pieces);
    } else if (result->is_array() && !result->empty() &&
               std::all_of(result->begin(), result->end(),
                           [](const Json& v) { return v.is_object(); })) {
        std::string items;
        // With an 18-byte action, the prefix takes 19 bytes, a full first ear 110 and the
        // separator 3, which leaves 88 of the 220 for the second.
        for (const auto& item : *result) items += (items.empty() ? "" : " | ") + element(item);
        line += items;
    } else if (result->is_object()) {
        std::vector<std::string> pieces;
        fields(*result, pieces);
        std::string state = outcome(*result);
        line +=
            state.empty() ? joined(pieces) : state + (pieces.empty() ? "" : " " + joined(pieces));
    } else {
        line += value(*result);
    }
    return clip(line, kLineWidth);
}

}  // namespace vt::front
