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

TEST(Link, AFrontEndThatStopsReadingGetsEveryReplyInOrderOnceItReadsAgain) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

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
    int front = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(front, 0);
    std::thread loop([&] { context.run(); });

    // The front end writes every request and reads nothing for a while.
    std::thread writer([&] {
        for (int i = 0; i < kRequests; ++i) {
            const std::string request = numbered(i, kRequestBytes);
            ::send(front, request.data(), request.size(), MSG_NOSIGNAL);
        }
    });
    std::this_thread::sleep_for(1s);
    EXPECT_LT(delivered.load(), kRequests * kRequestBytes)
        << "requests are still taken while nobody reads the replies";

    std::string received;
    int next = 0;
    char buffer[65536];
    while (next < kRequests) {
        pollfd p{front, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 30000), 0) << "no reply after " << next;
        ssize_t n = ::recv(front, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        received.append(buffer, static_cast<std::size_t>(n));
        while (received.size() >= kReplyBytes) {
            ASSERT_EQ(received.substr(0, kReplyBytes), numbered(next, kReplyBytes));
            received.erase(0, kReplyBytes);
            ++next;
        }
    }
    writer.join();
    EXPECT_EQ(delivered.load(), kRequests * kRequestBytes);
    EXPECT_TRUE(received.empty()) << "each reply once";

    asio::post(context, [&] { link.Disconnect(); });
    work.reset();
    ::close(front);
    ::close(listener);
    loop.join();
}

}  // namespace
