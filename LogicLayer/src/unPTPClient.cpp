/*
 * Connects this user with one remote partner by JSON messages over a single UDP socket, which
 * carries both the relay server's traffic and the peers'. DataReceived filters datagrams by sender
 * and joins fragments, Handle acts on the action named, and Notice tells the front end. peer_,
 * peerConnected_ and consent_ together describe the current session; asker_ and turnedAway_ hold
 * users who ask while another request or session is in the way. GetVCode normally comes first,
 * since its reply fills VCode and the user list and starts the server heartbeat. Partner requests
 * run only after both users agreed, one per event loop task.
 */
#include "logiclayer/unPTPClient.h"

#include <algorithm>

#include "logiclayer/NMUDP.h"
#include "logiclayer/TMemo.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unClientSocketConnect.h"
#include "logiclayer/unLog.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unRemoteTrans.h"
#include "logiclayer/unUser.h"
#include "platform/BoundedJson.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/EventLoop.h"

using vt::logic::Json;

namespace {

constexpr std::uint32_t kServerHeartbeatMs = 40000;
constexpr std::uint32_t kPeerHeartbeatMs = 45000;
constexpr std::uint32_t kRetryMs = 2000;
// Counts the first send too: with kRetryMs between them, five sends go out at 0, 2, 4, 6 and 8
// seconds.
constexpr std::int32_t kMaxSends = 5;
// Per user, not in total; at the bound the oldest text gives way to the new one.
constexpr std::size_t kMaxPendingTalks = 64;
constexpr std::size_t kMaxTurnedAway = 8;

// A missing field and a null both read as empty, so callers cannot tell them apart. Other types
// come back as JSON text, so the number 12 reads as "12" and a code sent as a number still works.
std::string Text(const Json& message, const char* name) {
    auto it = message.find(name);
    if (it == message.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : vt::logic::compactJson(*it);
}

// A number sent as a string, such as "1", is not an integer here and gives the fallback.
std::int64_t Integer(const Json& message, const char* name, std::int64_t fallback) {
    auto it = message.find(name);
    return it != message.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

void WithSession(Json& message, const std::string& session) {
    if (!session.empty()) message["session"] = session;
}

// Keeps the low 16 bits, so 65537 becomes 1; a missing port becomes 0.
std::uint16_t PortOf(const Json& message, const char* name) {
    return static_cast<std::uint16_t>(Integer(message, name, 0) & 0xFFFF);
}

// The socket hands ports over as signed 32-bit values. Masking makes a port that arrived
// sign-extended match: -15536 & 0xFFFF is 50000.
bool SameAddress(const TUser& user, const std::string& ip, std::int32_t port) {
    return user.IP == ip && user.Port == static_cast<std::uint16_t>(port & 0xFFFF);
}

// A remote request that came to nothing for a reason the user asked did not give.
Json NoAnswer(const std::string& why) {
    // The other codes used in this class are 1, when the code asked for cannot be used, and 2,
    // when the user asked refused or left.
    return Json{{"success", false}, {"errCode", 3}, {"error", why}};
}

// The messages that only a peer or a user who asks us sends.
bool PeerAction(const std::string& action) {
    // Expects the action in upper case already, as Handle passes it.
    return action == "CONNECT" || action == "CONNECTED" || action == "DISCONNECT" ||
           action == "HEARTBEAT" || action == "DOREMOTE";
}

}  // namespace

TPTPClient::TPTPClient(vt::EventLoop& loop, vt::logic::TimerHost& timers, TIOer* log,
                       const std::string& serverIP, std::int32_t serverPort, std::int32_t localPort)
    : loop_(loop),
      serverHeartbeatTimer_(timers),
      peerHeartbeatTimer_(timers),
      retryTimer_(timers),
      remoteLog_(log) {
    if (remoteLog_) remoteLog_->Log("Create Client...");
    serverSocket_ = std::make_unique<TNMUDP>(loop_);
    serverSocket_->RemoteHost = serverIP;
    serverSocket_->RemotePort = serverPort;
    serverSocket_->SetLocalPort(localPort);
    serverSocket_->OnDataReceived = [this](TNMUDP& sender, std::int32_t bytes,
                                           const std::string& ip, std::int32_t port) {
        DataReceived(sender, bytes, ip, port);
    };
    fragments_.OnIncomplete = [this](const std::string& sender, const std::string& why) {
        WriteLog(" remote: message from " + sender + " dropped incomplete " + why);
    };
    if (remoteLog_) remoteLog_->Log("Create Success");
    // Comes last because it is handed *this: the socket and the callbacks are in place before any
    // check can run.
    livenessThread_ = std::make_unique<TCheckLivingThread>(timers, *this);
}

// Stops the liveness checks before anything is torn down. With askSession_ empty, AnswerAsk
// returns at once, so the Disconnect below cannot send an answer to the front end.
TPTPClient::~TPTPClient() {
    livenessThread_->Terminate();
    askSession_.reset();  // the front end's link may be gone already
    users_.clear();
    // Logout and Disconnect each get a try of their own: a failed logout still lets the partner
    // hear the disconnect, and no standard exception leaves the destructor.
    try {
        Logout();
    } catch (const std::exception&) {
    }
    try {
        if (peerConnected_) Disconnect(false);
    } catch (const std::exception&) {
    }
    if (remoteLog_) remoteLog_->Log("Destroy Success");
}

// The link is kept as a plain pointer and not owned, so it must outlive its use here. A null link
// still counts as a front end: notices are built and logged, then go nowhere.
void TPTPClient::SetClientConnect(TClientConnect* link) {
    uiLink_ = [link](std::string text) {
        if (link) link->Send(std::move(text));
    };
    hasUILink_ = true;
}

void TPTPClient::SetNoticeSink(NoticeSink sink) {
    uiLink_ = std::move(sink);
    hasUILink_ = true;
}

// An empty path turns the file off and a null memo turns the memo off. The memo is not owned.
void TPTPClient::SetLogTarget(std::string path, TMemo* memo) {
    logPath_ = std::move(path);
    logMemo_ = memo;
}

void TPTPClient::WriteLog(const std::string& text) {
    // Our texts are UTF-8; log.txt and the memo hold the ANSI code page, as the other lines.
    const std::string converted = vt::codepage::utf8ToAnsi(text);
    if (!logPath_.empty()) {
        // The program's own log file takes the program's writer, so that both keep one bound.
        try {
            // Paths are compared by their text, not by the file they lead to, so another spelling
            // of the same file takes the branch below.
            if (std::filesystem::path(logPath_) == LogFile()) {
                ::WriteLog(converted);
            } else {
                std::lock_guard lock(logMutex_);
                // Set before each write, so a changed limit applies from the next line on.
                logFile_.SetLimit(LogFileLimit());
                logFile_.Write(logPath_,
                               "\r\n" + LogTimeStamp(vt::clock().wallNow()) + converted + "\r\n");
            }
        } catch (const std::exception&) {
        }
    }
    if (logMemo_) logMemo_->Add(LogTimeStamp(vt::clock().wallNow()) + converted);
}

// Cuts at the byte bound and then back to the last complete UTF-8 character. If the bound falls
// after the first byte of a three-byte character, that byte goes too. The " ..." comes on top of
// the bound.
std::string TPTPClient::LoggedText(const std::string& text) {
    if (text.size() <= vt::logic::kLoggedReplyBytes) return text;
    return text.substr(0, vt::codepage::completeUtf8Prefix(
                              std::string_view(text).substr(0, vt::logic::kLoggedReplyBytes))) +
           " ...";
}

// With always set the notice skips the front end check and is not logged; the audiogram messages
// use this. Otherwise a notice without a front end is dropped before its text is built, and only a
// bounded prefix of it reaches the log.
void TPTPClient::Notice(const Json& notice, bool always) {
    if (!always && !hasUILink_) return;
    if (uiLink_) uiLink_(vt::logic::PeerMessageText(notice));
    if (!always)
        WriteLog(" 发送：" +
                 vt::logic::indentedJsonPrefix(notice, false, vt::logic::kLoggedReplyBytes));
}

void TPTPClient::SendJson(TNMUDP& socket, const Json& message) {
    vt::logic::SendPeerText(socket, vt::logic::PeerMessageText(message));
}

void TPTPClient::ToServer(const Json& message) {
    SendJson(*serverSocket_, message);
}

// Does nothing without a peer record, but does not ask whether the peer is connected: the first
// connect and the refusals go through here too.
void TPTPClient::ToPeer(const Json& message) {
    if (peer_) SendTo(*peer_, message);
}

// Peers are reached through the server socket, so they see the same source port as the relay does.
// Another socket would break this, because the receiving side matches partners by IP and port.
void TPTPClient::SendTo(const TUser& user, const Json& message) {
    vt::logic::SendPeerText(*serverSocket_, vt::logic::PeerMessageText(message), user.IP,
                            user.Port);
}

// Only logs; the sender gets no answer. Being void, it lets handlers leave with "return
// Drop(...)".
void TPTPClient::Drop(const std::string& action, const std::string& fromIP, std::int32_t port,
                      const std::string& why) {
    WriteLog(" remote: " + action + " from " + fromIP + ":" + std::to_string(port & 0xFFFF) +
             " dropped: " + why);
}

// Compares without regard to ASCII case. The pointer belongs to users_ and dies when the entry is
// erased or UpdateUsers rebuilds the list, so do not keep it across messages.
TUser* TPTPClient::FindUser(const std::string& vcode) {
    std::string wanted = vt::logic::UpperAscii(vcode);
    for (auto& user : users_)
        if (vt::logic::UpperAscii(user->VCode) == wanted) return user.get();
    return nullptr;
}

// Connected means the link is open, not that the session was agreed; for that consent_ must be
// Accepted. After an end peer_ keeps its record, hence the check of the flag.
TUser* TPTPClient::ConnectedPeer() {
    return peerConnected_ ? peer_.get() : nullptr;
}

// The timer is off while interval and handler change, so the old countdown cannot fire with the
// new handler. GetVCode and WantPTP share retryTimer_ and retryCount_: starting one ends the
// re-sends of the other.
void TPTPClient::Restart(TThreadedTimer& timer, std::uint32_t interval,
                         void (TPTPClient::*event)()) {
    timer.SetEnabled(false);
    timer.SetInterval(interval);
    timer.SetOnTimer(
        [this, event](TThreadedTimer&) { Guarded("timer", [this, event] { (this->*event)(); }); });
    timer.SetEnabled(true);
}

// Turns an exception into a log line, so that a failed send stops neither a timer nor the clean-up
// that follows the call. Exceptions not derived from std::exception pass through.
void TPTPClient::Guarded(const char* what, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        WriteLog(std::string(" remote ") + what + ": " + e.what());
    }
}

// The flag is cleared before the send, or an answer to an earlier request would end the re-sends
// of this one. The reply arrives in Handle as GETVCODE.
void TPTPClient::GetVCode(const std::string& call, const std::string& session) {
    serverAnswered_ = false;
    Json message{{"action", "getVCode"}, {"check", 0}, {"call", call}};
    WithSession(message, session);
    ToServer(message);
    CallName = call;
    retryCount_ = 1;
    Restart(retryTimer_, kRetryMs, &TPTPClient::RetryGetVCode);
}

// Runs every kRetryMs. The count starts at 1 for the first send; the ticks raise it to 2, 3, 4 and
// 5, and the fourth tick stops the timer. An answer or an open peer link stops it earlier.
void TPTPClient::RetryGetVCode() {
    if (!serverAnswered_ && !peerConnected_) {
        ToServer(Json{{"action", "getVCode"}, {"check", 1}});
        ++retryCount_;
    }
    if (serverAnswered_ || retryCount_ >= kMaxSends) retryTimer_.SetEnabled(false);
}

void TPTPClient::WantPTP(const std::string& code, const std::string& session) {
    // Our front end asks anew: an earlier ask of it is answered, and whoever Peer stands for is
    // let go, whatever the state, so a partner that went silent never locks us out.
    AnswerAsk(NoAnswer("replaced by a later request"));
    // Before the relay has given us a code there is nothing to compare, so the check is skipped.
    // This case leaves before EndPeer, so asking for our own code does not end a running session.
    if (!VCode.empty() && vt::logic::UpperAscii(code) == vt::logic::UpperAscii(VCode)) {
        // The relay would hand us our own request: we are no other user.
        askSession_ = session;
        AnswerAsk(Json{{"errCode", 1}, {"success", false}});
        return;
    }
    // A record left over from an ended session is neither connected nor in any consent state; it
    // needs no goodbye and is replaced later by MakePeer.
    if (peer_ && (peerConnected_ || consent_ != Consent::None))
        EndPeer(true, "our front end asked for " + code);
    serverAnswered_ = false;
    wantedVCode_ = code;
    Json message{{"action", "wantPTP"}, {"target", code}};
    // Without a code of our own the source field is left out, not sent empty.
    if (!VCode.empty()) message["source"] = VCode;
    message["call"] = CallName;
    message["check"] = 0;
    WithSession(message, session);
    // DOOROPENED is obeyed only while this is set, so a late or uncalled-for one cannot create a
    // partner. askSession_ is separate: it lives on until the front end has its answer.
    wantPending_ = true;
    askSession_ = session;
    ToServer(message);
    retryCount_ = 1;
    Restart(retryTimer_, kRetryMs, &TPTPClient::RetryWantPTP);
}

// Serves two waits in turn. First for the relay: re-sends at 2, 4, 6 and 8 seconds, and at the
// tick at 10 seconds the front end gets a failure. After DOOROPENED restarts the count at 1, for
// the peer: four ticks pass and the fifth ends the attempt. The peer test must stay first, because
// serverAnswered_ is already true by then and would stop the timer.
void TPTPClient::RetryWantPTP() {
    if (consent_ == Consent::WeAsked && !peerConnected_) {
        // Our connect went to the address the relay named; a user that is gone never answers.
        if (retryCount_++ < kMaxSends) return;
        retryTimer_.SetEnabled(false);
        EndPeer(true, "the user asked did not answer");
        return;
    }
    if (peerConnected_ || serverAnswered_) {
        retryTimer_.SetEnabled(false);
        return;
    }
    if (retryCount_ >= kMaxSends) {
        retryTimer_.SetEnabled(false);
        // The front end is answered only if the request is still open; clearing the flag also
        // makes a later DOOROPENED count for nothing.
        if (std::exchange(wantPending_, false))
            AnswerAsk(NoAnswer("the relay server did not answer"));
        return;
    }
    ToServer(Json{{"action", "wantPTP"}, {"code", wantedVCode_}, {"check", 1}});
    ++retryCount_;
}

// Answers each ask at most once: without askSession_ it is silent, so several ending paths may
// call it and the first one decides the result. A session in the reply goes before the stored one.
// The ask is cleared before Notice, so a call back from the sink finds none open.
void TPTPClient::AnswerAsk(Json result, const std::string& session) {
    if (!askSession_) return;
    Json notice{{"action", "reqRemote"}};
    WithSession(notice, session.empty() ? *askSession_ : session);
    notice["result"] = std::move(result);
    askSession_.reset();
    Notice(notice);
}

// A waiting request of the peer is left to RequestWaits. A peer that is connected with consent
// None, as after our refusal, counts in neither, so the next user asking may replace it.
bool TPTPClient::PeerBusy() const {
    return wantPending_ ||
           (peer_ && (consent_ == Consent::WeAsked || consent_ == Consent::Accepted));
}

// asker_ counts from the moment the relay names it, even before its own connect has arrived.
bool TPTPClient::RequestWaits() const {
    return asker_ != nullptr || (peer_ && consent_ == Consent::TheyAsked);
}

// The goodbye depends on the state: an agreed session ends with a notice for the other front end,
// a waiting request gets a refusal, anything else a plain disconnect. Pass toPeer as false when
// the user at that address is gone. The record stays in peer_ until it is replaced.
void TPTPClient::EndPeer(bool toPeer, const std::string& why) {
    if (!peer_) return;
    // Copied first, because EndConnection resets both and the notices below still need the old
    // state.
    const Consent was = consent_;
    const bool connected = peerConnected_;
    WriteLog(" remote: " + peer_->Address + " let go: " + why);
    auto send = [&](const Json& message) {
        if (toPeer) Guarded("end", [&] { ToPeer(message); });
    };
    if (was == Consent::Accepted) {
        send(Json{{"action", "disconnect"}, {"notice", 1}});
        if (remoteLog_) remoteLog_->Log(peer_->Address + " Disconnected");
    } else if (was == Consent::TheyAsked) {
        send(Json{{"action", "connected"}, {"connect", 0}});
    } else if (was == Consent::WeAsked || connected) {
        send(Json{{"action", "disconnect"}});
    }
    // False, because the front end hears of the end right below and must not be owed a second
    // notice.
    EndConnection(false);
    if (was == Consent::Accepted) {
        RemoteMode = false;
        Notice(Json{{"action", "endFromOther"}});
    } else if (was == Consent::WeAsked) {
        AnswerAsk(NoAnswer(why));
    }
}

// Takes the front end's answer to reqFromOther: 1 accepts, any other value refuses. A waiting
// asker_ goes first, since its request is the one to be answered.
void TPTPClient::Connected(std::int32_t connect, const std::string& session) {
    if (asker_) return AcceptAsker(connect, session);
    if (!peer_) return;
    // Only a request the peer made and that still waits can be accepted.
    if (consent_ != Consent::TheyAsked || !peerConnected_) {
        WriteLog(" remote: resRemote ignored: no request of " + peer_->Address + " waits");
        return;
    }
    // Sent before the state changes, so if the send throws, the request still waits and can be
    // answered again.
    Json message{{"action", "connected"}, {"connect", connect}};
    WithSession(message, session);
    ToPeer(message);
    // A refusal leaves the link up until the peer disconnects; consent None keeps its doRemote
    // messages out meanwhile.
    RemoteMode = connect == 1;
    consent_ = connect == 1 ? Consent::Accepted : Consent::None;
}

// Moves the waiting user into the partner's place. askerAsked_ is false while only the relay has
// named the user, and then there is nothing to accept yet.
void TPTPClient::AcceptAsker(std::int32_t connect, const std::string& session) {
    if (!askerAsked_) {
        WriteLog(" remote: resRemote ignored: no request of " + asker_->Address + " waits");
        return;
    }
    Json message{{"action", "connected"}, {"connect", connect}};
    WithSession(message, session);
    SendTo(*asker_, message);
    // A refusal only forgets the asker; the current partner or our own ask goes on.
    if (connect != 1) {
        asker_.reset();
        askerAsked_ = false;
        return;
    }
    // Our front end chose this user: our own ask and whoever Peer stands for give way.
    const std::string address = asker_->Address;
    // The exchange stands first so that wantPending_ is cleared in either case. The second test
    // covers an ask that is past the relay and waits for the user.
    if (std::exchange(wantPending_, false) || askSession_) {
        retryTimer_.SetEnabled(false);
        AnswerAsk(NoAnswer("our front end accepted the request of " + address));
    }
    // Must run before the move below: it speaks to whoever peer_ holds, and afterwards that would
    // be the user just accepted.
    EndPeer(true, "our front end accepted the request of " + address);
    peer_ = std::move(asker_);
    askerAsked_ = false;
    endNoticeOwed_ = false;
    peerConnected_ = true;
    consent_ = Consent::Accepted;
    peer_->Config.UserConnected = true;
    // Starts the count of silence afresh, so the time the request waited is not held against the
    // new partner.
    peer_->Config.LastAlive = vt::logic::GetTickCount();
    RemoteMode = true;
    if (remoteLog_) remoteLog_->Log("Had Connected to " + peer_->Address);
    Restart(peerHeartbeatTimer_, kPeerHeartbeatMs, &TPTPClient::PeerHeartbeat);
}

// Handles messages of the user waiting beside a busy peer_, whose session they must not touch.
void TPTPClient::HandleAsker(const std::string& action, const Json& m, const std::string& fromIP,
                             std::int32_t port) {
    if (action == "CONNECT") {
        if (askerAsked_) return Drop("connect", fromIP, port, "its request already waits");
        askerAsked_ = true;
        asker_->Config.UserConnected = true;
        // Without a connect field this says only that the link is open; the front end's decision
        // follows later from AcceptAsker.
        SendTo(*asker_, Json{{"action", "connected"}});
        Json notice{{"action", "reqFromOther"}};
        WithSession(notice, Text(m, "session"));
        Notice(notice);
    } else if (action == "DISCONNECT") {
        // The user asking withdrew.
        const bool told = askerAsked_ && Integer(m, "notice", 0) == 1;
        WriteLog(" remote: the request of " + asker_->Address + " was withdrawn");
        asker_.reset();
        askerAsked_ = false;
        // Sent only if the front end had been shown this request and the asker wants the end
        // announced.
        if (told) Notice(Json{{"action", "endFromOther"}});
    } else if (action == "HEARTBEAT") {
        asker_->Config.LastAlive = vt::logic::GetTickCount();
    } else {
        Drop(Text(m, "action"), fromIP, port, "its request waits for our front end");
    }
}

// Resets the link but leaves peer_ and RemoteMode, which the callers clear themselves where
// needed.
void TPTPClient::EndConnection(bool partnerEnded) {
    peerHeartbeatTimer_.SetEnabled(false);
    peerConnected_ = false;
    consent_ = Consent::None;
    if (peer_) peer_->Config.UserConnected = false;
    // DropPeerRequests stands first so that the queue is emptied whoever ended the session. If the
    // partner ended it with requests still waiting, the front end is owed a notice even when the
    // disconnect asks for none.
    if (DropPeerRequests("the session ended before they ran") && partnerEnded)
        endNoticeOwed_ = true;
}

std::chrono::milliseconds TPTPClient::StaleRequestAge() const {
    // The peer counts a miss when we are silent past Timeout and drops us at its next check.
    std::uint32_t timeout = peer_ ? peer_->Config.Timeout : TUserConfig().Timeout;
    return std::chrono::milliseconds(timeout) +
           std::chrono::milliseconds(TCheckLivingThread::CheckPeriod);
}

std::string TPTPClient::StaleRequest() {
    // A disconnect read with it is handled before it runs: requests run from tasks of their own.
    auto waited = vt::clock().wallNow() - serverSocket_->LastArrival();
    // An age exactly at the bound is still accepted. The text gives whole seconds cut off, so 61.9
    // seconds reads as 61 s.
    if (waited > StaleRequestAge()) {
        return "it waited " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) +
               " s";
    }
    return {};
}

// Needs a peer record; its caller in Handle has checked that the message came from the peer.
void TPTPClient::EndStaleSession() {
    // The peer has most likely given us up already; both front ends hear that the session ended.
    Guarded("disconnect", [this] { ToPeer(Json{{"action", "disconnect"}, {"notice", 1}}); });
    if (remoteLog_) remoteLog_->Log(peer_->Address + " Disconnected");
    EndConnection(false);
    RemoteMode = false;
    Notice(Json{{"action", "endFromOther"}});
}

// Returns false only when there is no peer record; RemoteMode is off even then. No endFromOther is
// sent, since our own side ended it, but an unanswered ask gets its result.
bool TPTPClient::Disconnect(bool notice) {
    RemoteMode = false;
    if (!peer_) return false;
    Json message{{"action", "disconnect"}};
    if (notice) message["notice"] = 1;
    const bool asked = consent_ == Consent::WeAsked;
    ToPeer(message);
    EndConnection(false);
    if (asked) AnswerAsk(NoAnswer("ended by our front end"));
    return true;
}

// The send is guarded, unlike in Disconnect, so the local state is cleared even if the network is
// down. The front end gets one message: the answer to its ask if that was open, otherwise the end
// of the session.
void TPTPClient::DisconnectOnTimeout() {
    if (!peer_) return;
    Guarded("disconnect", [this] { ToPeer(Json{{"action", "disconnect"}}); });
    if (remoteLog_) remoteLog_->Log(peer_->Address + " Time out and Disconnect");
    const bool asked = consent_ == Consent::WeAsked;
    EndConnection(false);
    if (asked)
        AnswerAsk(NoAnswer("the user asked stopped answering"));
    else
        Notice(Json{{"action", "endFromOther"}});
    RemoteMode = false;
}

// Clearing wantPending_ makes a door opened by the relay after this count for nothing. A session
// with a peer is left as it is.
void TPTPClient::Logout() {
    wantPending_ = false;
    ToServer(Json{{"action", "logout"}, {"code", VCode}});
    serverHeartbeatTimer_.SetEnabled(false);
    serverAnswered_ = false;
}

void TPTPClient::GetUsers(const std::string& session) {
    Json message{{"action", "getUsers"}, {"code", VCode}};
    WithSession(message, session);
    ToServer(message);
}

// CallName does not change here but when the relay's updateSelf arrives.
void TPTPClient::UpdateSelf(const std::string& call, const std::string& session) {
    Json message{{"action", "updateSelf"}, {"code", VCode}, {"call", call}};
    WithSession(message, session);
    ToServer(message);
}

// Takes the partner link if the target is the partner, then the user's open talk link, and
// otherwise queues the text and asks the relay. Success is reported later, by TALKBACK; only an
// unknown target is answered here. The partner's code must match exactly, the list ignores case.
void TPTPClient::Talk(const std::string& target, const std::string& msg,
                      const std::string& session) {
    Json talk{{"action", "talk"}, {"msg", msg}, {"source", VCode}};
    WithSession(talk, session);
    if (peerConnected_ && peer_ && peer_->VCode == target) {
        Guarded("talk", [&] { ToPeer(talk); });
    } else if (TUser* user = FindUser(target)) {
        if (user->Config.UserConnected) {
            SendTo(*user, talk);
        } else {
            // A user who never opens the talk connection does not make us hoard texts.
            if (user->PendingTalks.size() >= kMaxPendingTalks) {
                WriteLog(" talk to " + target + " dropped: " + user->PendingTalks.front());
                // PendingTalks and PendingSessions run in step: the same position belongs to one
                // text. Push and pop them together, or answers go to the wrong session.
                user->PendingTalks.pop_front();
                user->PendingSessions.pop_front();
            }
            user->PendingSessions.push_back(session);
            user->PendingTalks.push_back(msg);
            // Each queued text asks the relay once and each CONNECTEDTK sends one text, so the two
            // counts fit.
            ToServer(Json{{"action", "wantPTPTk"}, {"target", target}, {"source", VCode}});
        }
    } else if (hasUILink_) {
        Json notice{{"action", "talk"}};
        WithSession(notice, session);
        notice["result"] = Json{{"errCode", 1}, {"success", false}};
        Notice(notice);
    }
}

// Type 1 carries a request, which the other side queues and runs; type 2 carries a reply, which
// goes to the other front end. Text that does not parse within the bound is not sent.
void TPTPClient::DoRemote(const std::string& text, int type) {
    if (!peer_) return;
    try {
        // Requests come in the ANSI code page and must become UTF-8 before parsing; other types
        // are taken as UTF-8 already.
        std::string utf8 = type == 1 ? vt::codepage::ansiToUtf8(text) : text;
        auto msg = vt::json::parseBounded<Json>(utf8);
        if (!msg) return;
        ToPeer(Json{{"action", "doRemote"}, {"type", type}, {"msg", std::move(*msg)}});
    } catch (const std::exception&) {
        // The front end hears nothing either way; a lost request is its timeout.
    }
}

void TPTPClient::GetAudiogramFromOther(const std::string& session) {
    Json notice{{"action", "getAudiogramFromOther"}};
    WithSession(notice, session);
    Notice(notice, true);
}

// A null pointer means there is no audiogram and becomes success false.
void TPTPClient::ReplyAudiogram(const Json* audiogram, const std::string& session) {
    Json notice{{"action", "getAudiogram"}};
    WithSession(notice, session);
    notice["result"] =
        audiogram ? Json{{"success", true}, {"audiogram", *audiogram}} : Json{{"success", false}};
    Notice(notice, true);
}

void TPTPClient::ServerHeartbeat() {
    ToServer(Json{{"action", "heartbeat"}, {"code", VCode}});
}

// A tick may come after the link has ended, so the flag is tested again.
void TPTPClient::PeerHeartbeat() {
    if (peerConnected_) ToPeer(Json{{"action", "heartbeat"}, {"code", VCode}});
}

// Replaces the whole list and with it the queued texts and talk links of the old entries. Of
// several entries with the same code, ignoring case, the first stays. VCode must be set before the
// call, since our own entry is taken out by it. Anything but an array leaves the list empty.
void TPTPClient::UpdateUsers(const Json& users) {
    users_.clear();
    if (!users.is_array()) return;
    for (const auto& entry : users) {
        if (!entry.is_object()) continue;
        auto user = std::make_unique<TUser>(Text(entry, "IP"), PortOf(entry, "port"));
        user->VCode = Text(entry, "VCode");
        user->CallName = Text(entry, "Nickname");
        if (FindUser(user->VCode) == nullptr) users_.push_back(std::move(user));
    }
    std::string own = vt::logic::UpperAscii(VCode);
    std::erase_if(users_, [&](const auto& u) { return vt::logic::UpperAscii(u->VCode) == own; });
}

// Copies the relay's own entries, not users_, so fields unknown to TUser reach the front end too.
// The addresses go along after getVCode but not after getUsers.
Json TPTPClient::UsersForNotice(const Json& users, bool withAddress) const {
    Json list = Json::array();
    if (!users.is_array()) return list;
    for (const auto& entry : users) {
        if (!entry.is_object() || Text(entry, "VCode") == VCode) continue;
        Json copy = entry;
        if (!withAddress) {
            copy.erase("IP");
            copy.erase("port");
        }
        list.push_back(std::move(copy));
    }
    return list;
}

// Bounds both the number and the bytes waiting, yet an empty queue takes a request of any size, or
// a large one could never run. With a bound of 100 bytes and 80 waiting, 30 more are refused,
// while 150 enter an empty queue.
void TPTPClient::QueuePeerRequest(const Json* msg, const std::string& text,
                                  const std::string& fromIP, std::int32_t port) {
    std::string ansi = vt::codepage::utf8ToAnsi(text);
    const bool fits =
        peerRequests_.empty() || (peerRequests_.size() < MaxPeerRequestsWaiting &&
                                  peerRequestBytes_ + ansi.size() <= MaxPeerRequestBytesWaiting);
    if (!fits) return RefusePeerRequest(msg, text, fromIP, port);
    if (MessageMemo) MessageMemo->Add("收到消息： " + ansi);
    // Counts the ANSI form, the same string that RunPeerRequest later subtracts.
    peerRequestBytes_ += ansi.size();
    peerRequests_.push_back(std::move(ansi));
    SchedulePeerRequest();
}

void TPTPClient::RefusePeerRequest(const Json* msg, const std::string& text,
                                   const std::string& fromIP, std::int32_t port) {
    std::size_t leftOut = 0;
    if (refusedLines_.Admit(vt::clock().now(), leftOut)) {
        Drop("doRemote " + text.substr(0, 200), fromIP, port,
             "answered busy: " + std::to_string(peerRequests_.size()) + " requests of " +
                 std::to_string(peerRequestBytes_) + " bytes wait" +
                 (leftOut > 0 ? " (" + std::to_string(leftOut) + " more answered busy before)"
                              : ""));
    }
    // The partner's front end hears at once, as of any refused request, instead of timing out;
    // an answer costs one short datagram, never the fragments of a long session text.
    if (msg == nullptr || !msg->is_object()) return;
    // Action and session go back unchanged so that the partner's front end can match the answer to
    // its request. Without both as strings, or with an action over 64 or a session over 512 bytes,
    // no answer is sent.
    auto action = msg->find("action");
    auto session = msg->find("session");
    if (action == msg->end() || !action->is_string() || session == msg->end() ||
        !session->is_string() || action->get_ref<const std::string&>().size() > 64 ||
        session->get_ref<const std::string&>().size() > 512 ||
        vt::logic::ActionNeverReplies(action->get<std::string>()))
        return;
    Json reply{{"result", {{"success", false}, {"error", "busy"}}},
               {"session", *session},
               {"action", *action}};
    Guarded("doRemote", [&] {
        ToPeer(Json{{"action", "doRemote"}, {"type", 2}, {"msg", std::move(reply)}});
    });
}

// Keeps at most one task posted, however many requests wait. The flag takes the result of post, so
// if the loop refuses the task, the next call tries again.
void TPTPClient::SchedulePeerRequest() {
    if (peerRunPosted_ || peerRequests_.empty()) return;
    // The task may outlive this object: once alive_ is gone the lambda returns without touching
    // this.
    std::weak_ptr<int> alive = alive_;
    peerRunPosted_ = loop_.post([this, alive] {
        if (!alive.expired()) RunPeerRequest();
    });
}

// The flag is cleared first, or the SchedulePeerRequest call further down would return without
// posting and the queue would stall.
void TPTPClient::RunPeerRequest() {
    peerRunPosted_ = false;
    if (peerRequests_.empty()) return;
    std::string text = std::move(peerRequests_.front());
    peerRequests_.pop_front();
    peerRequestBytes_ -= text.size();
    if (peerRequests_.empty()) LogRefusedSinceLastLine();
    // The next one waits for a task of its own: what the link brought meanwhile runs first.
    SchedulePeerRequest();
    // Tested again here, because the session may have changed since the request was queued. A
    // request that no longer fits has already left the queue and is not run.
    if (!peerConnected_ || !RemoteMode || consent_ != Consent::Accepted || !onRemoteRequest_)
        return;
    Guarded("request", [&] { onRemoteRequest_(std::move(text), true); });
}

// Returns whether requests were lost. A task already posted is left alone; it finds the queue
// empty and returns.
bool TPTPClient::DropPeerRequests(const std::string& why) {
    const std::size_t dropped = peerRequests_.size();
    peerRequests_.clear();
    peerRequestBytes_ = 0;
    LogRefusedSinceLastLine();
    if (dropped == 0) return false;
    WriteLog(" remote: " + std::to_string(dropped) + " requests of the partner dropped: " + why);
    return true;
}

// Writes the refusals still uncounted in the log once the queue runs empty or is dropped, when no
// further refusal might come to mention them.
void TPTPClient::LogRefusedSinceLastLine() {
    if (const std::size_t refused = refusedLines_.TakeLeftOut(); refused > 0)
        WriteLog(" remote: " + std::to_string(refused) +
                 " more requests of the partner answered busy");
}

// Clears everything tied to the former partner before replacing the record, and frees the old
// TUser, so pointers to it die here. The code is not set; callers do that.
void TPTPClient::MakePeer(const Json& message) {
    DropPeerRequests("another partner came");
    peerHeartbeatTimer_.SetEnabled(false);
    peerConnected_ = false;
    consent_ = Consent::None;
    endNoticeOwed_ = false;
    peer_ = std::make_unique<TUser>(Text(message, "ip"), PortOf(message, "port"));
}

// Senders are checked by IP before Feed, so fragments of strangers are not collected. This is only
// a coarse filter: the port is compared in Handle. Feed gives nothing until a message is complete.
void TPTPClient::DataReceived(TNMUDP& sender, std::int32_t, const std::string& fromIP,
                              std::int32_t port) {
    bool known = fromIP == serverSocket_->ResolvedRemoteIP() || (peer_ && peer_->IP == fromIP);
    known = known || (asker_ && asker_->IP == fromIP);
    for (const auto& user : users_) known = known || user->IP == fromIP;
    for (const auto& user : turnedAway_) known = known || user->IP == fromIP;
    if (!known) return;
    auto text = fragments_.Feed(sender.LastDatagram(), fromIP, port);
    if (!text) return;
    auto message = vt::logic::ParsePeerMessage(*text);
    if (!message) {
        Drop("a message", fromIP, port, "not a JSON object within the nesting bound");
        return;
    }
    Guarded("message", [&] { Handle(*message, fromIP, port); });
}

void TPTPClient::Handle(const Json& m, const std::string& fromIP, std::int32_t port) {
    const std::string action = vt::logic::UpperAscii(Text(m, "action"));
    const std::string session = Text(m, "session");
    // Peers send from the port the relay knows them by: a user asking meanwhile, on the same
    // host, is not taken for the partner.
    const bool fromPeer = peer_ && SameAddress(*peer_, fromIP, port);
    // The asker and the users turned away are looked up before the partner branches, so their
    // connect or disconnect cannot change the running session.
    if (PeerAction(action)) {
        if (asker_ && SameAddress(*asker_, fromIP, port))
            return HandleAsker(action, m, fromIP, port);
        auto away = std::find_if(turnedAway_.begin(), turnedAway_.end(),
                                 [&](const auto& u) { return SameAddress(*u, fromIP, port); });
        if (away != turnedAway_.end()) {
            if (action != "CONNECT") return;
            // Its front end hears no at once, not after its wait for an answer.
            SendTo(**away, Json{{"action", "connected"}});
            // The plain connected above has to go first: the asking side drops a connected with an
            // answer in it while its link is not yet open.
            Json no{{"action", "connected"}, {"connect", 0}};
            WithSession(no, session);
            SendTo(**away, no);
            Drop("connect", fromIP, port, "another user's request waits for our front end");
            turnedAway_.erase(away);
            return;
        }
    }

    if (action == "GETVCODE") {
        // Set before UpdateUsers below, which needs it to leave us out of the list.
        VCode = Text(m, "code");
        serverAnswered_ = true;
        if (remoteLog_) remoteLog_->Log("Connected，VCode：" + VCode);
        Restart(serverHeartbeatTimer_, kServerHeartbeatMs, &TPTPClient::ServerHeartbeat);
        UpdateUsers(m.value("users", Json::array()));
        Json notice{{"action", "getVCode"}};
        WithSession(notice, session);
        notice["result"] = Json{{"code", VCode},
                                {"Nickname", CallName},
                                {"success", true},
                                {"users", UsersForNotice(m.value("users", Json()), true)}};
        Notice(notice);
    } else if (action == "WANTPTP") {
        const std::string ip = Text(m, "ip");
        const std::uint16_t at = PortOf(m, "port");
        const std::string code = vt::logic::UpperAscii(Text(m, "code"));
        // Same address and same code mean the same request sent again. The same address with
        // another code is a new login and is handled further down.
        auto repeats = [&](const TUser* u) {
            return u && SameAddress(*u, ip, at) && vt::logic::UpperAscii(u->VCode) == code;
        };
        TUser* held = nullptr;
        // A peer not yet connected is still on its way and is held. One that is connected with
        // consent None was refused, so its new ask starts a fresh record.
        if (repeats(peer_.get()) && (consent_ != Consent::None || !peerConnected_))
            held = peer_.get();
        else if (repeats(asker_.get()))
            held = asker_.get();
        for (const auto& u : turnedAway_)
            if (!held && repeats(u.get())) held = u.get();
        if (held) {
            // The asker's re-send of a request we hold: its door opens again, nothing changes.
            SendTo(*held, Json{{"action", "doorOpen"}});
            Json opened{{"action", "doorOpened"}, {"code", Text(m, "code")}};
            WithSession(opened, session);
            ToServer(opened);
            return;
        }
        // A new login at an address we know: whoever was there before is gone.
        if (peer_ && (peerConnected_ || consent_ != Consent::None) && SameAddress(*peer_, ip, at))
            EndPeer(false, "a new login at its address asks for us");
        if (asker_ && SameAddress(*asker_, ip, at)) {
            asker_.reset();
            askerAsked_ = false;
        }
        std::erase_if(turnedAway_, [&](const auto& u) { return SameAddress(*u, ip, at); });
        auto user = std::make_unique<TUser>(ip, at);
        user->VCode = Text(m, "code");
        // The record moves into one of three places below, so a plain pointer keeps it in reach
        // for the doorOpen.
        TUser* door = user.get();
        if (RequestWaits()) {
            // The request our front end was shown first keeps its place.
            if (turnedAway_.size() >= kMaxTurnedAway) turnedAway_.erase(turnedAway_.begin());
            turnedAway_.push_back(std::move(user));
        } else if (PeerBusy()) {
            // A partner or our own ask stays until our front end accepts this one.
            asker_ = std::move(user);
            askerAsked_ = false;
        } else {
            // MakePeer builds a record of its own, so the code is copied over and door must point
            // to the new one; user is freed at the end of the block.
            MakePeer(m);
            peer_->VCode = door->VCode;
            door = peer_.get();
        }
        // Handle has no branch for doorOpen: sending it out is what lets that user's packets in
        // through a NAT. It goes before doorOpened, since the relay's word makes the other side
        // connect.
        SendTo(*door, Json{{"action", "doorOpen"}});
        Json opened{{"action", "doorOpened"}, {"code", Text(m, "code")}};
        WithSession(opened, session);
        ToServer(opened);
    } else if (action == "WRONGVCODE") {
        if (MessageMemo) MessageMemo->Add("Wrong VCode");
        serverAnswered_ = true;
        wantPending_ = false;
        AnswerAsk(Json{{"errCode", 1}, {"success", false}}, session);
    } else if (action == "DOOROPENED") {
        // Only the answer to our own wantPTP names a peer.
        if (!wantPending_) return;
        wantPending_ = false;
        // A leftover peer record may have connected while the relay was working on our ask; it
        // gives way here.
        if (peer_ && (peerConnected_ || consent_ != Consent::None))
            EndPeer(true, "our front end asked for " + wantedVCode_);
        MakePeer(m);
        peer_->VCode = wantedVCode_;
        // Must follow MakePeer, which resets it to None. From here on a connected from this
        // address is accepted.
        consent_ = Consent::WeAsked;
        Json connect{{"action", "connect"}};
        WithSession(connect, session);
        ToPeer(connect);
        serverAnswered_ = true;
        retryCount_ = 1;  // from now on the retry timer counts the wait for the answer
    } else if (action == "CONNECT") {
        if (!fromPeer) return;
        // The relay named this peer for a request of its own; one request per peer record.
        if (consent_ != Consent::None || peerConnected_)
            return Drop("connect", fromIP, port, "a session is already being set up");
        // The link is up from now on, with heartbeats, while the front end still decides. Its
        // answer comes back through Connected.
        consent_ = Consent::TheyAsked;
        peerConnected_ = true;
        peer_->Config.UserConnected = true;
        ToPeer(Json{{"action", "connected"}});
        if (remoteLog_) remoteLog_->Log("Had Connected to " + peer_->Address);
        Restart(peerHeartbeatTimer_, kPeerHeartbeatMs, &TPTPClient::PeerHeartbeat);
        Json notice{{"action", "reqFromOther"}};
        WithSession(notice, session);
        Notice(notice);
    } else if (action == "CONNECTED") {
        if (!fromPeer) return;
        // Answers only the connect we sent; nobody else's "connected" makes a partner.
        if (consent_ != Consent::WeAsked)
            return Drop("connected", fromIP, port, "we asked this peer for nothing");
        // The answer comes in two steps: without the connect field the link is open, with it the
        // other user has decided. The retry timer stops at its next tick after the first step.
        if (!m.contains("connect")) {
            if (peerConnected_) return Drop("connected", fromIP, port, "already connected");
            peerConnected_ = true;
            peer_->Config.UserConnected = true;
            if (remoteLog_) remoteLog_->Log("Had Connected to " + peer_->Address);
            Restart(peerHeartbeatTimer_, kPeerHeartbeatMs, &TPTPClient::PeerHeartbeat);
            return;
        }
        if (!hasUILink_) return;
        if (!peerConnected_) return Drop("connected", fromIP, port, "before the connection");
        if (Integer(m, "connect", 0) == 1) {
            consent_ = Consent::Accepted;
            RemoteMode = true;
            AnswerAsk(Json{{"success", true}}, session);
        } else {
            // Answered before Disconnect, which would otherwise report the open ask as ended by
            // our front end, with errCode 3 in place of 2.
            AnswerAsk(Json{{"success", false}, {"errCode", 2}}, session);
            Disconnect(false);
            RemoteMode = false;
        }
    } else if (action == "DISCONNECT") {
        if (!fromPeer) return;
        if (remoteLog_) remoteLog_->Log(peer_->Address + " Disconnected");
        // Read before EndConnection resets it; it decides whether the front end gets an answer to
        // its ask or the end of a session.
        const bool asked = consent_ == Consent::WeAsked;
        EndConnection();
        RemoteMode = false;
        bool owed = std::exchange(endNoticeOwed_, false);
        if (asked) {
            // The user asked went away before it answered.
            AnswerAsk(Json{{"success", false}, {"errCode", 2}}, session);
        } else if (Integer(m, "notice", 0) == 1 || owed) {
            Notice(Json{{"action", "endFromOther"}});
        }
    } else if (action == "DOREMOTE") {
        // Nothing of the peer runs before both users have agreed to the session.
        if (!fromPeer || !peerConnected_ || !RemoteMode || consent_ != Consent::Accepted) {
            // What a flood leaves after its session ended comes in a line a second.
            std::size_t leftOut = 0;
            if (unagreedLines_.Admit(vt::clock().now(), leftOut))
                Drop("doRemote", fromIP, port,
                     "no session was agreed with this user" +
                         (leftOut > 0 ? " (" + std::to_string(leftOut) + " more before)" : ""));
            return;
        }
        auto msgIt = m.find("msg");
        std::string text = msgIt == m.end() ? "null" : vt::logic::compactJson(*msgIt);
        auto type = Integer(m, "type", 0);
        if (type == 1) {
            // Only requests are tested for age; a late reply still goes to the front end.
            std::string stale = StaleRequest();
            if (!stale.empty()) {
                Drop("doRemote " + text.substr(0, 200), fromIP, port, stale);
                EndStaleSession();
                return;
            }
            return QueuePeerRequest(msgIt == m.end() ? nullptr : &*msgIt, text, fromIP, port);
        }
        if (MessageMemo) MessageMemo->Add("收到消息： " + vt::codepage::utf8ToAnsi(text));
        if (type == 2) {
            if (hasUILink_ && uiLink_) uiLink_(text);
            WriteLog(" 发送：" + LoggedText(text));
        }
    } else if (action == "HEARTBEAT") {
        // Silence is counted afresh from here, but only for a connected peer at the right port.
        if (fromPeer && peerConnected_) {
            peer_->Config.Retries = 2;
            peer_->Config.LastAlive = vt::logic::GetTickCount();
        }
    } else if (action == "NEWUSER") {
        auto infoIt = m.find("info");
        if (infoIt == m.end() || !infoIt->is_object()) return;
        const Json& info = *infoIt;
        if (Text(info, "VCode") == VCode) return;
        auto isUpdate = Integer(m, "isUpdate", -1);
        if (isUpdate != 0 && isUpdate != 1) return;
        std::string ip = Text(info, "IP");
        // The port of the user announced; it hides the parameter, which is the sender's.
        std::uint16_t port = PortOf(info, "port");
        TUser* user = nullptr;
        // An update is looked up by address, so a user whose code changed is found and spUser can
        // name the old code. If none matches, the code is tried next, and then a new entry is
        // made.
        if (isUpdate == 1) {
            for (auto& u : users_)
                if (u->IP == ip && u->Port == port) {
                    user = u.get();
                    break;
                }
        }
        const bool updated = user != nullptr;
        std::string oldVCode;
        if (updated) {
            oldVCode = user->VCode;
            user->MoveTo(ip, port);
        } else if (TUser* known = FindUser(Text(info, "VCode"))) {
            // The relay announcing a user again moves it; the list keeps one entry per VCode.
            user = known;
            // Keeping the object keeps the texts queued for this user.
            user->MoveTo(ip, port);
        } else {
            users_.push_back(std::make_unique<TUser>(ip, port));
            user = users_.back().get();
        }
        user->VCode = Text(info, "VCode");
        user->CallName = Text(info, "call");
        // Type 1 is an arrival, 2 a change at a known address and 3, sent on USERLEFT, a
        // departure. A user found by its code only is reported as type 1.
        Json params{
            {"type", updated ? 2 : 1},
            {"user", Json{{"VCode", user->VCode}, {"IP", ip}, {"Nickname", user->CallName}}}};
        if (updated) params["spUser"] = oldVCode;
        Notice(Json{{"action", "updateUser"}, {"params", std::move(params)}});
    } else if (action == "USERLEFT") {
        std::string code = Text(m, "code");
        if (code == VCode) return;
        std::string upper = vt::logic::UpperAscii(code);
        auto before = users_.size();
        std::erase_if(users_,
                      [&](const auto& u) { return vt::logic::UpperAscii(u->VCode) == upper; });
        // Nothing is reported for a user not in the list. A session with that user goes on, since
        // peer_ is a record of its own.
        if (users_.size() != before)
            Notice(Json{{"action", "updateUser"}, {"params", Json{{"type", 3}, {"spUser", code}}}});
    } else if (action == "SENDUSERS") {
        // A lasting empty array lets users refer to either value without copying the relay's list.
        static const Json none = Json::array();
        auto usersIt = m.find("users");
        const Json& users = usersIt == m.end() ? none : *usersIt;
        UpdateUsers(users);
        Json notice{{"action", "getUsers"}};
        WithSession(notice, session);
        notice["result"] = Json{{"success", true}, {"users", UsersForNotice(users, false)}};
        Notice(notice);
    } else if (action == "UPDATESELF") {
        CallName = Text(m, "call");
        Json notice{{"action", "updateSelf"}};
        WithSession(notice, session);
        notice["result"] = Json{{"success", true}};
        Notice(notice);
    } else if (action == "TALK") {
        // A sender missing from the list gets no talkback and the front end hears nothing. The
        // talkback goes to the address in the list and carries the session back, so the sender can
        // match it.
        TUser* user = FindUser(Text(m, "source"));
        if (!user) return;
        Json back{{"action", "talkback"}};
        WithSession(back, session);
        SendTo(*user, back);
        Notice(Json{
            {"action", "talkFromOther"}, {"msg", Text(m, "msg")}, {"from", Text(m, "source")}});
    } else if (action == "TALKBACK") {
        Json notice{{"action", "talk"}};
        WithSession(notice, session);
        notice["result"] = Json{{"success", true}};
        Notice(notice);
    } else if (action == "WANTPTPTK") {
        // We are the user to be talked to: our packet opens the way for the other side, and only
        // then does the relay learn that it may connect.
        TUser* user = FindUser(Text(m, "code"));
        if (!user) return;
        SendTo(*user, Json{{"action", "doorOpenTk"}});
        ToServer(Json{{"action", "doorOpenedTk"}, {"code", Text(m, "code")}, {"from", VCode}});
    } else if (action == "WRONGVCODETK") {
        if (MessageMemo) MessageMemo->Add("Wrong VCode");
        Json notice{{"action", "talk"}};
        WithSession(notice, session);
        notice["result"] = Json{{"errCode", 1}, {"success", false}};
        Notice(notice);
    } else if (action == "DOOROPENEDTK") {
        TUser* user = FindUser(Text(m, "code"));
        if (!user) return;
        SendTo(*user, Json{{"action", "connectTk"}, {"code", VCode}});
    } else if (action == "CONNECTTK") {
        TUser* user = FindUser(Text(m, "code"));
        if (!user) return;
        // From now on our own texts to this user go directly, without asking the relay.
        user->Config.UserConnected = true;
        SendTo(*user, Json{{"action", "connectedTk"}, {"code", VCode}});
        if (remoteLog_) remoteLog_->Log("Had Connected to " + user->Address);
    } else if (action == "CONNECTEDTK") {
        if (!hasUILink_) return;
        TUser* user = FindUser(Text(m, "code"));
        if (!user || user->PendingTalks.empty()) return;
        // Sends the oldest text only. It leaves the queue after the send, so if the send throws,
        // it stays for the next CONNECTEDTK.
        Json talk{{"action", "talk"}, {"msg", user->PendingTalks.front()}, {"source", VCode}};
        WithSession(talk, user->PendingSessions.front());
        SendTo(*user, talk);
        user->PendingTalks.pop_front();
        user->PendingSessions.pop_front();
    }
}
