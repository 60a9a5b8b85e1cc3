// Two installations, each a copy of the product folder with its own "remote.dat", and the relay
// stand-in on loopback: a remote-fitting session driven by both front ends.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

#include "platform/IniFile.h"
#include "relay/RelayServer.h"
#include "testsupport/TestSupport.h"
#include "vtfront/FrontEnd.h"

using namespace std::chrono_literals;
using vt::front::Json;
namespace fs = std::filesystem;

namespace {

// A relay user played datagram by datagram from a socket of its own on 127.0.0.1: it passes
// every source check an address on this host passes (the relay's and any peer's).
struct RawUser {
    RawUser() : socket(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {}
    void sendText(std::uint16_t port, const std::string& text) {
        socket.send_to(asio::buffer(text),
                       asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    }
    void send(std::uint16_t port, const Json& message) { sendText(port, message.dump()); }
    // A message of any length, in the pieces the peers' framing uses, all in one burst.
    void sendInPieces(std::uint16_t port, const std::string& text) {
        const std::size_t piece = 1408;
        const std::size_t count = (text.size() + piece - 1) / piece;
        auto number = [](std::size_t n) {
            std::string digits = std::to_string(n);
            return std::string(3 - digits.size(), '0') + digits;
        };
        for (std::size_t i = 0; i < count; ++i) {
            std::string head = i + 1 < count ? number(i + 1) : "&!%" + number(count);
            sendText(port, head + text.substr(i * piece, piece));
        }
    }
    // The next message with this action that reaches this user (unfragmented ones only).
    std::optional<Json> next(const std::string& action, std::chrono::milliseconds timeout = 15s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{socket.native_handle(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            std::array<char, 2048> buffer{};
            asio::ip::udp::endpoint from;
            std::size_t bytes = socket.receive_from(asio::buffer(buffer), from);
            Json m = Json::parse(std::string(buffer.data(), bytes), nullptr, false);
            if (m.is_object()) {
                seen.push_back(m.value("action", ""));
                if (m.value("action", "") == action) return m;
            }
        }
    }
    std::uint16_t port() const { return socket.local_endpoint().port(); }

    asio::io_context io;
    asio::ip::udp::socket socket;
    std::vector<std::string> seen;  // the actions of every message received, in order
};

// Open descriptors of a running process.
std::size_t descriptorsOf(pid_t pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// Resident memory of a running process.
double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// One installation: its product folder, its front end and what reached that front end.
struct Installation {
    // `localPort` 0: a free port, as a program that restarts may get.
    Installation(const fs::path& folder, std::uint16_t relayPort, const std::string& name,
                 std::uint16_t localPort = 0)
        : folder(folder) {
        fs::copy(vt::test::binDir(), folder,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(folder / "log.txt");
        vt::IniFile ini(folder / "remote.dat");
        ini.writeString("Client", "ServerIP", "127.0.0.1");
        ini.writeInteger("Client", "ServerPort", relayPort);
        ini.writeInteger("Client", "LocalPort", localPort);
        ini.writeString("Client", "Call", name);
        // Each copy's window endpoints of its own.
        fs::create_directories(folder / "run");
        setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        front.start(folder / "VeltaroFit", front.programArguments("test.db", "E", "vtfront"),
                    folder);
    }
    void send(const std::string& action, const Json& params, const std::string& session) {
        front.send(Json{{"action", action}, {"session", session}, {"params", params}}.dump());
    }
    // The next text with this action (earlier ones of other actions are kept).
    std::optional<Json> next(const std::string& action, std::chrono::milliseconds timeout = 15s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto it = inbox.begin(); it != inbox.end(); ++it) {
                if (it->value("action", "") == action) {
                    Json found = *it;
                    inbox.erase(it);
                    return found;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto text = front.receive(left);
            if (!text) return std::nullopt;
            inbox.push_back(*text);
        }
    }
    bool end() {
        if (ended) return true;
        front.closeLink();
        ended = front.waitExit(30s).has_value();
        return ended;
    }
    std::string call() { return vt::IniFile(folder / "remote.dat").readString("Client", "Call"); }
    std::string log() { return vt::test::readFile(folder / "log.txt"); }

    fs::path folder;
    vt::front::FrontEnd front;
    std::vector<Json> inbox;
    bool ended = false;
};

class RemoteFitting : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELTARO_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // No fixed wait of the programs, the pauses between a long message's pieces included.
        setenv("VELTARO_TIME_SCALE", "0", 1);
        a_ = std::make_unique<Installation>(dir_ / "a", relay_.port(), "Ann");
        b_ = std::make_unique<Installation>(dir_ / "b", relay_.port(), "Bob");
        ASSERT_TRUE(a_->front.accept(30s));
        ASSERT_TRUE(b_->front.accept(30s));
    }
    void TearDown() override {
        for (auto* side : {a_.get(), b_.get()}) EXPECT_TRUE(side->end());
        unsetenv("VELTARO_TIME_SCALE");
    }
    std::string login(Installation& side) {
        side.send("getVCode", Json::object(), "login");
        auto answer = side.next("getVCode");
        EXPECT_TRUE(answer.has_value());
        return answer ? (*answer)["result"].value("code", "") : "";
    }
    // Where B's client receives: the relay knows it.
    std::uint16_t portOf(const std::string& vcode) {
        for (const auto& u : relay_.users())
            if (u.vcode == vcode) return u.port;
        return 0;
    }

    // A asks for B and B's front end accepts.
    void connect(const std::string& codeB) {
        a_->send("reqRemote", {{"code", codeB}}, "r1");
        ASSERT_TRUE(b_->next("reqFromOther"));
        b_->send("resRemote", {{"connect", 1}}, "r1");
        auto accepted = a_->next("reqRemote");
        ASSERT_TRUE(accepted);
        ASSERT_EQ((*accepted)["result"], (Json{{"success", true}}));
    }
    // X logs in at the relay and asks it for B; answers X's VCode once B opened its door to X.
    std::string namedByTheRelay(RawUser& x, const std::string& codeB) {
        x.send(relay_.port(), {{"action", "getVCode"}, {"check", 0}, {"call", "Mallory"}});
        auto login = x.next("getVCode");
        EXPECT_TRUE(login);
        std::string codeX = login ? login->value("code", "") : "";
        EXPECT_TRUE(b_->next("updateUser"));
        x.send(relay_.port(), {{"action", "wantPTP"},
                               {"target", codeB},
                               {"source", codeX},
                               {"call", "Mallory"},
                               {"check", 0}});
        EXPECT_TRUE(x.next("doorOpen")) << "B did not take X as its peer";
        return codeX;
    }
    // Everything X sent before has been handled once B answers a talk.
    void pingedThrough(RawUser& x, const std::string& codeX, std::uint16_t portB) {
        x.send(portB, {{"action", "talk"}, {"msg", "ping"}, {"source", codeX}});
        ASSERT_TRUE(x.next("talkback"));
        ASSERT_TRUE(b_->next("talkFromOther"));
    }

    vt::test::TempDir dir_;
    vt::relay::RelayServer relay_;
    std::unique_ptr<Installation> a_, b_;
};

TEST_F(RemoteFitting, ASessionFromLoginToEnd) {
    // Login and user lists; the names come from remote.dat.
    std::string codeA = login(*a_);
    std::string codeB = login(*b_);
    ASSERT_FALSE(codeA.empty());
    ASSERT_FALSE(codeB.empty());
    auto added = a_->next("updateUser");
    ASSERT_TRUE(added);
    EXPECT_EQ((*added)["params"]["user"]["VCode"], codeB);
    EXPECT_EQ((*added)["params"]["user"]["Nickname"], "Bob");
    a_->send("getUsers", Json::object(), "u");
    auto users = a_->next("getUsers");
    ASSERT_TRUE(users);
    ASSERT_EQ((*users)["result"]["users"].size(), 1u);
    EXPECT_EQ((*users)["result"]["users"][0]["Nickname"], "Bob");

    // An unknown VCode.
    a_->send("reqRemote", {{"code", "999999"}}, "r0");
    auto unknown = a_->next("reqRemote");
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["result"], (Json{{"errCode", 1}, {"success", false}}));

    // Connect; before B accepts nothing of A's side runs on B.
    a_->send("reqRemote", {{"code", codeB}}, "r1");
    auto asked = b_->next("reqFromOther");
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["session"], "r1");
    relay_.sendTo(
        "127.0.0.1", portOf(codeB),
        {{"action", "doRemote"},
         {"type", 1},
         {"msg", {{"action", "read"}, {"session", "early"}, {"params", {{"channel", 0}}}}}});
    EXPECT_FALSE(b_->next("read", 1500ms)) << "a request ran before B accepted";

    b_->send("resRemote", {{"connect", 1}}, "r1");
    auto accepted = a_->next("reqRemote");
    ASSERT_TRUE(accepted);
    EXPECT_EQ((*accepted)["result"], (Json{{"success", true}}));

    // A fitting request of A's front end runs on B and its reply comes back, also in pieces.
    a_->send("read", {{"channel", 0}, {"note", std::string(3000, 'n')}}, "f1");
    auto read = a_->next("read");
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["session"], "f1");
    EXPECT_FALSE(b_->next("read", 500ms)) << "B's front end does not see the reply";

    // Forged traffic: from another address, and a wantPTP that would take the session over.
    {
        asio::io_context io;
        asio::ip::udp::socket stranger(
            io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.2"), 0));
        std::string answer = R"({"action":"getVCode","code":"666","users":[]})";
        stranger.send_to(
            asio::buffer(answer),
            asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), portOf(codeA)));
    }
    relay_.sendTo("127.0.0.1", portOf(codeB),
                  {{"action", "wantPTP"}, {"ip", "127.0.0.1"}, {"port", 9}, {"code", "1"}});
    EXPECT_FALSE(a_->next("getVCode", 500ms));

    // A peer's requests outside fitting work are refused; "kill" answers nothing and B lives on.
    for (const char* action : {"getSysInfo", "exportData", "setRemoteInfo"}) {
        a_->send(action, {{"path", "x.xml"}, {"username", "Mallory"}}, "no");
        auto refused = a_->next(action);
        ASSERT_TRUE(refused) << action;
        EXPECT_EQ((*refused)["result"], (Json{{"success", false}})) << action;
    }
    a_->send("kill", Json::object(), "no");
    a_->send("read", {{"channel", 1}}, "f2");
    auto still = a_->next("read");
    ASSERT_TRUE(still) << "B ended";
    EXPECT_EQ((*still)["session"], "f2");

    // Talk, both ways round.
    a_->send("talk", {{"msg", "你好 B"}, {"target", codeB}}, "t1");
    auto heard = b_->next("talkFromOther");
    ASSERT_TRUE(heard);
    EXPECT_EQ((*heard)["msg"], "你好 B");
    auto receipt = a_->next("talk");
    ASSERT_TRUE(receipt);
    EXPECT_EQ((*receipt)["result"], (Json{{"success", true}}));

    // The audiogram B's front end holds goes to A.
    a_->send("getAudiogram", Json::object(), "g1");
    auto wanted = b_->next("getAudiogramFromOther");
    ASSERT_TRUE(wanted);
    EXPECT_EQ((*wanted)["session"], "g1");
    b_->send("sendAudiogram", {{"audiogram", {{"left", {10, 20, 30}}}}}, "g1");
    auto audiogram = a_->next("getAudiogram");
    ASSERT_TRUE(audiogram);
    EXPECT_EQ((*audiogram)["result"]["audiogram"]["left"], (Json{10, 20, 30}));
    auto sent = b_->next("sendAudiogram");
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["result"], (Json{{"success", true}}));

    // A ends the session; B hears of it.
    a_->send("endRemote", Json::object(), "e1");
    auto ended = a_->next("endRemote");
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["result"], (Json{{"success", true}}));
    EXPECT_TRUE(b_->next("endFromOther"));
    // Back to local work.
    a_->send("read", {{"channel", 0}}, "f3");
    EXPECT_TRUE(a_->next("read"));
    EXPECT_FALSE(b_->next("read", 500ms));
}

// A relay user whom B never accepted used to drive B's instruments with a "connected" of its
// own: a partner is only a user this side asked, or one whose request its front end accepted.
TEST_F(RemoteFitting, AUserNobodyAcceptedRunsNothing) {
    std::string codeB = login(*b_);
    const std::uint16_t portB = portOf(codeB);
    for (bool withConnect : {false, true}) {
        SCOPED_TRACE(withConnect ? "after its own connect" : "connected alone");
        RawUser x;
        std::string codeX = namedByTheRelay(x, codeB);
        if (withConnect) {
            x.send(portB, {{"action", "connect"}});
            ASSERT_TRUE(b_->next("reqFromOther")) << "B's front end hears of the request";
        } else {
            x.send(portB, {{"action", "connected"}});
        }
        x.send(portB, {{"action", "connected"}, {"connect", 1}});
        for (const char* action : {"set", "write", "save"}) {
            x.send(portB, {{"action", "doRemote"},
                           {"type", 1},
                           {"msg",
                            {{"action", action},
                             {"session", "evil"},
                             {"params", {{"channel", 2}, {"program", 1}}}}}});
        }
        pingedThrough(x, codeX, portB);
        for (const auto& action : x.seen) EXPECT_NE(action, "doRemote") << "a request of X ran";
        // B stays out of remote mode: its own front end's request runs here.
        b_->send("getSysInfo", Json::object(), "local");
        auto local = b_->next("getSysInfo");
        ASSERT_TRUE(local) << "B's request went to X";
        EXPECT_EQ((*local)["session"], "local");
        EXPECT_FALSE(b_->next("reqRemote", 0ms)) << "B's front end was told of a session";
        EXPECT_NE(b_->log().find("connected from 127.0.0.1:" + std::to_string(x.port()) +
                                 " dropped: we asked this peer for nothing"),
                  std::string::npos);
        EXPECT_NE(b_->log().find("dropped: no session was agreed with this user"),
                  std::string::npos);
    }
}

// 600,000 levels (1.2 MB in 853 pieces) overflowed the stack where the message was copied.
TEST_F(RemoteFitting, DeepMessagesFromTheRelayAreDroppedWhole) {
    std::string codeB = login(*b_);
    const std::uint16_t portB = portOf(codeB);
    const int depth = 600000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    RawUser relay;  // from the relay's address
    for (const std::string& text :
         {R"({"action":"getVCode","code":"666","users":)" + deep + "}",
          R"({"action":"sendUsers","users":[{"VCode":"1","IP":)" + deep + "}]}",
          R"({"action":"newUser","isUpdate":0,"info":)" + deep + "}"}) {
        relay.sendInPieces(portB, text);
    }
    relay.send(portB, {{"action", "sendUsers"}, {"users", Json::array()}, {"session", "after"}});
    auto after = b_->next("getUsers");
    ASSERT_TRUE(after) << "B ended";
    EXPECT_EQ((*after)["session"], "after");
    EXPECT_FALSE(b_->next("getVCode", 0ms)) << "the deep login answer was handled";
    std::string log = b_->log();
    std::size_t dropped = 0;
    for (auto at = log.find("not a JSON object within the nesting bound"); at != std::string::npos;
         at = log.find("not a JSON object within the nesting bound", at + 1))
        ++dropped;
    EXPECT_EQ(dropped, 3u) << "every deep message arrived whole and was refused";
}

// A socket per listed user: 1,500 users took the program to its descriptor limit.
TEST_F(RemoteFitting, ListedUsersCostNoDescriptor) {
    std::string codeB = login(*b_);
    const std::uint16_t portB = portOf(codeB);
    const std::size_t before = descriptorsOf(b_->front.pid());
    Json users = Json::array();
    for (int i = 0; i < 1500; ++i) {
        users.push_back({{"VCode", std::to_string(500000 + i)},
                         {"IP", "127.0.0.1"},
                         {"port", 20000 + i},
                         {"Nickname", "u" + std::to_string(i)}});
    }
    RawUser relay;
    relay.sendInPieces(portB,
                       Json{{"action", "getVCode"}, {"code", codeB}, {"users", users}}.dump());
    auto listed = b_->next("getVCode");
    ASSERT_TRUE(listed);
    ASSERT_EQ((*listed)["result"]["users"].size(), 1500u);
    // The relay announcing users again, over and over, adds no entry and no descriptor either.
    for (int i = 0; i < 800; ++i) {
        relay.send(portB, {{"action", "newUser"},
                           {"isUpdate", 0},
                           {"info",
                            {{"VCode", std::to_string(500000 + i % 10)},
                             {"IP", "127.0.0.1"},
                             {"port", 30000 + i},
                             {"call", "again"}}}});
    }
    relay.send(portB, {{"action", "sendUsers"}, {"users", Json::array()}, {"session", "sync"}});
    ASSERT_TRUE(b_->next("getUsers"));
    const std::size_t after = descriptorsOf(b_->front.pid());
    std::cout << "descriptors of B: " << before << " before the list, " << after
              << " after 1,500 listed users and 800 announcements\n";
    EXPECT_LE(after, before);
    // A user of the list is still reached, through the bound socket.
    RawUser listedUser;
    relay.send(portB, {{"action", "newUser"},
                       {"isUpdate", 0},
                       {"info",
                        {{"VCode", "777777"},
                         {"IP", "127.0.0.1"},
                         {"port", listedUser.port()},
                         {"call", "reached"}}}});
    relay.send(portB, {{"action", "wantPTPTk"}, {"code", "777777"}});
    ASSERT_TRUE(listedUser.next("doorOpenTk"));
}

// resRemote with "connect" 1e300 converted a double out of the integer range (undefined).
TEST_F(RemoteFitting, AnswersANumberOutOfRangeWithAnError) {
    for (const Json& connect : {Json(1e300), Json(-1e19), Json(1.5), Json(4294967297LL),
                                Json("99999999999"), Json(true)}) {
        b_->send("resRemote", {{"connect", connect}}, "n");
        auto answer = b_->next("resRemote");
        ASSERT_TRUE(answer) << connect;
        EXPECT_EQ((*answer)["result"]["success"], false) << connect;
        EXPECT_NE(
            (*answer)["result"].value("error", "").find("\"connect\" is not a 32-bit integer"),
            std::string::npos)
            << connect;
    }
    b_->send("getSysInfo", Json::object(), "alive");
    EXPECT_TRUE(b_->next("getSysInfo"));
}

// Pieces went out in one burst into the system's default queue: from about 100 pieces on
// (150 kB) requests between two copies were never answered.
TEST_F(RemoteFitting, TheLongestRequestTheFramingCarriesIsAnswered) {
    std::string codeA = login(*a_);
    std::string codeB = login(*b_);
    connect(codeB);
    // doRemote's envelope and the request together fill 999 pieces of 1408 characters.
    const std::size_t longest = 999 * 1408 - 200;
    Json request{
        {"action", "read"}, {"session", "long"}, {"params", {{"channel", 0}, {"note", ""}}}};
    const std::size_t bare = request.dump().size();
    request["params"]["note"] = std::string(longest - bare, 'n');
    std::cout << "request of " << request.dump().size() << " bytes\n";
    a_->front.send(request.dump());
    auto read = a_->next("read", 60s);
    ASSERT_TRUE(read) << "the long request was lost";
    EXPECT_EQ((*read)["session"], "long");
    EXPECT_EQ(b_->log().find("dropped incomplete"), std::string::npos);
}

// A frozen side used to run a request that waited in its socket though the disconnect behind
// it had ended the session, and its front end never heard that the session ended.
TEST_F(RemoteFitting, ARequestADisconnectFollowsIsNotRun) {
    login(*a_);
    std::string codeB = login(*b_);
    connect(codeB);
    ASSERT_EQ(::kill(b_->front.pid(), SIGSTOP), 0);
    a_->send("read", {{"channel", 2}}, "stale");
    a_->send("endRemote", Json::object(), "e");
    auto ended = a_->next("endRemote");
    ASSERT_EQ(::kill(b_->front.pid(), SIGCONT), 0);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(b_->next("endFromOther")) << "B's front end was not told";
    std::string log = b_->log();
    EXPECT_NE(log.find("1 requests of the partner dropped: the session ended before they ran"),
              std::string::npos)
        << log;
    // The reply B would have sent is logged indented; the drop line holds the request compact.
    EXPECT_EQ(log.find("\"session\": \"stale\""), std::string::npos) << "the request ran on B";
}

// Memory is read from the program's resident size: in a sanitizer build the blocks it freed stay
// resident in the sanitizer's quarantine (up to 256 MB), which is kept to 1 MB here.
class RemoteFittingMemory : public RemoteFitting {
protected:
    void SetUp() override {
        const char* options = std::getenv("ASAN_OPTIONS");
        saved_ = options ? std::optional<std::string>(options) : std::nullopt;
        setenv("ASAN_OPTIONS", (saved_ ? *saved_ + ":" : "").append("quarantine_size_mb=1").c_str(),
               1);
        RemoteFitting::SetUp();
    }
    void TearDown() override {
        RemoteFitting::TearDown();
        if (saved_)
            setenv("ASAN_OPTIONS", saved_->c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }
    std::optional<std::string> saved_;
};

// A partner's 10,000 requests in one burst were all taken and run one after the other: the
// program grew by about 100 MB and its own front end's "endRemote" got no reply in 30 s.
TEST_F(RemoteFittingMemory, APartnersFloodLeavesTheLocalFrontEndAnsweredAndTheMemoryBounded) {
    b_->send("detectRead",
             {{"interface", 2}, {"left", 8}, {"right", 8}, {"left_id", 1220}, {"right_id", 1220}},
             "d");
    ASSERT_TRUE(b_->next("detectRead", 30s));
    std::string codeB = login(*b_);
    const std::uint16_t portB = portOf(codeB);
    RawUser x;
    namedByTheRelay(x, codeB);
    x.send(portB, {{"action", "connect"}, {"session", "s"}});
    ASSERT_TRUE(b_->next("reqFromOther"));
    b_->send("resRemote", {{"connect", 1}}, "s");
    ASSERT_TRUE(x.next("connected"));
    const double before = residentMiB(b_->front.pid());

    // Each request nearly fills its datagram: 13 MB in all, were they held.
    const int flood = 10000;
    const std::string note(1200, 'n');
    for (int i = 0; i < flood; ++i) {
        x.send(portB, {{"action", "doRemote"},
                       {"type", 1},
                       {"msg",
                        {{"action", "getCurrentPg"},
                         {"session", "f" + std::to_string(i)},
                         {"params", {{"channel", 0}, {"note", note}}}}}});
    }
    b_->send("endRemote", Json::object(), "e");
    auto ended = b_->next("endRemote", 60s);
    ASSERT_TRUE(ended) << "the local front end was not answered";
    EXPECT_EQ((*ended)["result"], (Json{{"success", true}}));
    // What B ran of the flood before its own request (logged as received before it runs, and
    // run at once): a reply line of B's log each.
    std::string log = b_->log();
    const auto endLine = log.find("接收：{\"action\":\"endRemote\"");
    ASSERT_NE(endLine, std::string::npos);
    std::size_t ran = 0;
    for (auto at = log.find("\"action\": \"getCurrentPg\""); at < endLine;
         at = log.find("\"action\": \"getCurrentPg\"", at + 1))
        ++ran;
    std::cout << "requests of the flood run before endRemote: " << ran << '\n';
    EXPECT_LT(ran, static_cast<std::size_t>(flood) / 10) << "B worked through the flood first";

    // The partner's front end hears of a refused request at once.
    std::optional<Json> busy;
    while (!busy) {
        auto reply = x.next("doRemote");
        ASSERT_TRUE(reply) << "no request of the flood was answered busy";
        const Json& result = (*reply)["msg"]["result"];
        if (result.is_object() && result.value("error", "") == "busy") busy = reply;
    }
    EXPECT_EQ((*busy)["type"], 2);
    EXPECT_EQ((*busy)["msg"]["action"], "getCurrentPg");

    b_->send("getSysInfo", Json::object(), "after");
    ASSERT_TRUE(b_->next("getSysInfo", 60s)) << "B is back to local work";
    const double after = residentMiB(b_->front.pid());
    std::cout << "resident memory of B: " << before << " MiB before the flood, " << after
              << " MiB after it\n";
    EXPECT_LT(after - before, 16.0) << "the flood was held in memory";
    log = b_->log();
    std::size_t lines = 0;
    for (auto at = log.find("answered busy"); at != std::string::npos;
         at = log.find("answered busy", at + 1))
        ++lines;
    EXPECT_GT(lines, 0u) << "the refused requests went without a word";
    EXPECT_LT(lines, 100u) << "a line for each request refused";
}

TEST_F(RemoteFitting, TheDisplayNameIsReadStoredRenamedAndWrittenBack) {
    login(*a_);
    EXPECT_EQ(relay_.users().at(0).call, "Ann");
    a_->send("setRemoteInfo", {{"username", "听力室"}}, "n1");
    auto stored = a_->next("setRemoteInfo");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["result"], (Json{{"success", true}}));
    EXPECT_EQ(a_->call(), "听力室");
    auto confirmed = a_->next("updateSelf");
    ASSERT_TRUE(confirmed);
    // The relay's answer renames.
    relay_.sendTo("127.0.0.1", relay_.users().at(0).port,
                  {{"action", "updateSelf"}, {"call", "Renamed"}});
    EXPECT_TRUE(a_->next("updateSelf"));
    ASSERT_TRUE(a_->end());
    EXPECT_EQ(a_->call(), "Renamed");
}

}  // namespace

namespace {

// The installations' common install root holds "video/config.xml": it keeps the name instead.
class RemoteFittingWithConfigXml : public RemoteFitting {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "video");
        vt::test::writeFile(dir_ / "video" / "config.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<config><username>诊室一</username><appServer/></config>");
        RemoteFitting::SetUp();
    }
};

TEST_F(RemoteFittingWithConfigXml, TheNameComesFromConfigXmlAndGoesBackThere) {
    login(*a_);
    ASSERT_EQ(relay_.users().size(), 1u);
    EXPECT_EQ(relay_.users()[0].call, "诊室一") << "not remote.dat's Ann";
    a_->send("setRemoteInfo", {{"username", "诊室二"}, {"appServer", "127.0.0.1:8080"}}, "n1");
    ASSERT_TRUE(a_->next("setRemoteInfo"));
    std::string xml = vt::test::readFile(dir_ / "video" / "config.xml");
    EXPECT_NE(xml.find("<username>诊室二</username>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<appServer>127.0.0.1:8080</appServer>"), std::string::npos) << xml;
    EXPECT_EQ(a_->call(), "Ann") << "remote.dat is left alone";
}

}  // namespace

namespace {

// A partner whose program dies and starts again (a new VCode) is no partner any more, but its
// old session held both sides: requests of either, and of a third user, went unanswered until
// the liveness check dropped the dead partner two minutes later.
class RemoteFittingRestart : public RemoteFitting {
protected:
    // A and B hold an instrument on the left; programs started later hold none, so a detection
    // tells on which side it ran.
    void SetUp() override {
        vt::test::writeFile(dir_ / "bench.txt", "left = kestal6\nright = none\n");
        setenv("VELTARO_SIM", (dir_ / "bench.txt").c_str(), 1);
        RemoteFitting::SetUp();
        unsetenv("VELTARO_SIM");
    }
    // A and B in a session that A asked for, then B's program dies and a new one logs in, on the
    // port B had or on another. Answers the new B's VCode.
    std::string sessionWithARestartedPartner(bool samePort) {
        if (relay_.users().empty()) login(*a_);
        std::string codeB = login(*b_);
        connect(codeB);
        const std::uint16_t portB = portOf(codeB);
        EXPECT_NE(portB, 0);
        EXPECT_EQ(::kill(b_->front.pid(), SIGKILL), 0);
        EXPECT_TRUE(b_->front.waitExit(30s).has_value());
        b_ = std::make_unique<Installation>(dir_ / "b-again", relay_.port(), "Bob",
                                            samePort ? portB : 0);
        EXPECT_TRUE(b_->front.accept(30s));
        std::string again = login(*b_);
        EXPECT_NE(again, codeB);
        if (samePort) {
            EXPECT_EQ(portOf(again), portB) << "not the port it had";
        }
        return again;
    }
    // `side` in a session detects the partner's instruments and hears the reply.
    static void detectsThroughThePartner(Installation& side, Installation& partner,
                                         const std::string& session, bool partnerHasOne) {
        side.send("detectRead", {{"interface", 0}, {"left", 8}, {"right", 8}}, session);
        auto detected = side.next("detectRead");
        ASSERT_TRUE(detected) << "no reply to " << session;
        EXPECT_EQ((*detected)["session"], session);
        EXPECT_EQ((*detected)["result"][0]["success"], partnerHasOne)
            << "it ran on the wrong side: " << detected->dump();
        EXPECT_FALSE(partner.next("detectRead", 0ms))
            << "the reply went to the partner's front end";
    }
    static void accepted(const std::optional<Json>& notice, const std::string& session) {
        ASSERT_TRUE(notice) << "the request got no notice";
        EXPECT_EQ((*notice)["session"], session);
        EXPECT_EQ((*notice)["result"], (Json{{"success", true}}));
    }
};

// The restarted program on the port it had (a fixed port of remote.dat) or on another.
class RemoteFittingRestartOnPort : public RemoteFittingRestart,
                                   public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Ports, RemoteFittingRestartOnPort, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SamePort" : "OtherPort"; });

TEST_P(RemoteFittingRestartOnPort, TheSurvivorAsksTheRestartedPartnerAgain) {
    std::string codeB = sessionWithARestartedPartner(GetParam());
    a_->send("reqRemote", {{"code", codeB}}, "again");
    // The old session ends at once: A's next requests run here until B accepts.
    ASSERT_TRUE(a_->next("endFromOther")) << "A's front end was not told";
    a_->send("getSysInfo", Json::object(), "local");
    ASSERT_TRUE(a_->next("getSysInfo")) << "A's request went to the dead partner";
    auto asked = b_->next("reqFromOther");
    ASSERT_TRUE(asked) << "the restarted B never heard of A's request";
    EXPECT_EQ((*asked)["session"], "again");
    b_->send("resRemote", {{"connect", 1}}, "again");
    accepted(a_->next("reqRemote"), "again");
    detectsThroughThePartner(*a_, *b_, "after-restart", false);
}

TEST_P(RemoteFittingRestartOnPort, TheRestartedPartnerAsksAgain) {
    std::string codeA = login(*a_);
    sessionWithARestartedPartner(GetParam());
    b_->send("reqRemote", {{"code", codeA}}, "back");
    auto asked = a_->next("reqFromOther");
    ASSERT_TRUE(asked) << "A's front end never heard of the request";
    EXPECT_EQ((*asked)["session"], "back");
    a_->send("resRemote", {{"connect", 1}}, "back");
    accepted(b_->next("reqRemote"), "back");
    ASSERT_TRUE(a_->next("endFromOther")) << "A's front end was not told the old one ended";
    detectsThroughThePartner(*b_, *a_, "after-restart", true);
}

// Another user's request reaches the front end whatever the state, and takes the partner's place
// only when accepted: C asks A while A's partner B is alive (A refuses: the session goes on),
// asks again (A accepts: B hears its session ended), then C dies and B asks A.
TEST_F(RemoteFittingRestart, AThirdUserIsAskedAboutAndTakesThePartnersPlaceOnlyWhenAccepted) {
    Installation c(dir_ / "c", relay_.port(), "Cid");
    ASSERT_TRUE(c.front.accept(30s));
    std::string codeA = login(*a_);
    std::string codeB = login(*b_);
    login(c);
    connect(codeB);

    c.send("reqRemote", {{"code", codeA}}, "c1");
    ASSERT_TRUE(a_->next("reqFromOther"));
    a_->send("resRemote", {{"connect", 0}}, "c1");
    auto refused = c.next("reqRemote");
    ASSERT_TRUE(refused) << "C's request got no notice";
    EXPECT_EQ((*refused)["result"], (Json{{"success", false}, {"errCode", 2}}));
    detectsThroughThePartner(*a_, *b_, "still-b", true);

    // A user who asks while C's second request waits hears no at once; the first one stays.
    Installation d(dir_ / "d", relay_.port(), "Dee");
    ASSERT_TRUE(d.front.accept(30s));
    login(d);
    c.send("reqRemote", {{"code", codeA}}, "c2");
    ASSERT_TRUE(a_->next("reqFromOther"));
    d.send("reqRemote", {{"code", codeA}}, "d1");
    auto turnedAway = d.next("reqRemote");
    ASSERT_TRUE(turnedAway) << "D's request got no notice";
    EXPECT_EQ((*turnedAway)["result"], (Json{{"success", false}, {"errCode", 2}}));
    EXPECT_FALSE(a_->next("reqFromOther", 0ms)) << "D's request replaced C's";
    a_->send("resRemote", {{"connect", 1}}, "c2");
    accepted(c.next("reqRemote"), "c2");
    EXPECT_TRUE(b_->next("endFromOther")) << "B was not told its session ended";
    EXPECT_TRUE(a_->next("endFromOther")) << "A's front end was not told";
    detectsThroughThePartner(c, *a_, "through-a", true);
    detectsThroughThePartner(*a_, c, "a-through-c", false);

    // C's program dies; B (its own session ended) asks A, and A takes it.
    ASSERT_EQ(::kill(c.front.pid(), SIGKILL), 0);
    ASSERT_TRUE(c.front.waitExit(30s).has_value());
    b_->send("reqRemote", {{"code", codeA}}, "b2");
    ASSERT_TRUE(a_->next("reqFromOther"));
    a_->send("resRemote", {{"connect", 1}}, "b2");
    accepted(b_->next("reqRemote"), "b2");
    EXPECT_TRUE(a_->next("endFromOther"));
    detectsThroughThePartner(*b_, *a_, "b-again", true);
    EXPECT_TRUE(d.end());
}

}  // namespace
