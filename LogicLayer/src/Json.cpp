#include "logiclayer/Json.h"

namespace vt::logic {

std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string indentedJson(const Json& value, bool escapeNonAscii) {
    return value.dump(2, ' ', escapeNonAscii, Json::error_handler_t::replace);
}

}  // namespace vt::logic
