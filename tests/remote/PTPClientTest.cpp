// The remote-fitting client against the relay stand-in, over loopback; its timers on a
// hand-driven clock.
#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>

#include "RemoteTestSupport.h"
#include "logiclayer/NMUDP.h"
#include "logiclayer/TMemo.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unLog.h"
#include "logiclayer/unPTPClient.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unUser.h"
#include "relay/RelayServer.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;
using vt::logic::Json;

namespace {

// One installation: its client, what it told its front end and what the peer asked of it.
struct Side {
    // Both installations run in one process, so each takes local port 0 and lets the system
    // choose. What the client reports lands in notices, and what the peer asks for lands in
    // requests.
    Side(vt::EventLoop& loop, vt::test::ManualTimers& timers, std::uint16_t relayPort,
         const std::filesystem::path& dir)
        : log(nullptr, dir), client(loop, timers, &log, "127.0.0.1", relayPort, 0) {
        log.ToContainer = false;
        client.SetNoticeSink([this](std::string text) { notices.push_back(Json::parse(text)); });
        client.SetOnRemoteRequest([this](std::string text, bool fromPeer) {
            // Requests that come in over the tunnel must be flagged as the peer's.
            EXPECT_TRUE(fromPeer);
            requests.push_back(std::move(text));
        });
        client.SetLogTarget((dir / "log.txt").string(), &memo);
        client.MessageMemo = &messages;
    }
    // Picks the notices with the given action in order of arrival; a notice without an action is
    // passed over.
    std::vector<Json> Notices(const std::string& action) const {
        std::vector<Json> found;
        for (const auto& n : notices)
            if (n.value("action", "") == action) found.push_back(n);
        return found;
    }
    std::uint16_t Port() { return client.ServerSocket().BoundPort(); }

    // The log and the memos stand before the client because it is given pointers to them and still
    // sends its farewells while it is destroyed.
    TIOer log;
    TMemo memo;
    TMemo messages;
    TPTPClient client;
    std::vector<Json> notices;
    std::vector<std::string> requests;
};

// Runs a relay and two clients on one loop. Datagrams travel in real time, but the clients' timers
// move just when a test advances them. RemoteMode is one flag for the process, shared by both
// sides, so it is cleared before and after each test.
class RemoteClient : public ::testing::Test {
protected:
    void SetUp() override {
        RemoteMode = false;
        std::filesystem::create_directories(dir_ / "a");
        std::filesystem::create_directories(dir_ / "b");
        a_ = std::make_unique<Side>(loop_, timers_, relay_.port(), dir_ / "a");
        b_ = std::make_unique<Side>(loop_, timers_, relay_.port(), dir_ / "b");
    }
    void TearDown() override {
        // The clients end while the relay and the loop still exist, and the flag is cleared once
        // both are gone.
        b_.reset();
        a_.reset();
        RemoteMode = false;
    }
    bool Until(const std::function<bool()>& done) { return vt::test::pumpUntil(loop_, done); }
    // Gives an unwanted message the time to arrive before a test checks that none did.
    void Settle() { vt::test::pumpFor(loop_, 50ms); }
    void Login(Side& side, const std::string& name) {
        // Counts first, so a second login waits for its own answer and not for an old one. A
        // failed ASSERT leaves this helper but not the test that called it.
        auto before = side.Notices("getVCode").size();
        side.client.GetVCode(name, "login");
        ASSERT_TRUE(Until([&] { return side.Notices("getVCode").size() > before; }));
    }
    // A asks for B; B's user accepts with `answer`.
    void Connect(int answer) {
        // Both must be logged in first: the request names B by the VCode the relay gave it.
        Login(*a_, "Ann");
        Login(*b_, "Bob");
        a_->client.WantPTP(b_->client.VCode, "r1");
        // B's user can answer once B has announced the request, and the answer needs the
        // connection that A reports here.
        ASSERT_TRUE(Until(
            [&] { return !b_->Notices("reqFromOther").empty() && a_->client.PeerConnected(); }));
        b_->client.Connected(answer, "r1");
        // The notice comes for a refusal as well, so this wait holds for both answers.
        ASSERT_TRUE(Until([&] { return !a_->Notices("reqRemote").empty(); }));
    }

    vt::test::TempDir dir_;
    vt::EventLoop loop_;
    vt::test::ManualTimers timers_;
    vt::relay::RelayServer relay_;
    std::unique_ptr<Side> a_, b_;
};

TEST_F(RemoteClient, LoginListsTheOthersButNotItselfAndKeepsBeating) {
    Login(*a_, "Ann");
    auto first = a_->Notices("getVCode").back();
    EXPECT_EQ(first["session"], "login");
    EXPECT_EQ(first["result"]["code"], a_->client.VCode);
    EXPECT_EQ(first["result"]["Nickname"], "Ann");
    EXPECT_EQ(first["result"]["users"], Json::array()) << "the relay listed A itself";
    EXPECT_TRUE(a_->client.Users().empty());

    Login(*b_, "Bob");
    auto users = b_->Notices("getVCode").back()["result"]["users"];
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["VCode"], a_->client.VCode);
    EXPECT_EQ(users[0]["Since"], "relay") << "the relay's own member is passed on";
    // A learned nothing of B at its own login, so the relay has to report the newcomer; type 1
    // stands for a user who joined.
    ASSERT_TRUE(Until([&] { return !a_->Notices("updateUser").empty(); }));
    auto added = a_->Notices("updateUser")[0]["params"];
    EXPECT_EQ(added["type"], 1);
    EXPECT_EQ(added["user"],
              (Json{{"VCode", b_->client.VCode}, {"IP", "127.0.0.1"}, {"Nickname", "Bob"}}));
    ASSERT_EQ(a_->client.Users().size(), 1u);

    timers_.advance(40s);
    // One heartbeat from each side. A logged in first, so its heartbeat is the first one received.
    ASSERT_TRUE(Until([&] { return relay_.received("heartbeat").size() == 2; }));
    EXPECT_EQ(relay_.received("heartbeat")[0]["code"], a_->client.VCode);
    // The clock has now moved 50 seconds, well past the 2-second steps in which an unanswered
    // login is repeated.
    timers_.advance(10s);
    Settle();
    EXPECT_EQ(relay_.received("getVCode").size(), 2u) << "an answered login is not sent again";
    EXPECT_NE(
        vt::test::readFile(dir_ / "a" / "remote.log").find("Connected，VCode：" + a_->client.VCode),
        std::string::npos);
}

TEST_F(RemoteClient, AnUnansweredLoginGoesOutFiveTimesThenStops) {
    // A silent relay still records what it receives, which lets the test count the attempts.
    relay_.setSilent(true);
    a_->client.GetVCode("Ann", "s");
    // Eight steps of 2 seconds leave room for more than five sends, so a client that did not stop
    // would be caught.
    for (int i = 0; i < 8; ++i) {
        timers_.advance(2s);
        Settle();
    }
    auto sent = relay_.received("getVCode");
    ASSERT_EQ(sent.size(), 5u);
    // The first attempt carries the name and the session; the four repeats carry just check 1.
    EXPECT_EQ(sent[0],
              (Json{{"action", "getVCode"}, {"check", 0}, {"call", "Ann"}, {"session", "s"}}));
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], (Json{{"action", "getVCode"}, {"check", 1}}));
    EXPECT_FALSE(a_->client.RetryTimer().Enabled());
}

TEST_F(RemoteClient, UserListsAndLeavingUsersReachTheFrontEnd) {
    Login(*a_, "Ann");
    Login(*b_, "Bob");
    // An explicit list request is answered under its own session name, and the addresses the relay
    // sends along are kept from the front end.
    a_->client.GetUsers("u1");
    ASSERT_TRUE(Until([&] { return !a_->Notices("getUsers").empty(); }));
    auto listed = a_->Notices("getUsers")[0];
    EXPECT_EQ(listed["session"], "u1");
    EXPECT_EQ(
        listed["result"]["users"],
        (Json::array({{{"VCode", b_->client.VCode}, {"Nickname", "Bob"}, {"Since", "relay"}}})))
        << "without IP and port";
    b_->client.Logout();
    // The first updateUser was B's login and the second is its logout, type 3, which names the
    // user by VCode alone.
    ASSERT_TRUE(Until([&] { return a_->Notices("updateUser").size() == 2; }));
    EXPECT_EQ(a_->Notices("updateUser")[1]["params"],
              (Json{{"type", 3}, {"spUser", b_->client.VCode}}));
    EXPECT_TRUE(a_->client.Users().empty());
}

TEST_F(RemoteClient, AClientThatEndsLogsOutAndLeavesItsPeer) {
    Connect(1);
    // Destroying the client is the action under test: it logs out at the relay and disconnects
    // from A.
    b_.reset();
    ASSERT_TRUE(Until(
        [&] { return a_->Notices("updateUser").size() == 2 && !a_->client.PeerConnected(); }));
    EXPECT_EQ(a_->Notices("updateUser").back()["params"]["type"], 3);
    EXPECT_FALSE(RemoteMode);
    // A loses the connection and remote mode, yet its front end hears of it through the user list
    // alone.
    EXPECT_TRUE(a_->Notices("endFromOther").empty()) << "its disconnect carries no notice";
}

TEST_F(RemoteClient, TwoQueuedTalksGoOneOnEachTalkConnection) {
    Login(*a_, "Ann");
    Login(*b_, "Bob");
    // A can talk to users it knows of, so the relay's news about B must have arrived first.
    ASSERT_TRUE(Until([&] { return a_->client.Users().size() == 1; }));
    a_->client.Talk(b_->client.VCode, "hello 听", "t1");
    // Sent without running the loop in between, so the first talk is still under way when this one
    // is queued.
    a_->client.Talk(b_->client.VCode, "again", "t2");
    ASSERT_TRUE(Until([&] { return a_->Notices("talk").size() == 2; }));
    auto heard = b_->Notices("talkFromOther");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0],
              (Json{{"action", "talkFromOther"}, {"msg", "hello 听"}, {"from", a_->client.VCode}}));
    EXPECT_EQ(heard[1]["msg"], "again");
    EXPECT_EQ(a_->Notices("talk")[0]["session"], "t1");
    EXPECT_EQ(a_->Notices("talk")[1]["session"], "t2");
    // Two requests at the relay show that the second talk did not reuse the connection of the
    // first.
    EXPECT_EQ(relay_.received("wantPTPTk").size(), 2u);
    // Talk to nobody.
    a_->client.Talk("999999", "anyone?", "t3");
    EXPECT_EQ(a_->Notices("talk").back(), (Json{{"action", "talk"},
                                                {"session", "t3"},
                                                {"result", {{"errCode", 1}, {"success", false}}}}));
}

TEST_F(RemoteClient, AnAcceptedSessionTunnelsRequestsAndRepliesAndEndsWithANotice) {
    Connect(1);
    EXPECT_EQ(a_->Notices("reqRemote")[0],
              (Json{{"action", "reqRemote"}, {"session", "r1"}, {"result", {{"success", true}}}}));
    EXPECT_TRUE(RemoteMode);
    // 3000 bytes plus the JSON around them exceed two pieces of 1408, so the request has to be
    // reassembled on B's side.
    std::string big(3000, 'x');
    a_->client.DoRemote(
        R"({"action":"read","session":"q","params":[{"channel":2,"pad":")" + big + "\"}]}", 1);
    ASSERT_TRUE(Until([&] { return b_->requests.size() == 1; }));
    EXPECT_EQ(Json::parse(b_->requests[0])["params"][0]["pad"], big) << "sent in three pieces";
    // The second argument separates the directions: a message sent with 1 arrives as a request,
    // one sent with 2 comes out as a notice.
    b_->client.DoRemote(R"({"session":"q","action":"read","result":[]})", 2);
    ASSERT_TRUE(Until([&] { return a_->notices.back().value("action", "") == "read"; }));
    // With true the disconnect carries a notice, so B's front end is told; compare the quiet end
    // of a refused request.
    a_->client.Disconnect(true);
    ASSERT_TRUE(Until([&] { return !b_->Notices("endFromOther").empty(); }));
    EXPECT_FALSE(RemoteMode);
    EXPECT_FALSE(b_->client.PeerConnected());
    EXPECT_FALSE(a_->client.PeerConnected());
}

// A large reply from the peer went into log.txt whole, past the log file's bound.
TEST_F(RemoteClient, ALargeReplyFromThePeerIsPassedWholeAndLoggedWithinTheBounds) {
    // The limit holds for the whole process, so it is put back at the end of the test.
    SetLogFileLimit(100 * 1024);
    Connect(1);
    // Four replies of 80 KB make 320 KB, more than three times what the log file may hold. One
    // reply alone travels in 59 pieces.
    const std::string big(80 * 1024, 'x');
    for (std::size_t i = 1; i <= 4; ++i) {
        a_->client.DoRemote(R"({"action":"read","session":"q","params":[{"channel":2}]})", 1);
        // B replies after the request has arrived, so there is one exchange in flight at a time.
        ASSERT_TRUE(Until([&] { return b_->requests.size() == i; }));
        b_->client.DoRemote(R"({"session":"q","action":"read","result":[{"pad":")" + big + "\"}]}",
                            2);
        ASSERT_TRUE(Until([&] { return a_->Notices("read").size() == i; }));
        EXPECT_EQ(a_->Notices("read").back()["result"][0]["pad"], big);
    }
    const std::string log = vt::test::readFile(dir_ / "a" / "log.txt");
    EXPECT_LE(log.size(), 100u * 1024);
    // The entry is shortened and marked with dots in the log, while the notice above had the full
    // text.
    EXPECT_NE(log.find(std::string(1000, 'x') + " ..."), std::string::npos);
    SetLogFileLimit(DefaultLogFileLimit);
}

TEST_F(RemoteClient, ARefusedRequestAnswersErrCode2AndDisconnectsQuietly) {
    Connect(0);
    // errCode 2 means that the user asked said no; an unknown VCode gives 1 and a request nobody
    // answers gives 3.
    EXPECT_EQ(a_->Notices("reqRemote")[0]["result"], (Json{{"success", false}, {"errCode", 2}}));
    // The refusal ends the connection on B's side too, although B's user is not told of a session
    // that did not start.
    ASSERT_TRUE(Until([&] { return !b_->client.PeerConnected(); }));
    EXPECT_FALSE(RemoteMode);
    EXPECT_TRUE(b_->Notices("endFromOther").empty()) << "a disconnect without notice";
}

TEST_F(RemoteClient, AnUnknownVCodeAnswersErrCode1) {
    Login(*a_, "Ann");
    // No client has this VCode, so the answer comes from the relay and no connection to a peer is
    // tried.
    a_->client.WantPTP("424242", "r9");
    ASSERT_TRUE(Until([&] { return !a_->Notices("reqRemote").empty(); }));
    EXPECT_EQ(a_->Notices("reqRemote")[0],
              (Json{{"action", "reqRemote"},
                    {"session", "r9"},
                    {"result", {{"errCode", 1}, {"success", false}}}}));
    EXPECT_EQ(a_->messages.Lines().back(), "Wrong VCode");
}

// A request of our front end that came to nothing (nobody answered, a later request, the user
// asked went away) used to stay unanswered for good: each gets exactly one reqRemote notice.
TEST_F(RemoteClient, EveryRemoteRequestGetsExactlyOneNotice) {
    // run brings the request to its outcome, and notices lists what A's front end must then have
    // been told, in order.
    struct Case {
        const char* what;
        std::function<void()> run;
        std::vector<std::pair<std::string, int>> notices;  // session, errCode (0: success)
    };
    // Brings a request to the point where B's front end knows of it and has not answered, which is
    // where several cases begin.
    auto asked = [&] {
        Login(*a_, "Ann");
        Login(*b_, "Bob");
        a_->client.WantPTP(b_->client.VCode, "s1");
        ASSERT_TRUE(vt::test::pumpUntil(
            loop_,
            [&] { return !b_->Notices("reqFromOther").empty() && a_->client.PeerConnected(); },
            30s));
    };
    // The lambdas look at a_ and b_ when they run, so they find the pair that the loop below has
    // just rebuilt.
    const std::vector<Case> cases = {
        {"the relay never answers",
         [&] {
             // The relay falls silent before the request is sent, so the client has to give up by
             // its own timers.
             relay_.setSilent(true);
             a_->client.WantPTP("123456", "s1");
         },
         {{"s1", 3}}},
        {"the user the relay named never answers",
         [&] {
             relay_.setSilent(true);
             a_->client.WantPTP("123456", "s1");
             // The test plays the relay's answer and names port 9, where no client listens. The
             // client then has a peer to try but gets no reply.
             relay_.sendTo("127.0.0.1", a_->Port(),
                           {{"action", "doorOpened"}, {"ip", "127.0.0.1"}, {"port", 9}});
             // Once Peer() is set, the client has taken the address and waits for the user, not
             // for the relay.
             ASSERT_TRUE(vt::test::pumpUntil(
                 loop_, [&] { return a_->client.Peer(); }, 30s));
         },
         {{"s1", 3}}},
        {"a later request",
         [&] {
             relay_.setSilent(true);
             a_->client.WantPTP("123456", "s1");
             // The new request replaces the first, which is answered with errCode 3 at that point.
             // The second then fails for want of a relay.
             a_->client.WantPTP("654321", "s2");
         },
         {{"s1", 3}, {"s2", 3}}},
        {"the user asked ends it before it answers",
         [&] {
             asked();
             // Leaving without an answer counts as a refusal, hence errCode 2.
             b_->client.Disconnect(true);
         },
         {{"s1", 2}}},
        {"the user asked accepts",
         [&] {
             asked();
             // The session name given here is empty, yet A's notice carries s1: A uses the name
             // from its own request.
             b_->client.Connected(1, "");
         },
         {{"s1", 0}}},
        {"our front end ends it",
         [&] {
             asked();
             // Here A gives up its own request, and it still owes its front end the notice.
             a_->client.Disconnect(true);
         },
         {{"s1", 3}}},
        {"a request for ourselves",
         [&] {
             Login(*a_, "Ann");
             // A's own VCode is treated like an unknown one, with errCode 1. B has not logged in
             // for this case.
             a_->client.WantPTP(a_->client.VCode, "s1");
         },
         {{"s1", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets new clients, so the notices count from zero; the relay is kept and just
        // made to answer again.
        b_.reset();
        a_.reset();
        RemoteMode = false;
        relay_.setSilent(false);
        a_ = std::make_unique<Side>(loop_, timers_, relay_.port(), dir_ / "a");
        b_ = std::make_unique<Side>(loop_, timers_, relay_.port(), dir_ / "b");
        c.run();
        // Past every wait of the client, short of the liveness check.
        for (int i = 0; i < 15; ++i) {
            timers_.advance(1s);
            vt::test::pumpFor(loop_, 5ms);
        }
        // Waits for at least the expected number. The equality check after Settle then catches a
        // notice too many.
        ASSERT_TRUE(vt::test::pumpUntil(
            loop_, [&] { return a_->Notices("reqRemote").size() >= c.notices.size(); }, 30s));
        Settle();
        auto notices = a_->Notices("reqRemote");
        ASSERT_EQ(notices.size(), c.notices.size());
        for (std::size_t i = 0; i < notices.size(); ++i) {
            EXPECT_EQ(notices[i]["session"], c.notices[i].first);
            const auto& result = notices[i]["result"];
            // An errCode of 0 in the table stands for success, where the reply has no errCode
            // member and value() supplies the 0.
            EXPECT_EQ(result["success"], c.notices[i].second == 0) << result;
            EXPECT_EQ(result.value("errCode", 0), c.notices[i].second) << result;
        }
        EXPECT_FALSE(a_->client.RetryTimer().Enabled());
        // Remote mode may stay on just where the last request was accepted.
        EXPECT_FALSE(RemoteMode && c.notices.back().second != 0);
    }
    relay_.setSilent(false);
}

// The relay passes on each re-send of a wantPTP: one that arrives late (a loaded relay) is the
// same request again, and must neither drop it while it waits nor end the session it became.
TEST_F(RemoteClient, ARepeatedRequestOfTheSameUserChangesNothing) {
    Login(*a_, "Ann");
    Login(*b_, "Bob");
    a_->client.WantPTP(b_->client.VCode, "r1");
    ASSERT_TRUE(
        Until([&] { return !b_->Notices("reqFromOther").empty() && a_->client.PeerConnected(); }));
    // The same message the relay passes on, with A's real port and code; that is how B can tell it
    // is a repeat.
    const Json again{{"action", "wantPTP"},
                     {"ip", "127.0.0.1"},
                     {"port", a_->Port()},
                     {"code", a_->client.VCode}};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "while the request waits" : "in the session");
        // B answers each wantPTP with a doorOpened to the relay, so a higher count proves that the
        // repeat has been handled before the state is checked.
        const auto opened = relay_.received("doorOpened").size();
        relay_.sendTo("127.0.0.1", b_->Port(), again);
        ASSERT_TRUE(Until([&] { return relay_.received("doorOpened").size() > opened; }));
        // A repeat must leave the consent as it was: still asked in the first round, still
        // accepted in the second.
        EXPECT_EQ(b_->client.SessionConsent(),
                  round == 0 ? TPTPClient::Consent::TheyAsked : TPTPClient::Consent::Accepted);
        EXPECT_TRUE(b_->client.PeerConnected());
        if (round == 0) {
            b_->client.Connected(1, "r1");
            ASSERT_TRUE(Until([&] { return !a_->Notices("reqRemote").empty(); }));
            EXPECT_EQ(a_->Notices("reqRemote")[0]["result"], (Json{{"success", true}}));
        }
    }
    EXPECT_TRUE(b_->Notices("endFromOther").empty());
    // One announcement over both rounds: B's user is not asked again about a request already
    // known.
    EXPECT_EQ(b_->Notices("reqFromOther").size(), 1u);
}

TEST_F(RemoteClient, NothingOfThePeerRunsBeforeTheUserAccepts) {
    Login(*a_, "Ann");
    Login(*b_, "Bob");
    a_->client.WantPTP(b_->client.VCode, "r1");
    ASSERT_TRUE(
        Until([&] { return !b_->Notices("reqFromOther").empty() && a_->client.PeerConnected(); }));
    // A is connected and can send, but B's user has not agreed, so the request must not reach B's
    // front end.
    a_->client.DoRemote(R"({"action":"write","session":"w","params":[]})", 1);
    Settle();
    EXPECT_TRUE(b_->requests.empty());

    // Nobody takes the session over: another wantPTP and a stray doorOpened are ignored.
    std::string peerAddress = b_->client.Peer()->Address;
    // Another port and another code make this a different user, who must not replace the one who
    // is waiting.
    relay_.sendTo("127.0.0.1", b_->Port(),
                  {{"action", "wantPTP"}, {"ip", "127.0.0.1"}, {"port", 9}, {"code", "1"}});
    relay_.sendTo("127.0.0.1", b_->Port(),
                  {{"action", "doorOpened"}, {"ip", "127.0.0.1"}, {"port", 9}});
    Settle();
    EXPECT_EQ(b_->client.Peer()->Address, peerAddress);
    EXPECT_TRUE(b_->client.PeerConnected());

    // A disconnect from another port of the peer's host is not the peer's.
    relay_.sendTo("127.0.0.1", b_->Port(), {{"action", "disconnect"}, {"notice", 1}});
    Settle();
    EXPECT_TRUE(b_->client.PeerConnected());

    // "notice" as text clears the connection without telling the front end.
    vt::logic::SendPeerText(a_->client.ServerSocket(), R"({"action":"disconnect","notice":"1"})",
                            "127.0.0.1", b_->Port());
    ASSERT_TRUE(Until([&] { return !b_->client.PeerConnected(); }));
    Settle();
    EXPECT_TRUE(b_->Notices("endFromOther").empty());
}

TEST_F(RemoteClient, ASilentPeerIsDroppedByTheLivenessCheck) {
    Connect(1);
    // B falls silent without disconnecting, while A's own heartbeats go on.
    b_->client.PeerHeartbeatTimer().SetEnabled(false);
    auto start = vt::logic::GetTickCount();
    // The tick count follows the hand-driven clock, so this covers at most 300 steps of one second
    // and takes little real time.
    while (a_->Notices("endFromOther").empty() && vt::logic::GetTickCount() - start < 300000) {
        timers_.advance(1s);
        vt::test::pumpFor(loop_, 5ms);
    }
    ASSERT_EQ(a_->Notices("endFromOther").size(), 1u);
    // The drop must come neither before 90 seconds of silence nor later than 151.
    auto after = vt::logic::GetTickCount() - start;
    EXPECT_GE(after, 90000u);
    EXPECT_LE(after, 151000u);
    EXPECT_FALSE(RemoteMode);
    // Peer() can still be read after the drop, and the log line has to name that peer's address
    // and port.
    EXPECT_NE(vt::test::readFile(dir_ / "a" / "remote.log")
                  .find("127.0.0.1:" + std::to_string(a_->client.Peer()->Port) +
                        " Time out and Disconnect"),
              std::string::npos);
    EXPECT_TRUE(b_->Notices("endFromOther").empty()) << "A's heartbeats kept B's side alive";
}

TEST_F(RemoteClient, StrangersAndBrokenMessagesAreIgnored) {
    Login(*a_, "Ann");
    std::string own = a_->client.VCode;
    // Bound to another loopback address, so its datagram does not come from the relay although the
    // content looks like a login answer.
    asio::ip::udp::socket stranger(
        loop_.context(), asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.2"), 0));
    stranger.send_to(asio::buffer(std::string(R"({"action":"getVCode","code":"666","users":[]})")),
                     asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), a_->Port()));
    // A relay message that lost a piece on the way.
    relay_.dropFragment(2);
    Json users = Json::array();
    for (int i = 0; i < 100; ++i)  // five pieces
        users.push_back(
            {{"VCode", std::to_string(i)}, {"IP", "127.0.0.1"}, {"port", i}, {"Nickname", "x"}});
    relay_.sendTo("127.0.0.1", a_->Port(), {{"action", "sendUsers"}, {"users", users}});
    // Fits in one datagram and follows the damaged list directly, so it shows that the loss does
    // not spread to the next message.
    relay_.sendTo("127.0.0.1", a_->Port(),
                  {{"action", "sendUsers"}, {"users", Json::array()}, {"session", "after"}});
    ASSERT_TRUE(Until([&] { return !a_->Notices("getUsers").empty(); }));
    Settle();
    EXPECT_EQ(a_->client.VCode, own);
    // The one notice is from the short message; the list of 100 users must not be reported even in
    // part.
    ASSERT_EQ(a_->Notices("getUsers").size(), 1u);
    EXPECT_EQ(a_->Notices("getUsers")[0]["session"], "after");
    EXPECT_NE(vt::test::readFile(dir_ / "a" / "log.txt")
                  .find("dropped incomplete after piece 1 (1408 bytes), piece 3 came next"),
              std::string::npos)
        << "a message that lost a piece vanished without a word";
}

// A partner's burst was taken whole and run inside the socket's delivery, ahead of everything
// the local front end sent meanwhile.
TEST_F(RemoteClient, APartnersBurstBeyondTheBoundIsAnsweredBusyAndTheRestRunsInTurn) {
    Connect(1);
    const std::size_t bound = TPTPClient::MaxPeerRequestsWaiting;
    // 24 more than may wait: numbers 0 to bound - 1 are to run and the rest are to be refused.
    const std::size_t burst = bound + 24;
    // The loop does not run between the sends, so the whole burst is waiting when B starts to
    // read.
    for (std::size_t i = 0; i < burst; ++i) {
        a_->client.DoRemote(
            R"({"action":"read","session":")" + std::to_string(i) + R"(","params":[]})", 1);
    }
    // Each request of the partner runs in a loop task of its own, the first one included.
    ASSERT_TRUE(Until([&] { return b_->client.PeerRequestsWaiting() > 0; }));
    // Taking a request in and running it are separate steps, so the queue is filled before the
    // front end sees the first one.
    EXPECT_TRUE(b_->requests.empty()) << "a request ran inside the socket's delivery";
    ASSERT_TRUE(Until([&] { return a_->Notices("read").size() == burst - bound; }));
    for (const auto& busy : a_->Notices("read"))
        EXPECT_EQ(busy["result"], (Json{{"success", false}, {"error", "busy"}}));
    // Numbering starts at 0, so the first one refused carries the number bound.
    EXPECT_EQ(a_->Notices("read").front()["session"], std::to_string(bound));
    ASSERT_TRUE(Until([&] { return b_->requests.size() == bound; }));
    for (std::size_t i = 0; i < bound; ++i)
        EXPECT_EQ(Json::parse(b_->requests[i])["session"], std::to_string(i)) << "in order";
    const std::string log = vt::test::readFile(dir_ / "b" / "log.txt");
    // The first refusal gets a line of its own and the remaining 23 are summed up, which keeps a
    // burst from flooding the log.
    EXPECT_NE(log.find("answered busy: 16 requests of"), std::string::npos) << log;
    EXPECT_NE(log.find(" 23 more requests of the partner answered busy"), std::string::npos)
        << "the rest in one line: " << log;
}

// Requests that still wait when the partner ends the session do not run afterwards.
TEST_F(RemoteClient, WaitingRequestsOfAPartnerThatEndsTheSessionAreDropped) {
    Connect(1);
    // Nothing runs on the loop yet, so all five are still waiting when the disconnect is sent
    // after them.
    for (int i = 0; i < 5; ++i)
        a_->client.DoRemote(R"({"action":"write","session":"w","params":[]})", 1);
    // The partner's disconnect without a notice, from the partner's own address (nothing else
    // may end the session). Remote mode is one flag of the process that both sides share here:
    // B's stays on, as it would in B's own process.
    ASSERT_TRUE(a_->client.Disconnect(false));
    RemoteMode = true;
    ASSERT_TRUE(Until([&] { return !b_->client.PeerConnected(); }));
    Settle();
    EXPECT_TRUE(b_->requests.empty()) << "a request ran after the session ended";
    // The partner's disconnect was a quiet one, but dropped requests are reason enough to tell B's
    // front end.
    EXPECT_EQ(b_->Notices("endFromOther").size(), 1u)
        << "the front end hears that the session ended, though the partner asked no notice";
    EXPECT_NE(vt::test::readFile(dir_ / "b" / "log.txt")
                  .find("5 requests of the partner dropped: the session ended before they ran"),
              std::string::npos);
}

// A request that waited in the socket past the liveness window (the side did not run) was run
// though the peer had most likely given the session up.
TEST_F(RemoteClient, ARequestOlderThanTheLivenessWindowIsDroppedAndEndsTheSession) {
    Connect(1);
    timers_.followWallClock();
    a_->client.DoRemote(R"({"action":"write","session":"old","params":[]})", 1);
    // B's loop does not run meanwhile; one liveness miss on either side, no drop yet.
    timers_.advance(std::chrono::milliseconds(b_->client.StaleRequestAge()) + 5s);
    ASSERT_TRUE(Until([&] { return !b_->Notices("endFromOther").empty(); }));
    EXPECT_TRUE(b_->requests.empty()) << "the old request ran";
    EXPECT_FALSE(b_->client.PeerConnected());
    // B ends the session itself and tells A, whose user would otherwise believe the write had been
    // done.
    ASSERT_TRUE(Until([&] { return !a_->Notices("endFromOther").empty(); }))
        << "the peer's front end hears that the session ended";
    EXPECT_FALSE(RemoteMode);
    // Matches the first digit of the wait and leaves the exact length open.
    EXPECT_NE(vt::test::readFile(dir_ / "b" / "log.txt").find("dropped: it waited 9"),
              std::string::npos);

    // A fresh request of a new session runs.
    timers_.followWallClock();
    // The notices of the ended session are removed, so the waits below can be met by the new one
    // alone.
    a_->notices.clear();
    b_->notices.clear();
    a_->client.WantPTP(b_->client.VCode, "r2");
    ASSERT_TRUE(Until([&] { return !b_->Notices("reqFromOther").empty(); }));
    b_->client.Connected(1, "r2");
    ASSERT_TRUE(Until([&] { return !a_->Notices("reqRemote").empty(); }));
    // The same kind of request as before, now read while it is fresh, so the drop has not left B
    // refusing later sessions.
    a_->client.DoRemote(R"({"action":"write","session":"new","params":[]})", 1);
    ASSERT_TRUE(Until([&] { return b_->requests.size() == 1; }));
}

}  // namespace
