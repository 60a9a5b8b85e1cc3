/*
 * Feeds request texts to a TAnalysisTransaction and checks the replies, the log and the request
 * state. A request is parsed, matched to a registered handler and answered either to the local
 * front end or to the peer, depending on RemoteMode and on where it came from. Handlers run inside
 * Submit, so results can be checked as soon as it returns. A request submitted from within a
 * handler waits in the queue until that handler is done. Queue, busy flag and remote mode are
 * globals, which the fixture sets back before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unPublicLibrary.h"
#include "testsupport/TestSupport.h"

using vt::logic::Json;

namespace {

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFile(dir_ / "log.txt");
        RequestQueue.clear();
        RequestBusy = false;
        RequestState = -1;
        RemoteMode = false;
        // The first route is the local front end, the second the peer. The message type is put
        // before the peer's text, so a test can tell a forwarded request, 1, from a reply, 2.
        transaction_.SetReplyRoutes({[this](std::string text) { sent_.push_back(std::move(text)); },
                                     [this](const std::string& text, int type) {
                                         toPeer_.push_back(std::to_string(type) + ":" + text);
                                     }});
        // Records the request as the handler gets it, after the dispatcher has taken out what the
        // handler is not meant to see.
        transaction_.Actions().add("detect", [this](Json& request) -> std::optional<Json> {
            seen_.push_back(request);
            return Json{{"result", Json::array({{{"channel", 0}, {"success", true}}})}};
        });
        transaction_.Actions().add("silent",
                                   [](Json&) -> std::optional<Json> { return std::nullopt; });
        transaction_.Actions().add(
            "fails", [](Json&) -> std::optional<Json> { throw std::runtime_error("device gone"); });
    }
    void TearDown() override {
        // Lets go of the log file before the temporary folder that holds it goes away with the
        // fixture.
        SetLogFile({});
        RemoteMode = false;
    }

    // The false marks a request from the local front end; a peer's request passes true.
    void submit(const std::string& text) { transaction_.Submit(text, false); }
    std::string log() { return vt::test::readFile(dir_ / "log.txt"); }

    vt::test::TempDir dir_;
    // Declared before transaction_, which is built with its address and must not outlive it.
    TMemo memo_;
    TAnalysisTransaction transaction_{&memo_};
    std::vector<std::string> sent_;
    std::vector<std::string> toPeer_;
    std::vector<Json> seen_;
};

TEST_F(Dispatcher, UnknownActionAnswersTheIndentedErrorReplyWithTheNameAsWritten) {
    submit(R"({"action":"noSuchThing","session":"s-1","params":[]})");
    ASSERT_EQ(sent_.size(), 1u);
    Json reply = Json::parse(sent_[0]);
    // Compares parsed values, so the layout does not matter here; the line break is checked on its
    // own below. The error code is the text "4", not a number.
    EXPECT_EQ(reply,
              (Json{{"session", "s-1"}, {"action", "noSuchThing"}, {"result", {{"error", "4"}}}}));
    EXPECT_NE(sent_[0].find('\n'), std::string::npos) << "the error reply is indented";
}

TEST_F(Dispatcher, ActionNamesMatchInAnyLetterCase) {
    for (const char* name : {"detect", "DETECT", "Detect", "dEtEcT"}) {
        submit(std::string(R"({"action":")") + name + R"(","session":"1","params":[]})");
    }
    EXPECT_EQ(seen_.size(), 4u);
    ASSERT_EQ(sent_.size(), 4u);
    EXPECT_EQ(Json::parse(sent_[1])["action"], "DETECT") << "the reply echoes the name as written";
}

TEST_F(Dispatcher, OneParamsObjectReachesTheHandlerAsAOneElementArray) {
    submit(R"({"action":"detect","session":"1","params":{"channel":2},"extra":1})");
    ASSERT_EQ(seen_.size(), 1u);
    // The handler sees params alone: action, session and the unknown member extra are gone, and
    // the single object is wrapped in an array. Handlers can therefore always loop over params.
    EXPECT_EQ(seen_[0], (Json{{"params", Json::array({{{"channel", 2}}})}}));
}

TEST_F(Dispatcher, AfterAnUnknownActionTheQueuedRequestsAreDroppedAndTheNextOneRuns) {
    // The first handler runs while two more requests arrive, as when a handler lets messages in.
    transaction_.Actions().add("first", [this](Json&) -> std::optional<Json> {
        // Both requests are queued because "first" is still running. Its reply goes out first,
        // then the unknown action is refused and the queue is emptied, which takes session 3 with
        // it.
        submit(R"({"action":"unknown","session":"2","params":[]})");
        submit(R"({"action":"detect","session":"3","params":[]})");
        EXPECT_TRUE(sent_.empty()) << "a request submitted while busy waits";
        return Json{{"result", {{"success", true}}}};
    });
    submit(R"({"action":"first","session":"1","params":[]})");
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(Json::parse(sent_[0])["session"], "1");
    EXPECT_EQ(Json::parse(sent_[1])["result"], (Json{{"error", "4"}}));
    EXPECT_TRUE(seen_.empty()) << "the third request was dropped";
    EXPECT_TRUE(RequestQueue.empty());
    // Shows that the refusal also cleared the busy state; otherwise this request would wait
    // instead of being answered.
    submit(R"({"action":"detect","session":"4","params":[]})");
    ASSERT_EQ(sent_.size(), 3u);
    EXPECT_EQ(Json::parse(sent_[2])["session"], "4");
}

TEST_F(Dispatcher, BadRequestsAreDroppedWithAReasonInTheLogAndTheQueueGoesOn) {
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"action":"detect","session":"1","params":)" + std::string(5000, '[') +
             std::string(5000, ']') + "}",
         "nested deeper than 64 levels"},
        {"not json at all", "not JSON"},
        {R"({"action":"detect","session":"1"})", R"(no "params")"},
        {R"({"session":"1","params":[]})", R"(no "action")"},
        {R"({"action":"detect","params":[]})", R"(no "session")"},
        {R"({"action":5,"session":"1","params":[]})", R"("action" is number, not a string)"},
        {R"({"action":"detect","session":["x"],"params":[]})",
         R"("session" is array, not a string)"},
        {R"({"action":"detect","session":"1","params":"x"})",
         R"("params" is string, not an array or object)"},
        {R"([1,2,3])", "not a JSON object"},
        {R"({"action":"fails","session":"1","params":[]})", "fails: device gone"},
    };
    for (const auto& c : cases) {
        submit(c.text);
        // The log grows from case to case, so the reasons have to differ from one another for this
        // search to prove anything.
        EXPECT_NE(log().find(c.reason), std::string::npos) << c.text.substr(0, 100);
        EXPECT_TRUE(sent_.empty()) << c.text.substr(0, 100);
        // The flag has to be cleared on every way out, including a handler that throws. If it
        // stayed set, later requests would be queued and never run.
        EXPECT_FALSE(RequestBusy);
    }
    submit(R"({"action":"detect","session":"ok","params":[]})");
    ASSERT_EQ(sent_.size(), 1u);
}

// A handler that reads a member in the form it expects fails inside the JSON library; the log
// must name the member, whichever library call gave up.
TEST_F(Dispatcher, ARequestDroppedForAMembersFormNamesTheMember) {
    transaction_.Actions().add("getResponseRange", [](Json& request) -> std::optional<Json> {
        const Json& item = request.at("params").at(0);
        // key() exists only for the elements of an object, so the JSON library throws here when
        // BasicPA is an array. Its own message does not name the member.
        for (auto it = item.at("BasicPA").begin(); it != item.at("BasicPA").end(); ++it)
            (void)it.key();
        // Reached when BasicPA has the right form; at() then throws for a member that is not
        // there, which gives the third case its reason.
        return item.at("missing");
    });
    // Fails on a value the handler made itself. No member of the request is at fault, and the log
    // has to say so instead of blaming one.
    transaction_.Actions().add(
        "ownValue", [](Json&) -> std::optional<Json> { return Json(Json(5).get<std::string>()); });
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"action":"getResponseRange","session":"1","params":[{"channel":0,"BasicPA":["MatrixGain"]}]})",
         R"(getResponseRange: "BasicPA" of item 1 is an array, not an object)"},
        {R"({"action":"GETRESPONSERANGE","session":"1","params":{"channel":"x","BasicPA":["MPO"]}})",
         R"(GETRESPONSERANGE: "channel" of item 1 is a text holding no number, not a number; "BasicPA" of item 1 is an array, not an object)"},
        {R"({"action":"getResponseRange","session":"1","params":[{"BasicPA":{"MatrixGain":0}}]})",
         R"(getResponseRange: no "missing")"},
        {R"({"action":"ownValue","session":"1","params":[{"channel":0}]})",
         "ownValue: a value of the wrong form, no member of the request: "},
    };
    // The second case names channel although the handler never reads it. The reasons come from
    // checking the form of the request's members, not from the call that failed. Its params is a
    // single object, which counts as item 1.
    for (const auto& c : cases) {
        submit(c.text);
        EXPECT_NE(log().find(std::string("request dropped: ") + c.reason), std::string::npos)
            << c.text << "\n"
            << log();
        EXPECT_TRUE(sent_.empty()) << c.text;
    }
    // However many items are wrong, the line names a few.
    Json many = {{"action", "ownValue"}, {"session", "1"}, {"params", Json::array()}};
    for (int i = 0; i < 1000; ++i) many["params"].push_back({{"channel", "x"}});
    submit(many.dump());
    // Four items are named and the other 996 of the 1000 are only counted, with the line ending
    // right after. This keeps one bad request from filling the log.
    EXPECT_NE(log().find("\"channel\" of item 4 is a text holding no number, not a number; "
                         "996 more\r\n"),
              std::string::npos)
        << log().substr(log().size() > 2000 ? log().size() - 2000 : 0);
}

TEST_F(Dispatcher, AHandlerWithoutReplySendsNothing) {
    submit(R"({"action":"silent","session":"1","params":[]})");
    EXPECT_TRUE(sent_.empty());
}

TEST_F(Dispatcher, ReplyIsCompactUtf8WithTheRequestsSessionReplacingTheHandlers) {
    transaction_.Actions().add("name", [](Json&) -> std::optional<Json> {
        // The handler's own session must lose against the request's; otherwise the front end could
        // not match the reply to what it asked.
        return Json{{"result", {{"name", "张三"}}}, {"session", "from handler"}};
    });
    submit(R"({"action":"Name","session":"会话1","params":[]})");
    ASSERT_EQ(sent_.size(), 1u);
    // The text is compared as a whole, so member order counts: the handler's members keep their
    // places, the session is replaced where it stands, and the action is added at the end with the
    // letter case of the request.
    EXPECT_EQ(sent_[0], R"({"result":{"name":"张三"},"session":"会话1","action":"Name"})");
}

TEST_F(Dispatcher, TheErrorReplyEscapesNonAsciiCharacters) {
    submit(R"({"action":"未知","session":"s","params":[]})");
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_NE(sent_[0].find(R"(\u672a\u77e5)"), std::string::npos) << sent_[0];
}

TEST_F(Dispatcher, EachSentReplyIsLoggedIndentedAfterTheSendMarker) {
    submit(R"({"action":"detect","session":"1","params":[]})");
    std::string text = log();
    // The marker is followed directly by the indented reply, although the text sent is compact.
    auto at = text.find(" 发送：{\n  \"result\"");
    EXPECT_NE(at, std::string::npos) << text;
    ASSERT_FALSE(memo_.Lines().empty());
    EXPECT_NE(memo_.Lines().back().find(" 发送："), std::string::npos);
}

// A reply of megabytes went into log.txt whole and pushed every earlier line out of it.
TEST_F(Dispatcher, ALargeReplyIsSentWholeAndLoggedOnlyAsFarAsTheBound) {
    const std::size_t bound = vt::logic::kLoggedReplyBytes;
    // Three times the bound, so the size check at the end would fail if the reply went into the
    // log whole.
    const std::string large(3 * bound, 'x');
    transaction_.Actions().add("large", [&](Json&) -> std::optional<Json> {
        return Json{{"result", {{"success", true}, {"data", large}}}};
    });
    submit(R"({"action":"detect","session":"1","params":[]})");
    submit(R"({"action":"large","session":"2","params":[]})");
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(Json::parse(sent_[1])["result"]["data"], large) << "the front end has it whole";

    const std::string text = log();
    const std::string marker = " 发送：";
    const auto first = text.find(marker);
    const auto last = text.rfind(marker);
    // Two different positions mean that both replies have their line, so the large one did not
    // push out the first.
    ASSERT_NE(first, last) << "the earlier reply's line is still there";
    const auto start = last + marker.size();
    // A log entry ends with \r\n while the indented JSON breaks its lines with \n alone, so the
    // first \r\n after the marker ends this entry.
    const std::string logged = text.substr(start, text.find("\r\n", start) - start);
    EXPECT_EQ(logged,
              vt::logic::indentedJson(Json::parse(sent_[1]), false).substr(0, bound) + " ...");
    EXPECT_LT(text.size(), 2 * bound);
}

// A log line cut inside a character, or anywhere but at the bound, misstates the reply.
TEST(IndentedJsonPrefix, IsTheIndentedTextCutAtTheBoundOnAWholeCharacter) {
    const Json value = {{"name", "张三"}, {"list", {1, 2}}};
    const std::string whole = vt::logic::indentedJson(value, false);
    const std::size_t nameAt = whole.find("张");
    struct Case {
        std::size_t maxBytes;
        std::string expected;
    };
    // The character at nameAt takes three bytes in UTF-8. A bound one or two bytes into it cuts
    // before it, and three bytes in keeps it whole. A text that fits the bound exactly gets no "
    // ..." at its end.
    const Case cases[] = {
        {whole.size() + 10, whole},
        {whole.size(), whole},
        {whole.size() - 1, whole.substr(0, whole.size() - 1) + " ..."},
        {nameAt + 1, whole.substr(0, nameAt) + " ..."},
        {nameAt + 2, whole.substr(0, nameAt) + " ..."},
        {nameAt + 3, whole.substr(0, nameAt + 3) + " ..."},
        {0, " ..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vt::logic::indentedJsonPrefix(value, false, c.maxBytes), c.expected)
            << c.maxBytes;
    // The bound is above the length of the text, so the result must equal the full indented text
    // with the flag set as well.
    EXPECT_EQ(vt::logic::indentedJsonPrefix(value, true, 1000),
              vt::logic::indentedJson(value, true));
}

TEST_F(Dispatcher, InRemoteModeRequestsAndRepliesGoToThePeerExceptTheLocalOnes) {
    RemoteMode = true;
    // The front end's request is passed on as type 1 and does not run here.
    submit(R"({"action":"detect","session":"1","params":[]})");
    EXPECT_TRUE(seen_.empty()) << "a front-end request goes to the peer";
    ASSERT_EQ(toPeer_.size(), 1u);
    EXPECT_EQ(toPeer_[0].substr(0, 2), "1:");

    // The true marks a request from the peer. It runs here even in remote mode, as sending it back
    // would pass it to and fro.
    transaction_.Submit(R"({"action":"detect","session":"2","params":[]})", true);
    ASSERT_EQ(seen_.size(), 1u) << "a peer's request runs here";
    ASSERT_EQ(toPeer_.size(), 2u) << "and its reply goes back to the peer";
    EXPECT_EQ(toPeer_[1].substr(0, 2), "2:");

    transaction_.Actions().add("endRemote", [](Json&) -> std::optional<Json> {
        return Json{{"result", {{"success", true}}}};
    });
    // endRemote is handled here in any letter case. If it went to the peer like other requests,
    // the local side could not leave remote mode by itself.
    submit(R"({"action":"ENDREMOTE","session":"3","params":[]})");
    ASSERT_EQ(sent_.size(), 1u) << "the reply to endRemote goes to the local front end";
    transaction_.Submit(R"({"action":"unknown","session":"4","params":[]})", true);
    EXPECT_EQ(sent_.size(), 1u) << "a peer's unknown action does not reach the local front end";
    ASSERT_EQ(toPeer_.size(), 3u) << "it is refused to the peer";
    // The peer gets a result with success false, not the error code "4" that the local front end
    // gets for an unknown action.
    EXPECT_NE(toPeer_[2].find(R"("result":{"success":false})"), std::string::npos) << toPeer_[2];
}

}  // namespace
