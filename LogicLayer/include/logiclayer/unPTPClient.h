#pragma once
// Remote fitting: the peer messages and their datagram framing, the liveness check of the peer,
// and the client.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logiclayer/Json.h"
#include "logiclayer/ThreadTimer.h"

class TIOer;
class TClientConnect;
class TMemo;
class TNMUDP;
class TUser;

namespace vt::logic {

// A peer message as the wire carries it: compact JSON, texts unchanged (UTF-8), only '"', '\\'
// and '/' escaped with a backslash, control characters as \u00XX.
std::string PeerMessageText(const Json& message);
// The message a text holds; nothing when it is not a JSON object.
std::optional<Json> ParsePeerMessage(std::string_view text);

constexpr std::size_t PeerFragmentBytes = 1408;
constexpr int MaxPeerFragments = 999;
constexpr std::string_view LastFragmentMark = "&!%";

// n in decimal with leading zeros up to `width` characters.
std::string FormatSeqNo(int n, int width);
// The datagrams of one message text: the text itself when it fits one piece, else "001".. pieces
// of PeerFragmentBytes and a last "&!%" + number + rest. Empty when it needs more than 999.
std::vector<std::string> SplitPeerText(std::string_view text);
// Sends a message text through the socket, fragment by fragment. A text too long for the
// framing is not sent and is logged; answers whether it went out. Socket errors raise.
bool SendPeerText(TNMUDP& socket, std::string_view text);

// Puts fragmented messages together again, one buffer per sender (address and port).
class PeerReassembler {
public:
    static constexpr std::size_t MaxSenders = 32;
    // A whole message when this datagram completes one (or is one), else nothing.
    std::optional<std::string> Feed(std::string_view datagram, const std::string& ip,
                                    std::int32_t port);
    std::size_t InProgress() const { return pending_.size(); }

private:
    struct Pending {
        std::string buffer;
        int lastSeq = 0;
        std::uint64_t lastUse = 0;
    };
    std::map<std::string, Pending> pending_;
    std::uint64_t feeds_ = 0;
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

class TPTPClient {
public:
    using RemoteRequestHandler = std::function<void(std::string text, bool fromPeer)>;

    TPTPClient(TIOer* log, std::string serverIP, std::int32_t serverPort, std::int32_t localPort);

    std::string CallName = "软件用户";  // UTF-8
    TMemo* Memo = nullptr;

    void SetClientConnect(TClientConnect* link) { link_ = link; }
    void SetOnRemoteRequest(RemoteRequestHandler handler) { onRemoteRequest_ = std::move(handler); }
    void SetLogTarget(std::string path, TMemo* memo) {
        logPath_ = std::move(path);
        Memo = memo;
    }
    // Sends {"action":"doRemote","type":type,"msg":...} to the connected peer; nothing without one.
    void DoRemote(const std::string& text, int type);

    const std::string& ServerIP() const { return serverIP_; }
    std::int32_t ServerPort() const { return serverPort_; }
    std::int32_t LocalPort() const { return localPort_; }

private:
    TIOer* log_;
    std::string serverIP_;
    std::int32_t serverPort_;
    std::int32_t localPort_;
    TClientConnect* link_ = nullptr;
    RemoteRequestHandler onRemoteRequest_;
    std::string logPath_;
};
