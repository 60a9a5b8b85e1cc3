#pragma once
// The UDP socket of remote fitting: sends one datagram at a time to RemoteHost:RemotePort and,
// once LocalPort is set, delivers every datagram it receives on the event loop's thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vt {
class EventLoop;
}

class UDPSockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TNMUDP {
public:
    static constexpr std::size_t MaxSendBytes = 1472;
    static constexpr std::size_t ReceiveBufferBytes = 2048;
    // What the bound socket asks the system to queue: the largest message the peer framing
    // carries (999 datagrams) twice over, so a burst is not dropped while the loop is busy. The
    // system may grant less (net.core.rmem_max).
    static constexpr int ReceiveQueueBytes = 4 * 1024 * 1024;
    // Datagrams read from the socket in one go before they are delivered. Between two such
    // batches the loop runs whatever else waits, the front-end link's requests among them, so a
    // flood of datagrams holds those back for one short batch at most.
    static constexpr std::size_t MaxWaiting = 64;

    // A datagram read from the socket, with the time the system received it.
    struct Datagram {
        std::string bytes;
        std::string fromIP;
        std::uint16_t port = 0;
        std::chrono::system_clock::time_point arrival;
    };

    using DataReceivedEvent = std::function<void(TNMUDP& sender, std::int32_t numberBytes,
                                                 const std::string& fromIP, std::int32_t port)>;
    using StatusEvent = std::function<void(TNMUDP& sender, const std::string& status)>;
    using InvalidHostEvent = std::function<void(bool& handled)>;
    using StreamInvalidEvent = std::function<void(bool& handled, std::string_view stream)>;
    using ErrorEvent = std::function<void(TNMUDP& sender, int error, const std::string& text)>;
    // A host name to its IPv4 address; nothing when the name does not resolve.
    using HostResolver = std::function<std::optional<std::uint32_t>(const std::string& name)>;

    // Opens an unbound socket; a send binds it to a free port. Raises UDPSockError when no
    // socket can be had.
    explicit TNMUDP(vt::EventLoop& loop);
    ~TNMUDP();
    TNMUDP(const TNMUDP&) = delete;
    TNMUDP& operator=(const TNMUDP&) = delete;

    std::string RemoteHost;  // dotted IPv4 text or a host name
    std::int32_t RemotePort = 0;
    std::int32_t ReportLevel = 1;
    DataReceivedEvent OnDataReceived;
    StatusEvent OnStatus;
    InvalidHostEvent OnInvalidHost;
    StreamInvalidEvent OnStreamInvalid;
    ErrorEvent OnError;

    std::int32_t LocalPort() const { return localPort_; }
    // Re-creates the socket, binds it to 0.0.0.0 and the low 16 bits of `port` and starts
    // receiving. A failed bind is logged; the socket then receives on whatever port a send gives
    // it.
    void SetLocalPort(std::int32_t port);

    // One datagram of at most MaxSendBytes. Raises on an empty stream (unless OnStreamInvalid
    // takes it), on a longer one, and on a host that does not resolve or resolves to 0.0.0.0.
    // A failed send is logged.
    void SendStream(std::string_view stream);
    // The same to host:port instead of RemoteHost:RemotePort, through this socket (so it leaves
    // from the bound port). RemoteHost and ResolvedRemoteIP stay as they are.
    void SendStreamTo(std::string_view stream, const std::string& host, std::int32_t port);

    // The last datagram received.
    std::size_t ReadBuffer(char* dest) const;
    std::string_view LastDatagram() const { return received_.bytes; }
    // When the system received the last datagram (not when it was delivered).
    std::chrono::system_clock::time_point LastArrival() const { return received_.arrival; }
    // Datagrams already read from the socket that wait behind the one being delivered.
    const std::deque<Datagram>& Waiting() const;

    std::uint16_t BoundPort() const;  // 0 while the socket has no port
    // RemoteHost as the last send resolved it, dotted; empty before.
    const std::string& ResolvedRemoteIP() const { return resolvedIP_; }
    const std::string& LastStatus() const { return status_; }
    int LastError() const { return lastError_; }

    // Where host names are looked up (tests answer without a name server); empty restores.
    static void SetHostResolver(HostResolver resolver);

private:
    struct Channel;
    void OpenSocket();
    void CloseSocket();
    void Loaded();
    void StartReceive(const std::shared_ptr<Channel>& channel);
    static void TakeWaiting(const std::shared_ptr<Channel>& channel);
    void Deliver(Datagram datagram);
    std::uint32_t Resolve(const std::string& host);
    void Send(std::string_view stream, const std::string& host, std::int32_t port, bool toRemote);
    void Status(int level, const std::string& text);
    void Failure(int error, const std::string& text);

    vt::EventLoop& loop_;
    std::shared_ptr<Channel> channel_;
    std::int32_t localPort_ = 0;
    Datagram received_;
    std::string status_;
    std::string resolvedIP_;
    int lastError_ = 0;
};
