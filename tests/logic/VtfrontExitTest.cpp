// vtfront's exit status: a session whose request went unanswered must not end with 0, or a
// script running sessions reports a broken fitting as done.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/Process.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// A port free at the moment of asking.
std::uint16_t freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

// Plays VeltaroFit against a vtfront started with --no-start: connects, reads the one request,
// answers `reply` (nothing when empty) and closes the link.
int runSession(const std::string& action, const std::string& reply) {
    const std::uint16_t port = freePort();
    auto started = vt::process::spawn(
        vt::test::binDir() / "vtfront",
        {"--no-start", "--port", std::to_string(port), "--wait", "20000", action});
    EXPECT_TRUE(started.ok()) << started.error;
    if (!started.ok()) return -1;
    int link = -1;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        link = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        ::close(link);
        link = -1;
        std::this_thread::yield();
    }
    EXPECT_GE(link, 0) << "vtfront did not listen";
    if (link >= 0) {
        char buffer[4096];
        EXPECT_GT(::recv(link, buffer, sizeof buffer, 0), 0) << "no request arrived";
        if (!reply.empty()) ::send(link, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(link);
    }
    auto code = vt::process::waitForExit(started.pid, 30s);
    EXPECT_TRUE(code.has_value()) << "vtfront did not end";
    return code.value_or(-1);
}

TEST(VtfrontExit, AnUnansweredRequestEndsWithStatus3AndAnAnsweredOneWith0) {
    struct Case {
        const char* action;
        std::string reply;
        int status;
    };
    const Case cases[] = {
        {"getSysInfo", "", 3},
        {"getSysInfo",
         R"({"result":{"success":true,"sysbit":64},"session":"1","action":"getSysInfo"})", 0},
        // An action that never answers is no failure of the session.
        {"getNoise", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runSession(c.action, c.reply), c.status) << c.action << " " << c.reply;
}

}  // namespace
