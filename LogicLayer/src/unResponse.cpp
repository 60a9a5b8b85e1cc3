/*
 * Builds the "frCurve" text for one ear: it hands the stored microphone and receiver responses to
 * the driver, then asks for one curve per input level. The result is a fragment without outer
 * braces, which the caller adds before parsing.
 */
#include "logiclayer/unResponse.h"

#include <array>
#include <cstring>

#include "devbridge/Upublic.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/THI.h"
#include "logiclayer/unDeviceAction.h"

namespace {

// The responses cross as 32-bit slots holding the single-precision values.
std::array<std::int32_t, FRArrayPoints> asSlots(const std::array<float, 65>& values) {
    // Copies bits instead of converting, so 1.0f crosses as 0x3F800000. FRArrayPoints must not
    // exceed 65, or the copy would read past values.
    std::array<std::int32_t, FRArrayPoints> slots{};
    std::memcpy(slots.data(), values.data(), sizeof(slots));
    return slots;
}

std::string levelText(const vt::logic::Json& level) {
    return level.is_string() ? level.get<std::string>() : level.dump();
}

}  // namespace

std::string BuildFrCurve(int ear, const vt::logic::Json& levels) {
    const THI& hi = HI.at(static_cast<std::size_t>(ear));
    // A response that was not set is not sent.
    if (hi.MicResponseSet) {
        auto slots = asSlots(hi.MicResponse);
        DEVBRIDGE(SetMicResponse)(slots.data(), FRArrayPoints - 1);
    }
    if (hi.RecResponseSet) {
        auto slots = asSlots(hi.RecResponse);
        DEVBRIDGE(SetRecResponse)(slots.data(), FRArrayPoints - 1);
    }
    std::array<std::int16_t, FRArrayPoints> points{};
    std::string text = R"("success":"true","frCurve":{)";
    bool first = true;
    for (const auto& level : levels) {
        if (!first) text += ',';
        first = false;
        // The number 50 and the text "50" both become the key "50".
        text += vt::logic::Json(levelText(level)).dump() + ":";
        DEVBRIDGE(GetFRArray)(vt::logic::JsonInt(level), points.data(), FRArrayPoints - 1, ear);
        text += '[';
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i != 0) text += ',';
            text += std::to_string(points[i]);
        }
        text += ']';
    }
    return text + "}";
}
