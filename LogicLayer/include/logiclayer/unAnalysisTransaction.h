#pragma once
// The request queue, the action dispatcher and the reply packer.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logiclayer/Json.h"
#include "logiclayer/TMemo.h"

// Queue state, process-wide: the handlers read it.
struct QueuedRequest {
    std::string text;
    bool fromPeer = false;  // sent by the remote-fitting peer, not the local front end
};
inline std::deque<QueuedRequest> RequestQueue;
inline bool RequestBusy = false;
// -1 while a request runs; 4 answers the error reply and drops the rest of the queue.
inline std::int16_t RequestState = -1;
inline std::string CurrentAction;
inline std::string CurrentSession;
// Whether the request being dispatched came from the remote-fitting peer.
inline bool CurrentFromPeer = false;
// Set while a remote-fitting peer is connected.
inline bool RemoteMode = false;

namespace vt::logic {

// A handler takes the request (its "params" always an array) and gives the reply object
// holding "result", or nothing when it sends no reply itself.
using ActionHandler = std::function<std::optional<Json>(Json& request)>;

// Action names to handlers, matched without regard to the case of ASCII letters; the first
// name added wins.
class ActionTable {
public:
    void add(std::string_view name, ActionHandler handler);
    const ActionHandler* find(std::string_view action) const;
    std::size_t size() const { return names_.size(); }
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, ActionHandler> byUpperName_;
};

std::string UpperAscii(std::string_view text);

// A reply's log line holds this much of its indented text, then " ...": the front end has the
// reply whole, and log.txt must keep many requests within its bound, not one large client.
inline constexpr std::size_t kLoggedReplyBytes = 64 * 1024;

// Where replies go: the front end (bytes as they are) or, in remote mode, the peer.
struct ReplyRoutes {
    std::function<void(std::string)> toFrontEnd;
    std::function<void(const std::string& text, int type)> toPeer;
};

}  // namespace vt::logic

class TfmMain;

class TAnalysisTransaction {
public:
    using PlayToneCallback = std::function<bool(
        std::int32_t ear, std::int32_t frequency, std::int32_t level, std::int32_t totalTime,
        std::int32_t toneTime, std::int32_t gap, bool maskOpposite)>;
    using NavigateCallback = std::function<void(const std::string& address)>;

    explicit TAnalysisTransaction(TMemo* memo);

    TfmMain* Owner = nullptr;
    PlayToneCallback OnPlayTone;
    NavigateCallback OnNavigate;
    // The "kill" action: ends the process at once.
    std::function<void()> OnKill;

    vt::logic::ActionTable& Actions() { return actions_; }
    void SetReplyRoutes(vt::logic::ReplyRoutes routes) { routes_ = std::move(routes); }

    // One request text (ANSI). Queued and run at once unless a run is in progress; in remote
    // mode most front-end requests go to the peer instead.
    void Submit(std::string text, bool fromPeer);
    void ProcessQueue();
    // One parsed request; raises on a request the dispatcher cannot take.
    void Dispatch(vt::logic::Json& request);
    // Completes the reply with "session" and "action" and sends it; answers what was sent.
    vt::logic::Json SendReply(vt::logic::Json reply);

private:
    void LogLine(const std::string& utf8Text);
    void LogDropped(const std::string& utf8Reason);

    TMemo* memo_;
    vt::logic::ActionTable actions_;
    vt::logic::ReplyRoutes routes_;
};

namespace vt::logic {
// Every action this build has, in the order of the product's action table.
void RegisterActions(TAnalysisTransaction& transaction);
}  // namespace vt::logic
