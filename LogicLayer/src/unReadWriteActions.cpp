// "read", "write", "save" and "writeSave": the fitting between the facade and the instrument.
#include "devbridge/Upublic.h"
#include "logiclayer/DeviceActions.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"

namespace vt::logic {
namespace {

constexpr DeviceActionVariant readVariant{ParamsItems::Each, EarChoice::BothOrPrevious, SideSwitch::Plain, false,
                                          ReplyForm::Typed, ErrCodeRule::FacadeCode};
constexpr DeviceActionVariant writeVariant{ParamsItems::Each, EarChoice::BothOrPrevious,
                                           SideSwitch::PlainThenSetAllParam, true, ReplyForm::Typed,
                                           ErrCodeRule::FacadeCode};
constexpr DeviceActionVariant saveVariant{ParamsItems::Each, EarChoice::BothOrPrevious, SideSwitch::Plain, true,
                                          ReplyForm::Typed, ErrCodeRule::FacadeCode};

// Saving may leave the instrument on another program: back to the one the logic layer chose.
void restoreProgram(int ear) {
    const std::int32_t chosen = HI.at(static_cast<std::size_t>(ear)).CurrentProgram;
    std::int16_t current = static_cast<std::int16_t>(chosen);
    DEVBRIDGE(GetCurrentPg)(&current);
    if (chosen != current) DEVBRIDGE(SetCurrentPg)(chosen);
}

// "updateType" 0 writes with mode -1, 1 with mode -2; another value keeps the previous item's.
class WriteMode {
public:
    std::int32_t of(const Json& item) {
        const std::int32_t updateType = vt::logic::ItemInt(item, "updateType");
        if (updateType == 0) mode_ = -1;
        if (updateType == 1) mode_ = -2;
        return mode_;
    }

private:
    std::int32_t mode_ = 0;
};

bool wantsAudioOn(const Json& item) {
    auto it = item.find("audioOn");
    if (it == item.end()) return false;
    return it->is_boolean() ? it->get<bool>() : (it->is_number() && vt::logic::JsonInt(*it) != 0);
}

}  // namespace
}  // namespace vt::logic

using namespace vt::logic;

Json DoRead(Json& request) {
    return vt::logic::RunDeviceAction(request, readVariant,
                                      [](EarWork&) { return EarResult::Code(DEVBRIDGE(ReadParam)()); });
}

Json DoWrite(Json& request) {
    WriteMode mode;
    return vt::logic::RunDeviceAction(request, writeVariant, [&mode](EarWork& work) {
        const std::int32_t page = mode.of(work.item);
        if (work.noDevice) return EarResult::Code(0);
        return EarResult::Code(DEVBRIDGE(WriteParam)(page));
    });
}

Json DoSave(Json& request) {
    return vt::logic::RunDeviceAction(request, saveVariant, [](EarWork& work) {
        if (work.noDevice) return EarResult::Code(0);
        const std::int32_t code = DEVBRIDGE(SaveParam)();
        if (wantsAudioOn(work.item)) DEVBRIDGE(AudioOn)();
        restoreProgram(work.ear);
        return EarResult::Code(code);
    });
}

Json DoWriteSave(Json& request) {
    WriteMode mode;
    return vt::logic::RunDeviceAction(request, writeVariant, [&mode](EarWork& work) {
        const std::int32_t page = mode.of(work.item);
        if (work.noDevice) return EarResult::Code(0);
        const std::int32_t code = DEVBRIDGE(WriteParam)(page);
        if (code == 0) {
            DEVBRIDGE(SaveParam)();
            DEVBRIDGE(AudioOn)();
        }
        restoreProgram(work.ear);
        return EarResult::Code(code);
    });
}
