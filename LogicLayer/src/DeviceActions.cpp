#include "logiclayer/DeviceActions.h"

namespace vt::logic {

void RegisterDeviceActions(ActionTable& table) {
    auto always = [](Json (*handler)(Json&)) {
        return [handler](Json& request) -> std::optional<Json> { return handler(request); };
    };
    table.add("detect", DoDetect);
    table.add("detectRead", DoDetectRead);
    table.add("simula", DoSimula);
    table.add("get", always(DoGet));
    table.add("getDetail", always(DoGetDetail));
    table.add("set", always(DoSet));
    table.add("read", always(DoRead));
    table.add("write", always(DoWrite));
    table.add("writeSave", always(DoWriteSave));
    table.add("save", always(DoSave));
    table.add("beep", always(DoBeep));
    table.add("audioOn", always(DoAudioOn));
    table.add("mute", always(DoMute));
}

}  // namespace vt::logic
