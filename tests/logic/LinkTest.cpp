// The link's send list against a front end that stops reading, over a real loopback socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "logiclayer/unClientSocketConnect.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRequests = 2000;
constexpr std::size_t kRequestBytes = 10;
constexpr std::size_t kReplyBytes = 10000;

std::string numbered(int n, std::size_t size) {
    std::string text = std::to_string(n) + ":";
    text.resize(size, '.');
    return text;
}

struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// The loop thread and the front end's writer; whatever way the test leaves, the writer is
// released (the front end's socket shut down), the loop stopped, and both joined.
struct Threads {
    Threads(asio::io_context& context, int front) : context(context), front(front) {}
    ~Threads() {
        ::shutdown(front, SHUT_RDWR);
        if (writer.joinable()) writer.join();
        context.stop();
        if (loop.joinable()) loop.join();
    }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    asio::io_context& context;
    int front;
    std::thread loop;
    std::thread writer;
};

TEST(Link, AFrontEndThatStopsReadingGetsEveryReplyInOrderOnceItReadsAgain) {
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(listener.fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.fd, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len);

    asio::io_context context;
    auto work = asio::make_work_guard(context);
    std::atomic<std::size_t> delivered{0};
    std::string pending;
    int answered = 0;
    TClientConnect link(context, 500, 64 * 1024);
    ASSERT_TRUE(link.Connect(
        "127.0.0.1", ntohs(addr.sin_port),
        [&](std::string_view bytes) {
            delivered += bytes.size();
            pending.append(bytes);
            while (pending.size() >= kRequestBytes) {
                pending.erase(0, kRequestBytes);
                link.Send(numbered(answered++, kReplyBytes));
            }
        },
        [] {}));
    Descriptor front(::accept(listener.fd, nullptr, nullptr));
    ASSERT_GE(front.fd, 0);
    Threads threads(context, front.fd);
    threads.loop = std::thread([&] { context.run(); });

    // The front end writes every request and reads nothing until the link holds back.
    threads.writer = std::thread([&] {
        for (int i = 0; i < kRequests; ++i) {
            const std::string request = numbered(i, kRequestBytes);
            if (::send(front.fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return;
        }
    });
    // Asked on the link's thread, after whatever it was doing: replies pile up in the sockets
    // until the list passes its limit, and then no request is taken, however long that takes.
    auto heldBack = [&] {
        auto answer = std::make_shared<std::promise<bool>>();
        auto asked = answer->get_future();
        asio::post(context, [&, answer] {
            answer->set_value(link.ReadingPaused() || delivered == kRequests * kRequestBytes);
        });
        return asked.wait_for(60s) == std::future_status::ready && asked.get();
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!heldBack()) ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    EXPECT_LT(delivered.load(), kRequests * kRequestBytes)
        << "requests are still taken while nobody reads the replies";

    std::string received;
    int next = 0;
    char buffer[65536];
    while (next < kRequests) {
        pollfd p{front.fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 60000), 0) << "no reply after " << next;
        ssize_t n = ::recv(front.fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        received.append(buffer, static_cast<std::size_t>(n));
        while (received.size() >= kReplyBytes) {
            ASSERT_EQ(received.substr(0, kReplyBytes), numbered(next, kReplyBytes));
            received.erase(0, kReplyBytes);
            ++next;
        }
    }
    threads.writer.join();
    EXPECT_EQ(delivered.load(), kRequests * kRequestBytes);
    EXPECT_TRUE(received.empty()) << "each reply once";

    asio::post(context, [&] { link.Disconnect(); });
    work.reset();
    threads.loop.join();
}

}  // namespace
