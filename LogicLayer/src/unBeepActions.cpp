// "beep", "mute" and "audioOn": the text-reply workers on one ear each.
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/DeviceActions.h"
#include "logiclayer/unDeviceAction.h"

namespace vt::logic {
namespace {

// Beep goes through each item of params, so one request can sound several tones; the other
// settings match the variant below.
constexpr DeviceActionVariant beepVariant{ParamsItems::Each,     EarChoice::BothOrNothing,
                                          SideSwitch::Reporting, false,
                                          ReplyForm::Text,       ErrCodeRule::FacadeCode};
// Shared by mute and audioOn, which look at the first item only.
constexpr DeviceActionVariant firstItemVariant{ParamsItems::First,    EarChoice::BothOrNothing,
                                               SideSwitch::Reporting, false,
                                               ReplyForm::Text,       ErrCodeRule::FacadeCode};

EarResult BeepChannel(EarWork& work) {
    const std::int32_t beepST = vt::logic::ItemInt(work.item, "beepST");
    const std::int32_t beepFR = vt::logic::ItemInt(work.item, "beepFR");
    const std::int32_t beepTime = vt::logic::ItemInt(work.item, "beepTime");
    // TestTone takes the time first and beepST last, the reverse of the order in which they are
    // read above.
    return EarResult::Code(DEVBRIDGE(TestTone)(beepTime, beepFR, beepST));
}

// Reads nothing from the work item. The bridge call names no ear, so the right side has to be
// selected before this worker runs.
EarResult MuteChannel(EarWork&) {
    return EarResult::Code(DEVBRIDGE(Mute)());
}
EarResult AudioOnChannel(EarWork&) {
    return EarResult::Code(DEVBRIDGE(AudioOn)());
}

}  // namespace
}  // namespace vt::logic

using namespace vt::logic;

// RunDeviceAction does the common work according to the variant and calls the worker, whose bridge
// code becomes the ear's result.
Json DoBeep(Json& request) {
    return vt::logic::RunDeviceAction(request, beepVariant, BeepChannel);
}
Json DoMute(Json& request) {
    return vt::logic::RunDeviceAction(request, firstItemVariant, MuteChannel);
}
Json DoAudioOn(Json& request) {
    return vt::logic::RunDeviceAction(request, firstItemVariant, AudioOnChannel);
}
