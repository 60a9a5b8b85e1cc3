#pragma once
// The JSON type of the logic layer: member order is kept, as the front end reads replies in it.
#include <nlohmann/json.hpp>

namespace vt::logic {
using Json = nlohmann::ordered_json;

// Writes JSON the way replies and log lines need it; invalid UTF-8 never throws here.
std::string compactJson(const Json& value);  // non-ASCII as it is
std::string indentedJson(const Json& value, bool escapeNonAscii);
}  // namespace vt::logic
