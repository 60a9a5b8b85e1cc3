// The front end's remote actions through the dispatcher, and what crosses between the sides.
#include <gtest/gtest.h>

#include "RemoteTestSupport.h"
#include "logiclayer/TMemo.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unConfig.h"
#include "logiclayer/unLog.h"
#include "logiclayer/unPTPClient.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unRemoteTrans.h"
#include "relay/RelayServer.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;
using vt::logic::Json;
namespace fs = std::filesystem;

namespace {

// Drives the dispatcher with JSON requests, sent as the local front end or as the remote peer, and
// checks where each one ends up. Stub handlers note in ran_ what was run; replies land in front_
// or peer_, and the client's notices in notices_. These arrive within Submit itself, whereas
// traffic to the relay needs the loop pumped, so tests wait with Until before reading what the
// relay received. RemoteMode, the two folders and the log file are globals, set afresh before each
// test and cleared after it.
class RemoteActions : public ::testing::Test {
protected:
    void SetUp() override {
        RemoteMode = false;
        ExeFolder = dir_ / "A" / "B";
        InstallRoot = dir_ / "A";
        fs::create_directories(ExeFolder);
        SetLogFile(dir_ / "log.txt");
        client_.SetNoticeSink([this](std::string text) { notices_.push_back(Json::parse(text)); });
        transaction_.SetReplyRoutes(
            {[this](std::string text) { front_.push_back(Json::parse(text)); },
             [this](const std::string& text, int type) {
                 // The number tells the two kinds of peer traffic apart: 1 is a request forwarded
                 // to the peer, 2 the answer to a request that came from it.
                 peer_.push_back({type, Json::parse(text)});
             }});
        for (const char* action : {"read", "exportData", "getSysInfo"}) {
            // The stubs stand for work the dispatcher runs itself; action is captured by value
            // because the loop variable changes with each round.
            transaction_.Actions().add(action, [this, action](Json&) -> std::optional<Json> {
                ran_.push_back(action);
                return Json{{"result", {{"success", true}}}};
            });
        }
        vt::logic::RegisterRemoteActions(transaction_.Actions(), [this] { return &client_; });
    }
    void TearDown() override {
        RemoteMode = false;
        // Runs before dir_ is destroyed, so no global is left pointing into the deleted folder.
        SetLogFile({});
        ExeFolder.clear();
        InstallRoot.clear();
    }
    // The session is derived from the action, "s-read" for "read", so a reply can be matched to
    // its request.
    void Submit(const std::string& action, const Json& params, bool fromPeer = false) {
        transaction_.Submit(
            Json{{"action", action}, {"session", "s-" + action}, {"params", params}}.dump(),
            fromPeer);
    }
    bool Until(const std::function<bool()>& done) { return vt::test::pumpUntil(loop_, done); }
    std::string Log() { return vt::test::readFile(dir_ / "log.txt"); }

    // Declaration order matters: client_ is built from loop_, timers_, log_ and the relay's port,
    // so these must come before it.
    vt::test::TempDir dir_;
    vt::EventLoop loop_;
    // Nothing here calls advance(), so no timer started on it fires during a test.
    vt::test::ManualTimers timers_;
    vt::relay::RelayServer relay_;
    TIOer log_{nullptr, {}};
    TPTPClient client_{loop_, timers_, &log_, "127.0.0.1", relay_.port(), 0};
    TMemo memo_;
    TAnalysisTransaction transaction_{&memo_};
    std::vector<Json> notices_, front_;
    std::vector<std::pair<int, Json>> peer_;
    std::vector<std::string> ran_;
};

TEST_F(RemoteActions, APeerMayRunFittingWorkOnly) {
    RemoteMode = true;
    // Even in remote mode a peer's request is run here and answered, not forwarded back.
    Submit("read", Json::array(), true);
    ASSERT_EQ(peer_.size(), 1u);
    EXPECT_EQ(peer_[0].first, 2);
    EXPECT_EQ(peer_[0].second["result"]["success"], true);
    // Records, host actions, the relay's own actions: refused through the reply route, or
    // nothing where the action never answers.
    struct Case {
        const char* action;
        bool answers;
    };
    for (auto c : {Case{"exportData", true}, Case{"getSysInfo", true}, Case{"setRemoteInfo", true},
                   Case{"kill", false}, Case{"getVCode", false}, Case{"logout", false}}) {
        auto before = peer_.size();
        // The name is a marker: had setRemoteInfo run, CallName would no longer hold its initial
        // value below.
        Submit(c.action, Json::array({{{"username", "Mallory"}}}), true);
        ASSERT_EQ(peer_.size(), before + (c.answers ? 1 : 0)) << c.action;
        if (c.answers) {
            EXPECT_EQ(peer_.back().second, (Json{{"result", {{"success", false}}},
                                                 {"session", std::string("s-") + c.action},
                                                 {"action", c.action}}));
        }
        EXPECT_NE(Log().find("request of the remote peer refused: " + std::string(c.action)),
                  std::string::npos);
    }
    // exportData and getSysInfo have stubs too, so their absence shows the refusal came before the
    // handler.
    EXPECT_EQ(ran_, std::vector<std::string>{"read"});
    EXPECT_TRUE(relay_.received("getVCode").empty());
    EXPECT_EQ(client_.CallName, "软件用户");
    EXPECT_TRUE(front_.empty());
}

TEST_F(RemoteActions, TheFrontEndsRelayActionsRunHereInRemoteMode) {
    RemoteMode = true;
    Submit("read", Json::array());
    ASSERT_EQ(peer_.size(), 1u);
    EXPECT_EQ(peer_[0].first, 1) << "fitting work goes to the peer";
    for (const char* action : {"getVCode", "getUsers", "logout"}) Submit(action, Json::array());
    // "Nikename" is the key the action reads; the relay gets its value as "call".
    Submit("updateSelf", Json::array({{{"Nikename", "Wen"}}}));
    Submit("reqRemote", Json::array({{{"code", "4711"}}}));
    EXPECT_EQ(peer_.size(), 1u);
    // reqRemote reaches the relay as wantPTP. It was submitted last, so its arrival is the cue to
    // count the four before it.
    ASSERT_TRUE(Until([&] { return relay_.received("wantPTP").size() == 1; }));
    for (const char* action : {"getVCode", "getUsers", "logout", "updateSelf"})
        EXPECT_EQ(relay_.received(action).size(), 1u) << action;
    EXPECT_EQ(relay_.received("updateSelf")[0]["call"], "Wen");
}

TEST_F(RemoteActions, EndRemoteWithoutAPeerStillEndsAndSaysSo) {
    RemoteMode = true;
    Submit("endRemote", Json::array());
    EXPECT_FALSE(RemoteMode);
    ASSERT_EQ(front_.size(), 1u);
    EXPECT_EQ(front_[0]["result"], (Json{{"success", true}}));
}

TEST_F(RemoteActions, MissingParamsDropTheRequestWithoutAReply) {
    // The action looks for "Nikename", so this spelling counts as missing.
    Submit("updateSelf", Json::array({{{"Nickname", "spelt right"}}}));
    Submit("reqRemote", Json::array());
    Submit("talk", Json::array({{{"msg", "hi"}}}));
    Submit("resRemote", Json::object());
    // Gives a wrongly sent message time to arrive; without the wait the relay checks would prove
    // nothing.
    vt::test::pumpFor(loop_, 50ms);
    EXPECT_TRUE(relay_.received("updateSelf").empty());
    EXPECT_TRUE(relay_.received("wantPTP").empty());
    EXPECT_TRUE(front_.empty());
    EXPECT_TRUE(notices_.empty());
}

TEST_F(RemoteActions, SetRemoteInfoStoresTheNameWhereStartUpReadsIt) {
    Submit("setRemoteInfo", Json::array({{{"username", "听力室"}, {"appServer", "127.0.0.1:80"}}}));
    ASSERT_EQ(front_.size(), 1u);
    EXPECT_EQ(front_[0]["result"], (Json{{"success", true}}));
    EXPECT_EQ(client_.CallName, "听力室");
    // A fresh object reads back what was written to disk, not what the client holds in memory.
    TCfgInfo ini(ExeFolder / "remote.dat", InstallRoot);
    EXPECT_EQ(ini.ReadString("Client", "Call"), "听力室");
    EXPECT_EQ(ini.ReadString("Client", "appServer"), "") << "without config.xml it is dropped";

    // With config.xml the name and the server go there; an empty name keeps the current one.
    fs::create_directories(InstallRoot / "video");
    vt::test::writeFile(InstallRoot / "video" / "config.xml", "<config><username/></config>");
    Submit("setRemoteInfo", Json::array({{{"username", ""}, {"appServer", "127.0.0.1:81"}}}));
    EXPECT_EQ(client_.CallName, "听力室");
    TCfgInfo xml(ExeFolder / "remote.dat", InstallRoot);
    EXPECT_EQ(xml.ReadXmlValue("username"), "");
    EXPECT_EQ(xml.ReadXmlValue("appServer"), "127.0.0.1:81");
    // Both setRemoteInfo calls announce a name, the one with the empty username included, so index
    // 1 carries the name that was kept.
    ASSERT_TRUE(Until([&] { return relay_.received("updateSelf").size() == 2; }));
    EXPECT_EQ(relay_.received("updateSelf")[1]["call"], "听力室");
}

TEST_F(RemoteActions, SendAudiogramAlwaysRepliesAndHandsTheAudiogramOver) {
    Submit("getAudiogram", Json::array());
    Submit("sendAudiogram", Json::array({{{"audiogram", {{"left", {10, 20}}}}}}));
    // A string in place of the object still gets a successful reply; only the notice reports the
    // failure.
    Submit("sendAudiogram", Json::array({{{"audiogram", "not an object"}}}));
    ASSERT_EQ(notices_.size(), 3u);
    EXPECT_EQ(notices_[0],
              (Json{{"action", "getAudiogramFromOther"}, {"session", "s-getAudiogram"}}));
    EXPECT_EQ(notices_[1]["result"],
              (Json{{"success", true}, {"audiogram", {{"left", {10, 20}}}}}));
    EXPECT_EQ(notices_[2]["result"], (Json{{"success", false}}));
    // Three requests but two replies: getAudiogram raises just a notice.
    ASSERT_EQ(front_.size(), 2u);
    for (const auto& reply : front_) EXPECT_EQ(reply["result"], (Json{{"success", true}}));
}

}  // namespace
