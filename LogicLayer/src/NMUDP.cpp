/*
 * Sends and receives UDP datagrams on an event loop and reports to its user through handlers such
 * as OnDataReceived and OnError. The socket lives in a Channel that queued receives share, and its
 * owner pointer tells them whether the component still uses it. Arrivals go from the wait in
 * StartReceive through TakeWaiting, Drain and Deliver to OnDataReceived, where ReadBuffer fetches
 * the bytes. SetLocalPort makes a new socket, binds it and starts this chain. Sending is
 * synchronous and resolves the host first.
 */
#include "logiclayer/NMUDP.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "logiclayer/unPublicLibrary.h"
#include "platform/EventLoop.h"

using asio::ip::udp;

namespace {

std::mutex resolverMutex;
TNMUDP::HostResolver& CustomResolver() {
    static TNMUDP::HostResolver resolver;
    return resolver;
}

// getaddrinfo waits on its own: the loop is not re-entered while a name is looked up.
std::optional<std::uint32_t> SystemResolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    // AF_INET in the hints makes the cast valid. Only the first address found is used, in host
    // byte order as address_v4 takes it.
    std::uint32_t address =
        ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
}

std::optional<std::uint32_t> LookUpHost(const std::string& name) {
    if (name.empty()) return std::nullopt;
    TNMUDP::HostResolver custom;
    {
        // The copy is taken under the lock and called after it, so a slow lookup holds up nobody
        // and a resolver may itself call SetHostResolver.
        std::lock_guard lock(resolverMutex);
        custom = CustomResolver();
    }
    return custom ? custom(name) : SystemResolve(name);
}

}  // namespace

// One socket and its receive state; a pending receive holds it, so closing the socket while a
// receive is queued never touches a freed component.
struct TNMUDP::Channel {
    explicit Channel(asio::io_context& context) : socket(context) {}
    // Reads what the socket holds into `waiting`, with the system's receive times; false when
    // it stopped with more left.
    bool Drain();

    udp::socket socket;
    // One byte more than a datagram may have, so a longer one shows and is dropped whole.
    std::array<char, ReceiveBufferBytes + 1> buffer{};
    std::deque<Datagram> waiting;
    // Null once the component has let go of the socket; queued handlers test it before they touch
    // the component.
    TNMUDP* owner = nullptr;
};

bool TNMUDP::Channel::Drain() {
    const int fd = socket.native_handle();
    // The bound keeps a flood from holding the loop here and the queue from growing; TakeWaiting
    // comes back for the rest.
    while (waiting.size() < MaxWaiting) {
        sockaddr_in from{};
        iovec io{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
        // Built anew for each datagram, because recvmsg writes the actual lengths and flags into
        // it.
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // MSG_DONTWAIT makes the call return at once when nothing is queued, which ends the loop.
        // A result of 0 is an empty datagram, not an end, and is kept.
        ssize_t bytes = ::recvmsg(fd, &header, MSG_DONTWAIT);
        if (bytes < 0) {
            if (errno == EINTR) continue;
            return true;  // nothing more now, or an error the next wait reports again
        }
        // A longer datagram was cut to the buffer: it is dropped whole, as the system would.
        if ((header.msg_flags & MSG_TRUNC) != 0 ||
            static_cast<std::size_t>(bytes) > ReceiveBufferBytes)
            continue;
        Datagram datagram;
        datagram.bytes.assign(buffer.data(), static_cast<std::size_t>(bytes));
        char ip[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        datagram.fromIP = ip;
        datagram.port = ntohs(from.sin_port);
        datagram.arrival = std::chrono::system_clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval when{};
                // Copied out, since the data in the control buffer need not be aligned for a
                // timeval.
                std::memcpy(&when, CMSG_DATA(c), sizeof when);
                datagram.arrival = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::seconds(when.tv_sec) +
                        std::chrono::microseconds(when.tv_usec)));
            }
        }
        waiting.push_back(std::move(datagram));
    }
    return false;
}

void TNMUDP::SetHostResolver(HostResolver resolver) {
    std::lock_guard lock(resolverMutex);
    CustomResolver() = std::move(resolver);
}

TNMUDP::TNMUDP(vt::EventLoop& loop) : loop_(loop) {
    Status(8, "Initializing Winsock");
    OpenSocket();
}

TNMUDP::~TNMUDP() {
    CloseSocket();
}

void TNMUDP::OpenSocket() {
    auto channel = std::make_shared<Channel>(loop_.context());
    std::error_code ec;
    channel->socket.open(udp::v4(), ec);
    if (ec) {
        Status(16, "Checking Error In Error Manager");
        lastError_ = ec.value();
        std::string text = "Unknown Error No. " + std::to_string(ec.value() & 0xFFFF);
        Status(8, "Looking Up Error Message" + text);
        if (OnError) OnError(*this, ec.value(), text);
        throw UDPSockError(text);
    }
    // The system's receive time tells how long a datagram waited while the program did not run.
    int on = 1;
    ::setsockopt(channel->socket.native_handle(), SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    channel->owner = this;
    channel_ = std::move(channel);
}

void TNMUDP::CloseSocket() {
    if (!channel_) return;
    // The owner goes before the socket: a handler already queued may still run, and then sees null
    // and leaves. The handler's own share keeps the Channel alive until that point.
    channel_->owner = nullptr;
    std::error_code ec;
    channel_->socket.close(ec);
    channel_.reset();
}

void TNMUDP::SetLocalPort(std::int32_t port) {
    // A UDP socket cannot be bound to a second port, so each change takes a new one. Datagrams
    // still waiting in the old Channel are lost.
    CloseSocket();
    OpenSocket();
    localPort_ = port;
    Loaded();
}

void TNMUDP::Loaded() {
    // Only the low 16 bits count, so 65537 becomes 1. With 0 the system picks a port, which
    // BoundPort tells.
    auto port = static_cast<std::uint16_t>(localPort_ & 0xFFFF);
    std::error_code ec;
    channel_->socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (ec)
        Failure(ec.value(),
                "UDP bind to port " + std::to_string(port) + " failed: " + ec.message());
    // Fragments of a long message come in a burst; the system's default queue drops most of one.
    channel_->socket.set_option(asio::socket_base::receive_buffer_size(ReceiveQueueBytes), ec);
    StartReceive(channel_);
}

void TNMUDP::StartReceive(const std::shared_ptr<Channel>& channel) {
    // This waits for readability only and leaves the reading to Drain, as the system's receive
    // time comes with recvmsg. The lambda holds the Channel and not the component, which may be
    // gone by then.
    channel->socket.async_wait(udp::socket::wait_read, [channel](const std::error_code& ec) {
        if (ec == asio::error::operation_aborted || channel->owner == nullptr) return;
        if (!ec) TakeWaiting(channel);
    });
}

void TNMUDP::TakeWaiting(const std::shared_ptr<Channel>& channel) {
    const bool all = channel->Drain();
    // Each event may close or re-create the socket; what waited for the old one goes with it.
    while (channel->owner != nullptr && !channel->waiting.empty()) {
        // Taken off the queue before the event, so a handler that looks at Waiting sees only later
        // datagrams.
        Datagram datagram = std::move(channel->waiting.front());
        channel->waiting.pop_front();
        channel->owner->Deliver(std::move(datagram));
    }
    // The handler may have closed the socket or destroyed the component, so owner is tested before
    // it is used again.
    if (channel->owner == nullptr || !channel->socket.is_open()) return;
    // The wait reports new arrivals only: what is left in the socket is read at once.
    if (all)
        channel->owner->StartReceive(channel);
    else
        asio::post(channel->socket.get_executor(), [channel] {
            // Posted rather than called, so other work on the loop gets its turn between two
            // batches; the socket may have been closed meanwhile.
            if (channel->owner != nullptr) TakeWaiting(channel);
        });
}

void TNMUDP::Deliver(Datagram datagram) {
    // Stored before the event, because the handler gets only the length and the sender.
    received_ = std::move(datagram);
    if (OnDataReceived)
        OnDataReceived(*this, static_cast<std::int32_t>(received_.bytes.size()), received_.fromIP,
                       received_.port);
}

const std::deque<TNMUDP::Datagram>& TNMUDP::Waiting() const {
    static const std::deque<Datagram> none;
    return channel_ ? channel_->waiting : none;
}

// dest must have room for the length given to OnDataReceived; no closing zero is written, and the
// datagram stays until the next one is delivered.
std::size_t TNMUDP::ReadBuffer(char* dest) const {
    received_.bytes.copy(dest, received_.bytes.size());
    return received_.bytes.size();
}

std::uint16_t TNMUDP::BoundPort() const {
    std::error_code ec;
    auto local = channel_->socket.local_endpoint(ec);
    return ec ? 0 : local.port();
}

std::uint32_t TNMUDP::Resolve(const std::string& host) {
    std::error_code ec;
    auto numeric = asio::ip::make_address_v4(host, ec);
    if (!ec) return numeric.to_uint();
    // The second round comes only if OnInvalidHost sets handled, for instance after it has
    // installed another resolver.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto address = LookUpHost(host)) return *address;
        if (attempt > 0 || !OnInvalidHost) break;
        bool handled = false;
        OnInvalidHost(handled);
        if (!handled) break;
    }
    throw UDPSockError("Host Lookup Canceled");
}

void TNMUDP::SendStream(std::string_view stream) {
    Send(stream, RemoteHost, RemotePort, true);
}

void TNMUDP::SendStreamTo(std::string_view stream, const std::string& host, std::int32_t port) {
    Send(stream, host, port, false);
}

void TNMUDP::Send(std::string_view stream, const std::string& host, std::int32_t remotePort,
                  bool toRemote) {
    if (stream.empty()) {
        if (!OnStreamInvalid) throw std::runtime_error("Invalid stream");
        bool handled = false;
        OnStreamInvalid(handled, stream);
    }
    if (stream.size() > MaxSendBytes) throw std::runtime_error("一次发送的流太大超过长度1472了");
    std::uint32_t address = Resolve(host);
    if (address == 0) throw UDPSockError("Null Remote Address");
    Status(2, "Sending Data");
    auto port = static_cast<std::uint16_t>(remotePort & 0xFFFF);
    udp::endpoint to(asio::ip::address_v4(address), port);
    if (toRemote) resolvedIP_ = to.address().to_string();
    std::error_code ec;
    channel_->socket.send_to(asio::buffer(stream.data(), stream.size()), to, 0, ec);
    // A send the system refuses is reported and does not throw, unlike an oversized stream or an
    // unknown host.
    if (ec)
        Failure(ec.value(), "UDP send to " + to.address().to_string() + ":" + std::to_string(port) +
                                " failed: " + ec.message());
}

void TNMUDP::Status(int level, const std::string& text) {
    // ReportLevel is the highest level let through: with 8, levels 2 and 8 pass and 16 does not.
    if (ReportLevel < level) return;
    status_ = text;
    if (OnStatus) OnStatus(*this, text);
}

void TNMUDP::Failure(int error, const std::string& text) {
    lastError_ = error;
    // A failed log must not keep OnError from being called.
    try {
        WriteLog(" " + text);
    } catch (const std::exception&) {
    }
    if (OnError) OnError(*this, error, text);
}
