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

// The value of `text`, or nothing when it is not JSON or nests deeper than `maxDepth` levels.
template <class J = nlohmann::ordered_json>
std::optional<J> parseBounded(std::string_view text, int maxDepth = kMaxDepth) {
    struct TooDeep {};
    auto guard = [maxDepth](int depth, typename J::parse_event_t event, J&) {
        // `depth` is the level the value opens in: 0 for the outermost.
        if ((event == J::parse_event_t::object_start || event == J::parse_event_t::array_start) &&
            depth >= maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        J value = J::parse(text, guard, false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

}  // namespace vt::json
