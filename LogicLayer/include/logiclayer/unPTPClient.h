#pragma once
// Remote fitting: the peer messages and their datagram framing, the liveness check of the peer,
// and the client.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logiclayer/BoundedLogFile.h"
#include "logiclayer/Json.h"
#include "logiclayer/ThreadTimer.h"
#include "logiclayer/unPublicLibrary.h"

class TIOer;
class TClientConnect;
class TMemo;
class TNMUDP;
class TUser;
namespace vt {
class EventLoop;
}

namespace vt::logic {

// A peer message as the wire carries it: compact JSON, texts unchanged (UTF-8), only '"', '\\'
// and '/' escaped with a backslash, control characters as \u00XX.
std::string PeerMessageText(const Json& message);
// The message a text holds; nothing when it is not a JSON object.
std::optional<Json> ParsePeerMessage(std::string_view text);

constexpr std::size_t PeerFragmentBytes = 1408;
constexpr int MaxPeerFragments = 999;
constexpr std::string_view LastFragmentMark = "&!%";
// A long message goes out in bursts of this many datagrams with a pause (a fixed wait of the
// sleeper) between them, so a receiver whose queue is small can keep up.
constexpr std::size_t PeerFragmentBurst = 32;
constexpr std::chrono::milliseconds PeerFragmentPause{1};

// n in decimal with leading zeros up to `width` characters.
std::string FormatSeqNo(int n, int width);
// The datagrams of one message text: the text itself when it fits one piece, else "001".. pieces
// of PeerFragmentBytes and a last "&!%" + number + rest. Empty when it needs more than 999.
std::vector<std::string> SplitPeerText(std::string_view text);
// Sends a message text through the socket, fragment by fragment. A text too long for the
// framing is not sent and is logged; answers whether it went out. Socket errors raise.
bool SendPeerText(TNMUDP& socket, std::string_view text);
// The same to host:port through the socket (a user, sent to from the bound socket).
bool SendPeerText(TNMUDP& socket, std::string_view text, const std::string& host,
                  std::uint16_t port);

// Puts fragmented messages together again, one buffer per sender (address and port).
class PeerReassembler {
public:
    static constexpr std::size_t MaxSenders = 32;
    // A whole message when this datagram completes one (or is one), else nothing.
    std::optional<std::string> Feed(std::string_view datagram, const std::string& ip,
                                    std::int32_t port);
    std::size_t InProgress() const { return pending_.size(); }
    // Told (sender "ip:port", what happened) of each message given up with pieces missing.
    std::function<void(const std::string& sender, const std::string& why)> OnIncomplete;

private:
    struct Pending {
        std::string buffer;
        int lastSeq = 0;
        std::uint64_t lastUse = 0;
    };
    void DropIncomplete(std::map<std::string, Pending>::iterator it, const std::string& why);
    std::map<std::string, Pending> pending_;
    std::uint64_t feeds_ = 0;
};

// Lines of one kind of event that may come in a flood: the first line of a period is written,
// the events after it in the same period only counted, and the count goes into the next line.
class LogThrottle {
public:
    explicit LogThrottle(std::chrono::milliseconds period = std::chrono::seconds(1))
        : period_(period) {}
    // Whether this event gets a line; `leftOut` is then how many were left out before it.
    bool Admit(std::chrono::steady_clock::time_point now, std::size_t& leftOut);
    // The events left out since the last line, and forgets them.
    std::size_t TakeLeftOut();

private:
    std::chrono::milliseconds period_;
    std::optional<std::chrono::steady_clock::time_point> lastLine_;
    std::size_t leftOut_ = 0;
};

// What the liveness check asks of the client.
class LivenessSubject {
public:
    virtual ~LivenessSubject() = default;
    // The peer while a connection to it is established, else nullptr.
    virtual TUser* ConnectedPeer() = 0;
    virtual void DisconnectOnTimeout() = 0;
};

}  // namespace vt::logic

// Drops a silent peer: about every 60 s a check counts a miss when the peer gave no sign of life
// for longer than its Timeout, and the second miss in a row disconnects it. A loop timer that
// polls every 500 ms on the 32-bit tick count, so a wrap of the count does not stop it.
class TCheckLivingThread {
public:
    static constexpr std::uint32_t CheckPeriod = 60000;
    static constexpr std::uint32_t PollInterval = 500;

    TCheckLivingThread(vt::logic::TimerHost& host, vt::logic::LivenessSubject& client);
    ~TCheckLivingThread();
    TCheckLivingThread(const TCheckLivingThread&) = delete;
    TCheckLivingThread& operator=(const TCheckLivingThread&) = delete;

    // No check runs after this.
    void Terminate();
    std::uint32_t StartTick;

private:
    void Arm();
    void Poll();
    void Check();

    vt::logic::TimerHost& host_;
    vt::logic::LivenessSubject& client_;
    std::optional<vt::logic::TimerHost::Id> pending_;
    bool terminated_ = false;
};

// The remote-fitting client: logs in at the relay server, keeps the list of the other users,
// connects to one peer and, once its user accepted, tunnels the front end's requests to it.
class TPTPClient : public vt::logic::LivenessSubject {
public:
    using RemoteRequestHandler = std::function<void(std::string text, bool fromPeer)>;
    using NoticeSink = std::function<void(std::string utf8Text)>;

    // Binds LocalPort at once; the timers and the liveness check run on `timers`.
    TPTPClient(vt::EventLoop& loop, vt::logic::TimerHost& timers, TIOer* log,
               const std::string& serverIP, std::int32_t serverPort, std::int32_t localPort);
    ~TPTPClient() override;
    TPTPClient(const TPTPClient&) = delete;
    TPTPClient& operator=(const TPTPClient&) = delete;

    std::string CallName = "软件用户";  // UTF-8
    std::string VCode;
    TMemo* MessageMemo = nullptr;

    void SetClientConnect(TClientConnect* link);
    // Where notices go in place of a link (tests).
    void SetNoticeSink(NoticeSink sink);
    void SetOnRemoteRequest(RemoteRequestHandler handler) { onRemoteRequest_ = std::move(handler); }
    void SetLogTarget(std::string path, TMemo* memo);

    void GetVCode(const std::string& call, const std::string& session);
    void WantPTP(const std::string& code, const std::string& session);
    void Connected(std::int32_t connect, const std::string& session);
    // False when there is no peer record.
    bool Disconnect(bool notice);
    void Logout();
    void GetUsers(const std::string& session);
    void UpdateSelf(const std::string& call, const std::string& session);
    void Talk(const std::string& target, const std::string& msg, const std::string& session);
    // type 1: a request (ANSI text) of the front end; type 2: a reply (UTF-8). Never raises.
    void DoRemote(const std::string& text, int type);
    void GetAudiogramFromOther(const std::string& session);
    void ReplyAudiogram(const vt::logic::Json* audiogram, const std::string& session);
    void WriteLog(const std::string& text);
    // A peer's reply as its log line holds it: at most the first kLoggedReplyBytes.
    static std::string LoggedText(const std::string& text);
    void SendJson(TNMUDP& socket, const vt::logic::Json& message);
    void DataReceived(TNMUDP& sender, std::int32_t numberBytes, const std::string& fromIP,
                      std::int32_t port);
    void DisconnectOnTimeout() override;
    TUser* ConnectedPeer() override;

    void ServerHeartbeat();
    void PeerHeartbeat();
    void RetryGetVCode();
    void RetryWantPTP();

    TNMUDP& ServerSocket() { return *serverSocket_; }
    TUser* Peer() { return peer_.get(); }
    bool PeerConnected() const { return peerConnected_; }
    bool ServerAnswered() const { return serverAnswered_; }
    std::int32_t RetryCount() const { return retryCount_; }
    // The other users, in the order the relay server listed them.
    const std::vector<std::unique_ptr<TUser>>& Users() const { return users_; }
    TUser* FindUser(const std::string& vcode);
    TThreadedTimer& ServerHeartbeatTimer() { return serverHeartbeatTimer_; }
    TThreadedTimer& PeerHeartbeatTimer() { return peerHeartbeatTimer_; }
    TThreadedTimer& RetryTimer() { return retryTimer_; }

    // How far this side agreed to a session with Peer.
    enum class Consent {
        None,       // nobody asked, or the session ended
        WeAsked,    // our wantPTP was answered and we sent connect: the peer's user decides
        TheyAsked,  // the peer sent connect: our front end decides with resRemote
        Accepted,   // a partner: the user asked accepted, or our front end accepted
    };
    Consent SessionConsent() const { return consent_; }
    // A peer request that waited longer than this was given up by the peer's liveness check.
    std::chrono::milliseconds StaleRequestAge() const;

    // What a partner may have waiting to run. Its requests run one at a time, each in a task of
    // its own on the loop, so a request of the local front end waits for one of them at most;
    // one beyond these bounds is answered "busy" at once instead of held.
    static constexpr std::size_t MaxPeerRequestsWaiting = 16;
    static constexpr std::size_t MaxPeerRequestBytesWaiting = 2 * 1024 * 1024;
    std::size_t PeerRequestsWaiting() const { return peerRequests_.size(); }

private:
    void Handle(const vt::logic::Json& message, const std::string& fromIP, std::int32_t port);
    void Notice(const vt::logic::Json& notice, bool always = false);
    void ToServer(const vt::logic::Json& message);
    void ToPeer(const vt::logic::Json& message);
    void SendTo(const TUser& user, const vt::logic::Json& message);
    void Drop(const std::string& action, const std::string& fromIP, std::int32_t port,
              const std::string& why);
    // A request of the peer that must not run any more: it waited past the liveness window.
    // Answers why, empty when it may run.
    std::string StaleRequest();
    void EndStaleSession();
    void QueuePeerRequest(const vt::logic::Json* msg, const std::string& text,
                          const std::string& fromIP, std::int32_t port);
    void RefusePeerRequest(const vt::logic::Json* msg, const std::string& text,
                           const std::string& fromIP, std::int32_t port);
    void SchedulePeerRequest();
    void RunPeerRequest();
    // Forgets the requests that wait; answers whether there were any.
    bool DropPeerRequests(const std::string& why);
    void LogRefusedSinceLastLine();
    void Restart(TThreadedTimer& timer, std::uint32_t interval, void (TPTPClient::*event)());
    void UpdateUsers(const vt::logic::Json& users);
    void MakePeer(const vt::logic::Json& message);
    // `partnerEnded`: the partner's disconnect, which may ask for no notice; requests of it that
    // still wait then owe the front end one.
    void EndConnection(bool partnerEnded = true);
    // Ends whatever Peer stands for: tells a partner (and our front end) that the session ended,
    // answers our own ask, refuses a request that waited. `toPeer` false when nothing may be
    // sent to its address any more (a new login lives there).
    void EndPeer(bool toPeer, const std::string& why);
    bool PeerBusy() const;
    bool RequestWaits() const;
    // The reqRemote notice our front end is owed, once.
    void AnswerAsk(vt::logic::Json result, const std::string& session = {});
    void AcceptAsker(std::int32_t connect, const std::string& session);
    void HandleAsker(const std::string& action, const vt::logic::Json& m, const std::string& fromIP,
                     std::int32_t port);
    void Guarded(const char* what, const std::function<void()>& work);
    vt::logic::Json UsersForNotice(const vt::logic::Json& users, bool withAddress) const;

    vt::EventLoop& loop_;
    TThreadedTimer serverHeartbeatTimer_;
    TThreadedTimer peerHeartbeatTimer_;
    TThreadedTimer retryTimer_;
    NoticeSink uiLink_;
    RemoteRequestHandler onRemoteRequest_;
    std::string logPath_;
    std::mutex logMutex_;
    vt::logic::BoundedLogFile logFile_{DefaultLogFileLimit};  // a log of a path of its own
    TMemo* logMemo_ = nullptr;
    bool hasUILink_ = false;
    vt::logic::PeerReassembler fragments_;
    std::vector<std::unique_ptr<TUser>> users_;
    TIOer* remoteLog_;
    std::unique_ptr<TNMUDP> serverSocket_;
    std::unique_ptr<TUser> peer_;
    std::int32_t retryCount_ = 0;
    bool serverAnswered_ = false;
    bool peerConnected_ = false;
    bool wantPending_ = false;  // our own wantPTP waits for the relay's doorOpened
    Consent consent_ = Consent::None;
    // Requests of the peer were dropped because its disconnect followed: the front end hears
    // that the session ended even when the disconnect asks for no notice.
    bool endNoticeOwed_ = false;
    std::string wantedVCode_;
    // The partner's requests that wait to run (ANSI texts), and their bytes.
    std::deque<std::string> peerRequests_;
    std::size_t peerRequestBytes_ = 0;
    bool peerRunPosted_ = false;
    vt::logic::LogThrottle refusedLines_;
    vt::logic::LogThrottle unagreedLines_;
    // Tasks posted to the loop run only while the client lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::optional<std::string> askSession_;  // our reqRemote waits for its notice
    // A user whose request waits for our front end while Peer is a partner or our own ask.
    std::unique_ptr<TUser> asker_;
    bool askerAsked_ = false;  // asker_ sent its connect
    // Users turned away while another request waited: each is refused once its connect comes.
    std::vector<std::unique_ptr<TUser>> turnedAway_;
    std::unique_ptr<TCheckLivingThread> livenessThread_;
};
