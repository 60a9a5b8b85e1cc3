// The stand-ins and tools a developer runs by hand: a wrong start is refused at once, says
// what was wrong, and says it once; nothing is printed that the program cannot keep.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testsupport/TestSupport.h"

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs a program of build/bin through the shell, bounded in time: a program that should have
// refused to start and serves instead ends with the timeout's status 124.
Outcome runAt(const std::filesystem::path& program, const std::string& args) {
    const std::string command = "timeout 10 " + program.string() + " " + args + " </dev/null 2>&1";
    Outcome result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Outcome run(const std::string& program, const std::string& args) {
    return runAt(vt::test::binDir() / program, args);
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A loopback port held by a listener; `sharing` sets SO_REUSEPORT, as a first server built on
// the HTTP library does, so that only a server that does not share can be refused.
class BusyPort {
public:
    explicit BusyPort(bool sharing) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        if (sharing) ::setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 4), 0);
        socklen_t size = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~BusyPort() { ::close(socket_); }
    std::string port() const { return std::to_string(port_); }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

TEST(HandRunPrograms, AServerOnABusyPortIsRefusedBeforeItPrintsItsSettings) {
    BusyPort busy(true);
    Outcome netDb = run("NetDb", busy.port());
    EXPECT_EQ(netDb.status, 1) << netDb.output;
    EXPECT_NE(netDb.output.find("cannot listen on port " + busy.port()), std::string::npos)
        << netDb.output;
    EXPECT_EQ(netDb.output.find("[NetDatabase]"), std::string::npos) << netDb.output;

    Outcome sink = run("smtpsink", busy.port());
    EXPECT_EQ(sink.status, 1) << sink.output;
    EXPECT_EQ(sink.output.find("[Mail]"), std::string::npos)
        << "settings printed for a port it could not take:\n"
        << sink.output;
}

TEST(HandRunPrograms, AWrongCommandLineIsNamedOnce) {
    vt::test::TempDir dir;
    struct Case {
        const char* program;
        std::string args;
        int status;
        std::string named;  // the text the refusal must carry, exactly once
    };
    const Case cases[] = {
        {"Prendix", "--bogus", 2, "--bogus"},
        {"Prendix", "", 2, "FILE is required"},
        {"Prendix", (dir.path() / "no-such-folder" / "out.txt").string(), 2,
         "cannot write " + (dir.path() / "no-such-folder" / "out.txt").string()},
        {"vtclinic", "bogus", 2, "bogus"},
        {"vtclinic", "", 2, "a subcommand is required"},
        {"vtfront", "--program " + (dir.path() / "missing").string() + " getSysInfo", 1,
         "cannot start"},
    };
    // The printing program under another file name: any program ending elsewhere in the suite
    // ends every "Prendix".
    const auto printer = dir.path() / "PrendixUnderTest";
    std::filesystem::copy_file(vt::test::binDir() / "Prendix", printer);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        Outcome r =
            std::string(c.program) == "Prendix" ? runAt(printer, c.args) : run(c.program, c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(count(r.output, c.named), 1u) << r.output;
    }
}

}  // namespace
