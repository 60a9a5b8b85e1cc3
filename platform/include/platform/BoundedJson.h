#pragma once
// Every JSON text that comes from outside the process (a peer, a service, a bridge, a file) is
// parsed here. Copying, writing and comparing a value recurse, so a value nested past the bound
// is refused while it is read, before any of it is built.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::json {

// Deep enough for every message the system exchanges, shallow enough for a recursive reader.
inline constexpr int kMaxDepth = 64;

namespace detail {

// Builds a value from the reader's events as the library's own builder does (a repeated key
// keeps its first place and its last value), except that a container opened past the bound
// stops the read, and that a container is made at its end with all its members at once. An
// ordered object that grows copies every value it already holds, so an answer whose large
// member came before others was copied whole at each growth.
template <class J>
class BoundedBuilder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    explicit BoundedBuilder(int maxDepth) : maxDepth_(static_cast<std::size_t>(maxDepth)) {}

    bool null() { return add(J(nullptr)); }
    bool boolean(bool value) { return add(J(value)); }
    bool number_integer(number_integer_t value) { return add(J(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(J(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(J(value)); }
    bool string(string_t& value) { return add(J(std::move(value))); }
    bool binary(binary_t& value) { return add(J(std::move(value))); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool key(string_t& name) {
        keys_.push_back(std::move(name));
        return true;
    }

    bool end_array() {
        const Open at = close();
        J array = J::array();
        auto& elements = array.template get_ref<typename J::array_t&>();
        elements.reserve(values_.size() - at.firstValue);
        std::move(values_.begin() + static_cast<std::ptrdiff_t>(at.firstValue), values_.end(),
                  std::back_inserter(elements));
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at.firstValue), values_.end());
        return add(std::move(array));
    }

    bool end_object() {
        const Open at = close();
        J object = J::object();
        auto& members = object.template get_ref<typename J::object_t&>();
        const std::size_t count = keys_.size() - at.firstKey;
        if constexpr (requires { members.reserve(count); }) members.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            string_t& name = keys_[at.firstKey + i];
            J& value = values_[at.firstValue + i];
            auto found = members.find(name);
            if (found != members.end()) {
                found->second = std::move(value);
            } else if constexpr (requires {
                                     members.emplace_back(std::move(name), std::move(value));
                                 }) {
                members.emplace_back(std::move(name), std::move(value));
            } else {
                members.emplace(std::move(name), std::move(value));
            }
        }
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at.firstKey), keys_.end());
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at.firstValue), values_.end());
        return add(std::move(object));
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

    // The value read; only after a read that succeeded.
    J take() { return std::move(values_.front()); }

private:
    struct Open {
        std::size_t firstValue;
        std::size_t firstKey;
    };

    bool add(J&& value) {
        values_.push_back(std::move(value));
        return true;
    }
    bool open() {
        if (open_.size() >= maxDepth_) return false;
        open_.push_back({values_.size(), keys_.size()});
        return true;
    }
    Open close() {
        const Open at = open_.back();
        open_.pop_back();
        return at;
    }

    std::size_t maxDepth_;
    std::vector<Open> open_;
    std::vector<J> values_;  // the values of the open containers, innermost last
    std::vector<string_t> keys_;
};

}  // namespace detail

// The value of `text`, or nothing when it is not JSON or nests deeper than `maxDepth` levels.
template <class J = nlohmann::ordered_json>
std::optional<J> parseBounded(std::string_view text, int maxDepth = kMaxDepth) {
    detail::BoundedBuilder<J> builder(maxDepth);
    if (!J::sax_parse(text, &builder)) return std::nullopt;
    return builder.take();
}

}  // namespace vt::json
