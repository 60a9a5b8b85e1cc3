#pragma once
// Actions that serve the PC rather than a hearing aid. They run only for the local front end:
// a request of the remote-fitting peer is refused.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "logiclayer/Json.h"
#include "logiclayer/unAnalysisTransaction.h"

std::optional<vt::logic::Json> DoExecutefile(vt::logic::Json& request);
vt::logic::Json DoGetSysInfo(vt::logic::Json& request);
vt::logic::Json DoUpdate(vt::logic::Json& request);
vt::logic::Json DoCopyfile(vt::logic::Json& request);
vt::logic::Json DoShowkeyboard(vt::logic::Json& request);
vt::logic::Json DoHidekeyboard(vt::logic::Json& request);

// True when the operating system is 64-bit.
bool IsWin64();

namespace vt::logic {

// The on-screen keyboard: Veltaro.dat [System] Keyboard, a program path.
constexpr const char* DefaultKeyboardProgram = "/usr/bin/onboard";
std::filesystem::path KeyboardProgram();

// A name from a request that must stay inside the install root: not absolute, no drive, no
// ".." component (either slash counts as a separator).
bool IsContainedRelativeName(std::string_view name);

// Wraps a handler so that the remote peer's request is refused with {"success":false}; `reply`
// false: refused without a reply.
ActionHandler LocalOnly(std::string action, ActionHandler handler, bool reply);

void RegisterHostActions(ActionTable& table);

}  // namespace vt::logic
