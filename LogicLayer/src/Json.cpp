/*
 * Turns JSON values into text: compact, indented, or indented and cut at a byte limit. The cut
 * form runs the library's serializer into BoundedOutput, which throws OutputFull when the limit is
 * passed, so the rest of the value is never formatted. Each form replaces invalid UTF-8 instead of
 * throwing.
 */
#include "logiclayer/Json.h"

#include <algorithm>
#include <memory>

#include "platform/CodePage.h"

namespace vt::logic {

namespace {

struct OutputFull {};

// Takes the writer's output until the bound, then stops the writer.
class BoundedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    BoundedOutput(std::string& text, std::size_t maxBytes) : text_(text), maxBytes_(maxBytes) {}
    void write_character(char c) override { write_characters(&c, 1); }
    void write_characters(const char* s, std::size_t length) override {
        // The text never outgrows maxBytes_, so this cannot wrap; with a limit of 10 and 8 bytes
        // held, a write of 5 adds 2 and throws.
        const std::size_t room = maxBytes_ - text_.size();
        if (length > room) {
            text_.append(s, room);
            throw OutputFull{};
        }
        text_.append(s, length);
    }

private:
    std::string& text_;
    std::size_t maxBytes_;
};

}  // namespace

std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string indentedJson(const Json& value, bool escapeNonAscii) {
    return value.dump(2, ' ', escapeNonAscii, Json::error_handler_t::replace);
}

Json objectWithRoom(std::size_t members) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

std::string indentedJsonPrefix(const Json& value, bool escapeNonAscii, std::size_t maxBytes) {
    std::string text;
    text.reserve(std::min<std::size_t>(maxBytes, 4096));
    try {
        nlohmann::detail::serializer<Json> writer(std::make_shared<BoundedOutput>(text, maxBytes),
                                                  ' ', Json::error_handler_t::replace);
        writer.dump(value, true, escapeNonAscii, 2);
        return text;
    } catch (const OutputFull&) {
    }
    // The limit may fall inside a multi-byte character. The four bytes added next come on top of
    // maxBytes.
    text.resize(vt::codepage::completeUtf8Prefix(text));
    text += " ...";
    return text;
}

}  // namespace vt::logic
