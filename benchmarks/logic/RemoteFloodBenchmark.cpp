// A remote-fitting partner that floods: VeltaroFit on the simulation box, in a session its front
// end accepted, gets 10,000 "doRemote" requests ("getCurrentPg") in one burst, and its front end
// sends "endRemote" right after. Printed: the resident memory the flood added beside the memory
// at its start, and the time "endRemote" took beside the same request's time with no flood.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/IniFile.h"
#include "relay/RelayServer.h"
#include "vtfront/FrontEnd.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::front::Json;
using Clock = std::chrono::steady_clock;

constexpr int kFlood = 10000;

// Takes the field's name without its colon and adds it for the match, so a longer field name with
// the same beginning is not taken for it. The kB value is divided by 1024; a missing field or
// process gives 0.
double statusMiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}

// The partner: a relay user on a UDP socket of its own that plays its messages by hand.
class Partner {
public:
    // Binding to port 0 lets the kernel pick a free port, and answers come back to it. The larger
    // send buffer is a request for room for the burst; the kernel may grant less.
    Partner() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = address(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        int queue = 4 * 1024 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
    }
    ~Partner() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Partner(const Partner&) = delete;
    Partner& operator=(const Partner&) = delete;

    // Sends one datagram and waits for nothing. UDP may drop it, so how much of a burst arrives is
    // not known here.
    void send(std::uint16_t port, const Json& message) {
        const std::string text = message.dump();
        sockaddr_in to = address(port);
        ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Reads datagrams until one is a JSON object with this action; the others are thrown away.
    // Callers must therefore ask for messages in the order they arrive. Returns nothing once the
    // timeout has passed.
    std::optional<Json> next(const std::string& action, std::chrono::milliseconds timeout = 15s) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // Worked out again on each turn from a fixed deadline, so a stream of unrelated
            // messages cannot stretch the wait.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{fd_, POLLIN, 0};
            // The remaining time is tested before poll, because poll takes a negative timeout as
            // "wait forever".
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[2048];
            ssize_t bytes = ::recv(fd_, buffer, sizeof buffer, 0);
            if (bytes <= 0) continue;
            // With exceptions turned off, text that is not JSON gives a discarded value, which
            // fails the is_object test and is skipped.
            Json m =
                Json::parse(std::string(buffer, static_cast<std::size_t>(bytes)), nullptr, false);
            if (m.is_object() && m.value("action", "") == action) return m;
        }
    }
    // Reads away what arrived.
    void drain() {
        char buffer[2048];
        // MSG_DONTWAIT makes recv return -1 at once when the queue is empty, which ends the loop.
        while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

private:
    // Loopback addresses only, with address and port in network byte order.
    static sockaddr_in address(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    int fd_ = -1;
};

// The front end's next text with this action.
std::optional<Json> nextOf(vt::front::FrontEnd& front, const std::string& action,
                           std::chrono::milliseconds timeout = 15s) {
    // Works like Partner::next on the front end's side: texts with another action are consumed and
    // lost, which is how replies to the flood are passed over while "endRemote" is awaited.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto text = front.receive(left);
        if (!text) return std::nullopt;
        if (text->value("action", "") == action) return text;
    }
}

// Each request carries the session "b", so replies are told apart by their action alone.
void request(vt::front::FrontEnd& front, const std::string& action, const Json& params) {
    front.send(Json{{"action", action}, {"session", "b"}, {"params", params}}.dump());
}

// The partner asks the relay for B, and B's front end accepts. False when a step failed.
bool startSession(vt::front::FrontEnd& front, Partner& partner, vt::relay::RelayServer& relay,
                  const std::string& codeB, const std::string& codeX) {
    // The steps depend on each other: the relay must answer "doorOpen" before the partner contacts
    // B directly, and B's front end can accept only after it has been told of the request. Each
    // wait has the default limit of 15 seconds.
    partner.send(relay.port(), {{"action", "wantPTP"},
                                {"target", codeB},
                                {"source", codeX},
                                {"call", "Flood"},
                                {"check", 0}});
    if (!partner.next("doorOpen")) return false;
    // B is reached at the port the relay has on record for its code. Without such a user the port
    // stays 0, no "reqFromOther" follows and the session fails.
    std::uint16_t portB = 0;
    for (const auto& u : relay.users())
        if (u.vcode == codeB) portB = u.port;
    partner.send(portB, {{"action", "connect"}, {"session", "s"}});
    if (!nextOf(front, "reqFromOther")) return false;
    request(front, "resRemote", {{"connect", 1}});
    return partner.next("connected").has_value();
}

// How long the front end waits for "endRemote"'s reply; nothing when it never came.
std::optional<double> endRemoteMs(vt::front::FrontEnd& front, std::chrono::milliseconds timeout) {
    // The clock starts before the request is sent, so the figure includes the time it waits behind
    // other work and the time spent reading past other texts.
    const auto start = Clock::now();
    request(front, "endRemote", Json::object());
    if (!nextOf(front, "endRemote", timeout)) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_PartnerFloodAgainstTheLocalFrontEnd(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "vt-bench-remote-flood";
    fs::remove_all(folder);
    fs::copy(VT_BIN_DIR, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(folder / "log.txt");
    // Created before the settings are written, because its port goes into remote.dat, and that
    // file must be complete before VeltaroFit starts.
    vt::relay::RelayServer relay;
    {
        vt::IniFile ini(folder / "remote.dat");
        ini.writeString("Client", "ServerIP", "127.0.0.1");
        ini.writeInteger("Client", "ServerPort", relay.port());
        ini.writeInteger("Client", "LocalPort", 0);
        ini.writeString("Client", "Call", "Bob");
    }
    fs::create_directories(folder / "run");
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VELTARO_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
    double startMiB = 0, afterMiB = 0, peakMiB = 0, floorMs = 0, floodMs = 0;
    for (auto _ : state) {
        vt::front::FrontEnd front;
        front.start(folder / "VeltaroFit", front.programArguments("bench.db", "E"), folder);
        // A return from here skips the counters and the final cleanup; the remove_all at the top
        // of the next run clears the folder then.
        if (!front.accept(30s)) return state.SkipWithError("VeltaroFit did not connect");
        request(
            front, "detectRead",
            {{"interface", 2}, {"left", 8}, {"right", 8}, {"left_id", 1220}, {"right_id", 1220}});
        if (!nextOf(front, "detectRead", 30s)) return state.SkipWithError("no detection");
        // B needs a code before the partner can name it as a target, so this login comes before
        // the partner's.
        request(front, "getVCode", Json::object());
        auto login = nextOf(front, "getVCode");
        if (!login) return state.SkipWithError("B did not log in");
        const std::string codeB = (*login)["result"].value("code", "");
        Partner partner;
        partner.send(relay.port(), {{"action", "getVCode"}, {"check", 0}, {"call", "Flood"}});
        auto answer = partner.next("getVCode");
        if (!answer) return state.SkipWithError("the partner did not log in");
        const std::string codeX = answer->value("code", "");

        // The floor: the best of three quiet sessions.
        floorMs = 1e9;
        // Each round opens a session of its own, since "endRemote" ends it. The smallest time is
        // kept, as it holds the least outside disturbance: 20, 12 and 15 ms give 12. The start
        // value of 1e9 makes the first round count.
        for (int round = 0; round < 3; ++round) {
            if (!startSession(front, partner, relay, codeB, codeX))
                return state.SkipWithError("no session");
            auto ms = endRemoteMs(front, 30s);
            if (!ms) return state.SkipWithError("endRemote unanswered in a quiet session");
            floorMs = std::min(floorMs, *ms);
            // Messages left over from the ended session would otherwise be read by the next
            // startSession as answers to its own steps.
            partner.drain();
        }

        if (!startSession(front, partner, relay, codeB, codeX))
            return state.SkipWithError("no session");
        std::uint16_t portB = 0;
        for (const auto& u : relay.users())
            if (u.vcode == codeB) portB = u.port;
        // Read after the quiet sessions and with the flooded one already open, so their memory is
        // part of the start and not of the growth.
        startMiB = statusMiB(front.pid(), "VmRSS");
        // No answer is awaited between sends, which is what makes this a burst. The sessions "f0"
        // to "f9999" keep the requests distinct.
        for (int i = 0; i < kFlood; ++i) {
            partner.send(portB, {{"action", "doRemote"},
                                 {"type", 1},
                                 {"msg",
                                  {{"action", "getCurrentPg"},
                                   {"session", "f" + std::to_string(i)},
                                   {"params", {{"channel", 0}}}}}});
        }
        auto ms = endRemoteMs(front, 300s);
        // An "endRemote" without a reply is reported as 300,000 ms, the full limit, so the run
        // still gives a figure.
        floodMs = ms.value_or(300000.0);
        // Whatever of the flood was taken has been worked through once a local request is
        // answered after it.
        request(front, "ping", Json::array());
        // The result is not looked at: memory is read once the ping is answered or the wait has
        // ended.
        nextOf(front, "ping", 300s);
        afterMiB = statusMiB(front.pid(), "VmRSS");
        // VmHWM is the highest resident size since the process started, so an earlier peak, for
        // example during detection, counts here as well.
        peakMiB = statusMiB(front.pid(), "VmHWM");
        front.closeLink();
        front.waitExit(30s);
    }
    state.counters["rss at start MiB"] = startMiB;
    // Growth is given as a share of the start: 40 MiB growing to 50 MiB gives 0.25. A start of 0
    // means the status could not be read, and the ratio is then set to 0.
    state.counters["growth/start"] = startMiB > 0 ? (afterMiB - startMiB) / startMiB : 0;
    state.counters["peak growth/start"] = startMiB > 0 ? (peakMiB - startMiB) / startMiB : 0;
    state.counters["endRemote floor ms"] = floorMs;
    state.counters["endRemote flood ms"] = floodMs;
    state.counters["flood/floor"] = floorMs > 0 ? floodMs / floorMs : 0;
    fs::remove_all(folder);
}
BENCHMARK(BM_PartnerFloodAgainstTheLocalFrontEnd)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
