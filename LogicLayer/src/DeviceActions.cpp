/*
 * Enters the device actions into the caller's table, pairing each request name with the function
 * that answers it; a new device action needs its own line here.
 */
#include "logiclayer/DeviceActions.h"

namespace vt::logic {

void RegisterDeviceActions(ActionTable& table) {
    table.add("detect", DoDetect);
    table.add("detectRead", DoDetectRead);
    table.add("simula", DoSimula);
    table.add("get", DoGet);
    table.add("getDetail", DoGetDetail);
    table.add("set", DoSet);
    table.add("read", DoRead);
    table.add("write", DoWrite);
    table.add("writeSave", DoWriteSave);
    table.add("save", DoSave);
    table.add("beep", DoBeep);
    table.add("audioOn", DoAudioOn);
    table.add("mute", DoMute);
}

}  // namespace vt::logic
