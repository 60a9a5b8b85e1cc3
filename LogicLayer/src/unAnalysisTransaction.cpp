/*
 * Queues JSON requests, runs them one at a time and routes the replies. Submit either forwards a
 * text to the remote peer or queues it, and ProcessQueue drains the queue, parsing each text and
 * passing it to Dispatch. Dispatch checks the required members, finds the handler by action name
 * and gives its reply to SendReply. The current action, session and origin are kept as shared
 * state that describes the request being run. An exception drops only its own request, with a log
 * line.
 */
#include "logiclayer/unAnalysisTransaction.h"

#include <iostream>

#include "logiclayer/MemberForms.h"
#include "logiclayer/RequestFramer.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unRemoteTrans.h"
#include "platform/BoundedJson.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace vt::logic {

// Changes ASCII letters only and ignores the locale, so the bytes of other characters stay as they
// are.
std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

void ActionTable::add(std::string_view name, ActionHandler handler) {
    // The first handler under a name wins. A second add that differs only in case changes neither
    // the table nor names_.
    auto [it, added] = byUpperName_.emplace(UpperAscii(name), std::move(handler));
    if (added) names_.emplace_back(name);
}

const ActionHandler* ActionTable::find(std::string_view action) const {
    auto it = byUpperName_.find(UpperAscii(action));
    return it == byUpperName_.end() ? nullptr : &it->second;
}

namespace {

// A request the dispatcher cannot take; the text says why.
class RejectedRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The result refers into the request itself, so it is valid only while that member stays in place.
const Json& requireText(const Json& request, const char* name) {
    auto it = request.find(name);
    if (it == request.end()) throw RejectedRequest(std::string("no \"") + name + "\"");
    if (!it->is_string()) {
        throw RejectedRequest(std::string("\"") + name + "\" is " + it->type_name() +
                              ", not a string");
    }
    return *it;
}

}  // namespace

}  // namespace vt::logic

using vt::logic::Json;

TAnalysisTransaction::TAnalysisTransaction(TMemo* memo) : memo_(memo) {}

// In remote mode a local request goes to the peer unless its action may run here. A request from
// the peer is always queued here, which keeps it from being sent back.
void TAnalysisTransaction::Submit(std::string text, bool fromPeer) {
    if (RemoteMode && !fromPeer) {
        std::string action;
        auto request = vt::json::parseBounded<Json>(vt::codepage::ansiToUtf8(text));
        if (!request) {
            // Unreadable: kept here, where the queue explains why it is dropped.
            action = "TALK";
        } else if (request->is_object() && request->contains("action") &&
                   (*request)["action"].is_string()) {
            action = vt::logic::UpperAscii((*request)["action"].get<std::string>());
        }
        if (action != "TALK" && !vt::logic::RunsLocallyInRemoteMode(action)) {
            if (routes_.toPeer) routes_.toPeer(text, 1);
            return;
        }
    }
    RequestQueue.push_back({std::move(text), fromPeer});
    // A request submitted from within a handler is only appended; the loop already running picks
    // it up after the current one.
    if (!RequestBusy) ProcessQueue();
}

void TAnalysisTransaction::ProcessQueue() {
    while (true) {
        // State 4 is left by an unknown action. After its error reply, the requests still waiting
        // are discarded and the state is reset.
        if (RequestQueue.empty() || RequestState == 4) {
            RequestState = -1;
            RequestQueue.clear();
            RequestBusy = false;
            return;
        }
        RequestBusy = true;
        // Nothing reads a queued text once its run begins.
        std::string text = std::move(RequestQueue.front().text);
        CurrentFromPeer = RequestQueue.front().fromPeer;
        try {
            Json request;
            // The peer's texts never passed the link's framer; copying a deep value would
            // overflow the stack.
            if (!vt::logic::RequestFramer::NestingWithin(text)) {
                throw vt::logic::RejectedRequest(
                    "nested deeper than " +
                    std::to_string(vt::logic::RequestFramer::kDefaultMaxDepth) + " levels");
            }
            try {
                // The queued text is in the ANSI code page, while the parser requires UTF-8.
                request = Json::parse(vt::codepage::ansiToUtf8(text));
            } catch (const Json::parse_error& e) {
                throw vt::logic::RejectedRequest(std::string("not JSON: ") + e.what());
            }
            Dispatch(request);
        } catch (const std::exception& e) {
            LogDropped(e.what());
        } catch (...) {
            LogDropped("unknown error");
        }
        // The entry stays at the front during its run and leaves only now. The check covers a
        // queue emptied in the meantime.
        if (!RequestQueue.empty()) RequestQueue.pop_front();
    }
}

void TAnalysisTransaction::Dispatch(Json& request) {
    RequestState = -1;
    if (!request.is_object()) throw vt::logic::RejectedRequest("not a JSON object");
    CurrentAction = vt::logic::requireText(request, "action").get<std::string>();
    CurrentSession = vt::logic::requireText(request, "session").get<std::string>();
    auto params = request.find("params");
    if (params == request.end()) throw vt::logic::RejectedRequest("no \"params\"");
    if (!params->is_array() && !params->is_object()) {
        throw vt::logic::RejectedRequest(std::string("\"params\" is ") + params->type_name() +
                                         ", not an array or object");
    }
    Json wrapped;
    Json* forHandler = &request;
    if (params->is_object()) {
        // The handler reads the request only through the wrapper.
        wrapped = Json{{"params", Json::array({std::move(*params)})}};
        forHandler = &wrapped;
    }

    std::optional<Json> reply;
    // The refusal comes before the table lookup, so a peer's forbidden action is answered success
    // false even if no handler exists for it.
    if (CurrentFromPeer && !vt::logic::PeerMayRun(CurrentAction)) {
        // The peer may drive the instruments, not this side's records, mail or programs.
        LogLine(" request of the remote peer refused: " + CurrentAction);
        if (vt::logic::ActionNeverReplies(CurrentAction)) return;
        reply = Json{{"result", {{"success", false}}}};
    } else if (const auto* handler = actions_.find(CurrentAction)) {
        try {
            reply = (*handler)(*forHandler);
        } catch (const std::exception& e) {
            // The action name is put in front for the log. ProcessQueue catches this, so a handler
            // that throws sends no reply.
            throw std::runtime_error(
                CurrentAction + ": " +
                vt::logic::DroppedRequestReason(CurrentAction, *forHandler, e));
        }
    } else {
        RequestState = 4;
    }
    // A handler without a reply ends here, with nothing sent or logged. State 4 goes on without
    // one, because SendReply builds the error itself.
    if (RequestState != 4 && !reply) return;
    Json sent = SendReply(reply ? std::move(*reply) : Json::object());
    LogLine(" 发送：" + vt::logic::indentedJsonPrefix(sent, false, vt::logic::kLoggedReplyBytes));
}

Json TAnalysisTransaction::SendReply(Json reply) {
    if (RequestState == 4) {
        Json error = {
            {"session", CurrentSession}, {"action", CurrentAction}, {"result", {{"error", "4"}}}};
        // The error reply always goes to the local front end.
        if (routes_.toFrontEnd) routes_.toFrontEnd(vt::logic::indentedJson(error, true));
        return error;
    }
    // A bare value such as [1,2] becomes {"result":[1,2]} before session and action are added.
    if (!reply.is_object()) reply = Json{{"result", std::move(reply)}};
    // The reply's values move into an object with room for the two members: growing the reply
    // itself would copy them.
    Json sent = vt::logic::objectWithRoom(reply.size() + 2);
    for (auto& [key, value] : reply.get_ref<Json::object_t&>()) sent[key] = std::move(value);
    // Written after the reply's own members, so these two values replace any a handler set under
    // the same names.
    sent["session"] = CurrentSession;
    sent["action"] = CurrentAction;
    std::string text = vt::logic::compactJson(sent);
    // ENDREMOTE is answered to the local front end even while RemoteMode is still set; other
    // replies then go to the peer.
    if (RemoteMode && vt::logic::UpperAscii(CurrentAction) != "ENDREMOTE") {
        if (routes_.toPeer) routes_.toPeer(text, 2);
    } else if (routes_.toFrontEnd) {
        routes_.toFrontEnd(std::move(text));
    }
    return sent;
}

void TAnalysisTransaction::LogLine(const std::string& utf8Text) {
    std::string ansi = vt::codepage::utf8ToAnsi(utf8Text);
    // The memo line gets a time stamp here, while WriteLog receives the text without one.
    if (memo_ != nullptr) memo_->Add(LogTimeStamp(vt::clock().wallNow()) + ansi);
    try {
        // An exception must not leave here: LogDropped is called from the catch blocks of
        // ProcessQueue, and one escaping there would end the loop with RequestBusy still true, so
        // later requests would queue without being run.
        WriteLog(ansi);
    } catch (const std::exception& e) {
        std::cerr << "VeltaroFit: " << e.what() << '\n';
    }
}

void TAnalysisTransaction::LogDropped(const std::string& utf8Reason) {
    LogLine(" request dropped: " + utf8Reason);
}
