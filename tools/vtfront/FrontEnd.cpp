/*
 * Plays the listening end of a local TCP link to a program that it starts itself. The constructor
 * opens the port, programArguments passes its number on, start spawns the program and accept waits
 * for it to connect back; send and the receive calls work only after that. Incoming bytes take one
 * path: readSome feeds them to the framer, which queues complete texts in replies_, and
 * receiveText and receive take them from there in order. One client and one child process are
 * tracked at a time. The free functions at the end build requests and tell which of them get no
 * reply.
 */
#include "vtfront/FrontEnd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unRemoteTrans.h"
#include "platform/Process.h"

namespace vt::front {

namespace {
// Reads errno, so it has to be called directly after the system call that failed.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Returns above 0 when there is something to read, 0 on timeout and below 0 on error. A closed
// connection also counts as readable, which lets the following recv notice it. A poll broken off
// by a signal starts again with the full timeout.
int waitReadable(int fd, milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    return rc;
}
}  // namespace

FrontEnd::FrontEnd(std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail("socket");
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
    if (::listen(listener_, 4) != 0) fail("listen");
    // With port 0 the kernel picks a free port, so the real number has to be read back for
    // programArguments to pass on.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

// The link is closed first, then a child that has not yet exited is killed and waited for, so that
// it does not stay behind as a zombie.
FrontEnd::~FrontEnd() {
    closeLink();
    if (listener_ >= 0) ::close(listener_);
    if (pid_ > 0 && !waitExit(milliseconds(0))) {
        ::kill(pid_, SIGKILL);
        vt::process::waitForExit(pid_, milliseconds(5000));
    }
}

std::vector<std::string> FrontEnd::programArguments(const std::string& database,
                                                    const std::string& language,
                                                    const std::string& frontEndName) const {
    return {"127.0.0.1", std::to_string(port_), database, language, frontEndName};
}

void FrontEnd::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingFolder) {
    auto result = vt::process::spawn(program, args, workingFolder);
    if (!result.ok()) throw std::runtime_error(result.error);  // it names the program
    pid_ = result.pid;
}

// Returns true at once when a client is already connected, so repeated calls do no harm. False
// means that nobody connected within the timeout or that accepting failed.
bool FrontEnd::accept(milliseconds timeout) {
    if (client_ >= 0) return true;
    if (waitReadable(listener_, timeout) <= 0) return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0) return false;
    // Sends small requests at once instead of letting the kernel hold them back to join them with
    // later ones.
    int one = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peerClosed_ = false;
    return true;
}

void FrontEnd::send(std::string_view bytes) {
    if (client_ < 0) throw std::runtime_error("not connected");
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns writing to a closed link into an error; otherwise SIGPIPE could end this process.
        ssize_t n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("send");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Does at most one recv. True means that bytes arrived, not that a reply is complete, since a long
// one can take several calls.
bool FrontEnd::readSome(milliseconds timeout) {
    if (client_ < 0 || peerClosed_) return false;
    if (waitReadable(client_, timeout) <= 0) return false;
    char buffer[16384];
    ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
    // 0 is an orderly close by the other side. An error is treated the same way, and no more reads
    // are tried on this link.
    if (n <= 0) {
        peerClosed_ = true;
        return false;
    }
    framer_.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                 [this](vt::logic::RequestFramer::Kind kind, std::string_view text) {
                     if (kind == vt::logic::RequestFramer::Kind::Request)
                         replies_.emplace_back(text);
                 });
    return true;
}

std::optional<std::string> FrontEnd::receiveText(milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The queue is looked at before the link state, so replies that came in before a close are
    // still handed out. With a timeout of 0 only a text already queued is returned; the socket is
    // not read.
    while (replies_.empty()) {
        auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (peerClosed_ || left.count() <= 0) return std::nullopt;
        readSome(left);
    }
    std::string text = std::move(replies_.front());
    replies_.pop_front();
    return text;
}

// Empty on timeout or a closed link; text that is not valid JSON makes the parser throw instead.
std::optional<Json> FrontEnd::receive(milliseconds timeout) {
    auto text = receiveText(timeout);
    if (!text) return std::nullopt;
    return Json::parse(*text);
}

bool FrontEnd::waitClosed(milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!peerClosed_) {
        auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Reading on is what makes the close visible, as it comes after any data still in the
        // socket. Replies found on the way stay queued for receiveText.
        readSome(left);
    }
    return true;
}

void FrontEnd::closeLink() {
    if (client_ >= 0) {
        ::close(client_);
        client_ = -1;
    }
}

// Empty means either that there is no child or that it is still running after the timeout. Once
// the exit code is collected the pid is dropped, so the destructor cannot kill a process that was
// later given the same number.
std::optional<int> FrontEnd::waitExit(milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    auto code = vt::process::waitForExit(pid_, timeout);
    if (code) pid_ = -1;
    return code;
}

// An argument whose first character after blanks is a brace is passed on unchanged. Anything else
// becomes an action name: exportData with session 3 gives the action "exportData", the session as
// the text "3" and an empty params list.
std::string requestFromArgument(const std::string& argument, int session) {
    std::size_t first = argument.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && argument[first] == '{') return argument;
    return vt::logic::compactJson(Json{
        {"action", argument}, {"session", std::to_string(session)}, {"params", Json::array()}});
}

std::string actionOfRequest(const std::string& request) {
    // The false turns off exceptions: bad text gives a discarded value, which is not an object and
    // so ends as "?".
    Json parsed = Json::parse(request, nullptr, false);
    if (!parsed.is_object()) return "?";
    auto action = parsed.find("action");
    return action != parsed.end() && action->is_string() ? action->get<std::string>() : "?";
}

bool actionSendsNoReply(const std::string& request) {
    const std::string action = actionOfRequest(request);
    // GETNOISE is matched in any letter case. A caller can ask this before waiting for a reply
    // that will not come.
    return vt::logic::ActionNeverReplies(action) || vt::logic::UpperAscii(action) == "GETNOISE";
}

}  // namespace vt::front
