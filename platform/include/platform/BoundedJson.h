#pragma once
// Every JSON text that comes from outside the process (a peer, a service, a bridge, a file) is
// parsed here. Copying, writing and comparing a value recurse, so a value nested past the bound
// is refused while it is read, before any of it is built.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace vt::json {

// Deep enough for every message the system exchanges, shallow enough for a recursive reader.
inline constexpr int kMaxDepth = 64;

// True when no value of `text` opens more than `maxDepth` levels. Brackets inside strings do
// not count; a text that is not JSON may pass, and then its parse fails.
inline bool nestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The value of `text`, or nothing when it is not JSON or nests deeper than `maxDepth` levels.
// The depth is found by a scan of its own: the library's parse with a callback takes time
// quadratic in the length of a long array of objects.
template <class J = nlohmann::ordered_json>
std::optional<J> parseBounded(std::string_view text, int maxDepth = kMaxDepth) {
    if (!nestingWithin(text, maxDepth)) return std::nullopt;
    J value = J::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace vt::json
