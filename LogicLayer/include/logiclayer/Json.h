#pragma once
// The JSON type of the logic layer: member order is kept, as the front end reads replies in it.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace vt::logic {
using Json = nlohmann::ordered_json;

// Writes JSON the way replies and log lines need it; invalid UTF-8 never throws here.
std::string compactJson(const Json& value);  // non-ASCII as it is
std::string indentedJson(const Json& value, bool escapeNonAscii);
// The indented text as far as its first `maxBytes` bytes, ending on a whole character, with
// " ..." after it when the text goes on. What lies past the bound is never written, so a log
// line of a large value costs no more than the bound.
std::string indentedJsonPrefix(const Json& value, bool escapeNonAscii, std::size_t maxBytes);

// An empty object with room for `members` members. An object that grows copies the values it
// holds, whatever their size (its keys are const, so moving them could throw): an object that
// is to hold a large value gets its room before.
Json objectWithRoom(std::size_t members);
}  // namespace vt::logic
