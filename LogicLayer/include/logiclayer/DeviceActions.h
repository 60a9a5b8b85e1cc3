#pragma once
// Device actions: detection, parameters, read/write/save, beep/mute/audio-on. Each handler takes
// the request (its "params" an array) and gives the reply object, or none when it raised.
#include <optional>

#include "logiclayer/Json.h"
#include "logiclayer/unAnalysisTransaction.h"

std::optional<vt::logic::Json> DoDetect(vt::logic::Json& request);
std::optional<vt::logic::Json> DoDetectRead(vt::logic::Json& request);
std::optional<vt::logic::Json> DoSimula(vt::logic::Json& request);
vt::logic::Json DoGet(vt::logic::Json& request);
vt::logic::Json DoGetDetail(vt::logic::Json& request);
vt::logic::Json DoSet(vt::logic::Json& request);
vt::logic::Json DoRead(vt::logic::Json& request);
vt::logic::Json DoWrite(vt::logic::Json& request);
vt::logic::Json DoSave(vt::logic::Json& request);
vt::logic::Json DoWriteSave(vt::logic::Json& request);
vt::logic::Json DoBeep(vt::logic::Json& request);
vt::logic::Json DoMute(vt::logic::Json& request);
vt::logic::Json DoAudioOn(vt::logic::Json& request);

namespace vt::logic {
// Adds the device actions above to the table, in the product's order.
void RegisterDeviceActions(ActionTable& table);
}  // namespace vt::logic
