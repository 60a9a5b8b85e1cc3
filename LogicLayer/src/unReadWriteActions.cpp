// "read", "write", "save" and "writeSave": the fitting between the facade and the instrument.
#include <vector>

#include "devbridge/Upublic.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/DeviceActions.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"

namespace vt::logic {
namespace {

constexpr DeviceActionVariant readVariant{ParamsItems::Each, EarChoice::BothOrPrevious,
                                          SideSwitch::Plain, false,
                                          ReplyForm::Typed,  ErrCodeRule::FacadeCode};
constexpr DeviceActionVariant writeVariant{
    ParamsItems::Each, EarChoice::BothOrPrevious, SideSwitch::PlainThenSetAllParam, true,
    ReplyForm::Typed,  ErrCodeRule::FacadeCode};
constexpr DeviceActionVariant saveVariant{ParamsItems::Each, EarChoice::BothOrPrevious,
                                          SideSwitch::Plain, true,
                                          ReplyForm::Typed,  ErrCodeRule::FacadeCode};

// Saving may leave the instrument on another program: back to the one the logic layer chose.
void restoreProgram(int ear) {
    const std::int32_t chosen = HI.at(static_cast<std::size_t>(ear)).CurrentProgram;
    std::int16_t current = static_cast<std::int16_t>(chosen);
    DEVBRIDGE(GetCurrentPg)(&current);
    if (chosen != current) DEVBRIDGE(SetCurrentPg)(chosen);
}

// The write mode of each item: "updateType" 0 writes with mode -1, 1 with mode -2, another value
// keeps the previous item's mode (0 before the first). Read for every item, also for one whose
// ears end at the side switch.
std::vector<std::int32_t> writeModes(const Json& request) {
    std::vector<std::int32_t> modes;
    std::int32_t mode = 0;
    for (const Json& item : Params(request)) {
        const std::int32_t updateType = ItemInt(item, "updateType");
        if (updateType == 0) mode = -1;
        if (updateType == 1) mode = -2;
        modes.push_back(mode);
    }
    return modes;
}

bool wantsAudioOn(const Json& item) {
    auto it = item.find("audioOn");
    if (it == item.end()) return false;
    return it->is_boolean() ? it->get<bool>() : (it->is_number() && vt::logic::JsonInt(*it) != 0);
}

}  // namespace
}  // namespace vt::logic

using namespace vt::logic;

Json DoRead(Json& request) {
    return vt::logic::RunDeviceAction(
        request, readVariant, [](EarWork&) { return EarResult::Code(DEVBRIDGE(ReadParam)()); });
}

Json DoWrite(Json& request) {
    const auto modes = writeModes(request);
    return vt::logic::RunDeviceAction(request, writeVariant, [&modes](EarWork& work) {
        if (work.noDevice) return EarResult::Code(0);
        return EarResult::Code(DEVBRIDGE(WriteParam)(modes.at(work.itemIndex)));
    });
}

Json DoSave(Json& request) {
    return vt::logic::RunDeviceAction(request, saveVariant, [](EarWork& work) {
        if (work.noDevice) return EarResult::Code(0);
        std::int32_t code = DEVBRIDGE(SaveParam)();
        if (wantsAudioOn(work.item)) {
            const std::int32_t audio = DEVBRIDGE(AudioOn)();
            if (code == 0) code = audio;
        }
        restoreProgram(work.ear);
        return EarResult::Code(code);
    });
}

Json DoWriteSave(Json& request) {
    const auto modes = writeModes(request);
    return vt::logic::RunDeviceAction(request, writeVariant, [&modes](EarWork& work) {
        if (work.noDevice) return EarResult::Code(0);
        const std::int32_t code = vt::logic::WriteAndSave(modes.at(work.itemIndex));
        restoreProgram(work.ear);
        return EarResult::Code(code);
    });
}
