// The net-database client's reading of what the web service answers (text before the JSON, the
// JSON itself) and its form encoding of request values.
#include <cstdint>
#include <string>

#include "logiclayer/unNetDataTrans.h"

using vt::logic::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string json = TNetDataOperation::StripToJson(text);
    Json answer = Json::parse(json, nullptr, false);
    if (answer.is_object()) (void)vt::logic::EncodeFormParams(answer);
    return 0;
}
