#include "logiclayer/NMUDP.h"

#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <asio/ip/udp.hpp>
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
    std::uint32_t address =
        ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
}

std::optional<std::uint32_t> Resolve(const std::string& name) {
    if (name.empty()) return std::nullopt;
    TNMUDP::HostResolver custom;
    {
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
    udp::socket socket;
    // One byte more than a datagram may have, so a longer one shows and is dropped whole.
    std::array<char, ReceiveBufferBytes + 1> buffer{};
    udp::endpoint from;
    TNMUDP* owner = nullptr;
};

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
    channel->owner = this;
    channel_ = std::move(channel);
}

void TNMUDP::CloseSocket() {
    if (!channel_) return;
    channel_->owner = nullptr;
    std::error_code ec;
    channel_->socket.close(ec);
    channel_.reset();
}

void TNMUDP::SetLocalPort(std::int32_t port) {
    CloseSocket();
    OpenSocket();
    localPort_ = port;
    Loaded();
}

void TNMUDP::Loaded() {
    auto port = static_cast<std::uint16_t>(localPort_ & 0xFFFF);
    std::error_code ec;
    channel_->socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (ec)
        Failure(ec.value(),
                "UDP bind to port " + std::to_string(port) + " failed: " + ec.message());
    StartReceive(channel_);
}

void TNMUDP::StartReceive(const std::shared_ptr<Channel>& channel) {
    channel->socket.async_receive_from(
        asio::buffer(channel->buffer), channel->from,
        [channel](const std::error_code& ec, std::size_t bytes) {
            if (ec == asio::error::operation_aborted || channel->owner == nullptr) return;
            if (!ec && bytes <= ReceiveBufferBytes) {
                channel->owner->Deliver(bytes, channel->from.address().to_string(),
                                        channel->from.port());
            }
            // The event may have closed or re-created the socket.
            if (channel->owner != nullptr && channel->socket.is_open())
                channel->owner->StartReceive(channel);
        });
}

void TNMUDP::Deliver(std::size_t bytes, const std::string& fromIP, std::uint16_t port) {
    received_.assign(channel_->buffer.data(), bytes);
    if (OnDataReceived) OnDataReceived(*this, static_cast<std::int32_t>(bytes), fromIP, port);
}

std::size_t TNMUDP::ReadBuffer(char* dest) const {
    received_.copy(dest, received_.size());
    return received_.size();
}

std::uint16_t TNMUDP::BoundPort() const {
    std::error_code ec;
    auto local = channel_->socket.local_endpoint(ec);
    return ec ? 0 : local.port();
}

std::uint32_t TNMUDP::ResolveRemoteHost() {
    std::error_code ec;
    auto numeric = asio::ip::make_address_v4(RemoteHost, ec);
    if (!ec) return numeric.to_uint();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto address = Resolve(RemoteHost)) return *address;
        if (attempt > 0 || !OnInvalidHost) break;
        bool handled = false;
        OnInvalidHost(handled);
        if (!handled) break;
    }
    throw UDPSockError("Host Lookup Canceled");
}

void TNMUDP::SendStream(std::string_view stream) {
    if (stream.empty()) {
        if (!OnStreamInvalid) throw std::runtime_error("Invalid stream");
        bool handled = false;
        OnStreamInvalid(handled, stream);
    }
    if (stream.size() > MaxSendBytes) throw std::runtime_error("一次发送的流太大超过长度1472了");
    std::uint32_t address = ResolveRemoteHost();
    if (address == 0) throw UDPSockError("Null Remote Address");
    Status(2, "Sending Data");
    auto port = static_cast<std::uint16_t>(RemotePort & 0xFFFF);
    udp::endpoint to(asio::ip::address_v4(address), port);
    resolvedIP_ = to.address().to_string();
    std::error_code ec;
    channel_->socket.send_to(asio::buffer(stream.data(), stream.size()), to, 0, ec);
    if (ec)
        Failure(ec.value(), "UDP send to " + to.address().to_string() + ":" + std::to_string(port) +
                                " failed: " + ec.message());
}

void TNMUDP::Status(int level, const std::string& text) {
    if (ReportLevel < level) return;
    status_ = text;
    if (OnStatus) OnStatus(*this, text);
}

void TNMUDP::Failure(int error, const std::string& text) {
    lastError_ = error;
    try {
        WriteLog(" " + text);
    } catch (const std::exception&) {
    }
    if (OnError) OnError(*this, error, text);
}
