#pragma once
// The front end's remote-fitting actions, and which requests cross between the two sides.
#include <functional>
#include <optional>
#include <string_view>

#include "logiclayer/unAnalysisTransaction.h"

class TPTPClient;

namespace vt::logic {

// The client the actions drive; nullptr while remote fitting is not running.
using RemoteClientSource = std::function<TPTPClient*()>;

std::optional<Json> DoSetRemoteInfo(Json& request, TPTPClient& client);
// setRemoteInfo and the ten remote-fitting actions.
void RegisterRemoteActions(ActionTable& table, RemoteClientSource client);

// A request of the peer runs here only when it is fitting work.
bool PeerMayRun(std::string_view action);
// Actions that answer nothing of their own, so a refusal answers nothing either.
bool ActionNeverReplies(std::string_view action);
// Front-end actions that run on this side in remote mode instead of going to the peer.
bool RunsLocallyInRemoteMode(std::string_view action);

}  // namespace vt::logic
