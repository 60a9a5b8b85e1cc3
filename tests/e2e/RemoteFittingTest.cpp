// Two installations, each a copy of the product folder with its own "remote.dat", and the relay
// stand-in on loopback: a remote-fitting session driven by both front ends.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <filesystem>
#include <thread>

#include "platform/IniFile.h"
#include "relay/RelayServer.h"
#include "testsupport/TestSupport.h"
#include "vtfront/FrontEnd.h"

using namespace std::chrono_literals;
using vt::front::Json;
namespace fs = std::filesystem;

namespace {

// One installation: its product folder, its front end and what reached that front end.
struct Installation {
    Installation(const fs::path& folder, std::uint16_t relayPort, const std::string& name)
        : folder(folder) {
        fs::copy(vt::test::binDir(), folder,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(folder / "log.txt");
        vt::IniFile ini(folder / "remote.dat");
        ini.writeString("Client", "ServerIP", "127.0.0.1");
        ini.writeInteger("Client", "ServerPort", relayPort);
        ini.writeInteger("Client", "LocalPort", 0);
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
        a_ = std::make_unique<Installation>(dir_ / "a", relay_.port(), "Ann");
        b_ = std::make_unique<Installation>(dir_ / "b", relay_.port(), "Bob");
        ASSERT_TRUE(a_->front.accept(30s));
        ASSERT_TRUE(b_->front.accept(30s));
    }
    void TearDown() override {
        for (auto* side : {a_.get(), b_.get()}) EXPECT_TRUE(side->end());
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
