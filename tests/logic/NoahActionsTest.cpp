// The Noah actions of the built VeltaroFit against the recording Noah bridge stand-in.
#include <sstream>

#include "ProgramFixture.h"

namespace vt::test {
namespace {

using Lines = std::vector<std::string>;

// Drives the running program from both sides: requests go in as the front end would send them, and
// the calls that reach the recording bridge are read from noah-calls.txt. Environment variables
// that steer the bridge have to be set before start(), because a process gets its environment when
// it is started; the answers file can change between two requests.
class NoahActions : public NoahProgram {
protected:
    void SetUp() override {
        NoahProgram::SetUp();
        setenv("VELTARO_NOAH_ANSWERS", (dir_ / "answers.json").c_str(), 1);
    }

    // What the stand-in answers instead of its own texts, read at each of its calls.
    void answers(const Json& byMethod) { writeFile(dir_ / "answers.json", byMethod.dump()); }

    // Sends one request and returns just the "result" member of its reply. Having the reply also
    // means the action has run, so bridgeCalls() can be read next.
    Json result(const std::string& action, const Json& params = Json::array()) {
        return ask(request(action, "s", params.dump()))["result"];
    }

    // The bridge calls since the last look, without those of the start-up.
    Lines bridgeCalls() {
        std::istringstream in(calls());
        // Removing the record after reading makes the next look begin empty, so a test that needs
        // a clean count can call this and drop the result.
        fs::remove(dir_ / "noah-calls.txt");
        Lines lines;
        for (std::string line; std::getline(in, line);) {
            if (line != "create" && line.rfind("SetModuleID", 0) != 0) lines.push_back(line);
        }
        return lines;
    }

    // An action whose request gets no reply: the reply of the next request comes first.
    void expectNoReply(const std::string& action, const Json& params) {
        front_.send(request(action, "silent", params.dump()));
        EXPECT_EQ(ask(request("next", "after"))["session"], "after") << action;
    }

    // Needed after changing an environment variable, which the running program would not see. The
    // old record goes too, so calls made before the restart are not counted.
    void restart() {
        EXPECT_EQ(closeAndWait(), 0);
        fs::remove(dir_ / "noah-calls.txt");
        start();
    }
};

TEST_F(NoahActions, ConnectingTwiceCallsTheBridgeOnce) {
    start();
    EXPECT_EQ(result("connect2Noah4"), Json::parse(R"({"success":true})"));
    EXPECT_EQ(result("connect2Noah4"), Json::parse(R"({"success":true})"));
    // Both requests succeed but the pair of calls appears once: the second is answered from the
    // existing connection.
    EXPECT_EQ(bridgeCalls(), (Lines{"Connect2Noah 0", "SetSwitchPatientDisconnect true"}));
}

TEST_F(NoahActions, AFailedConnectionIsReportedAndTriedAgain) {
    struct Case {
        const char* variable;
        const char* value;
        Json reply;
        Lines calls;  // of each attempt
    };
    // A non-zero connect code gives a bare failure, while a raised error adds its text. When the
    // second call fails the connection does not count, so the next attempt makes both calls again.
    // Without a bridge object there is nothing to call.
    const Case cases[] = {
        {"VELTARO_NOAH_CONNECT", "5", Json::parse(R"({"success":false})"), {"Connect2Noah 0"}},
        {"VELTARO_NOAH_FAIL",
         "Connect2Noah",
         Json::parse(R"({"success":false,"data":"Noah bridge: Connect2Noah failed"})"),
         {"Connect2Noah 0"}},
        {"VELTARO_NOAH_FAIL",
         "SetSwitchPatientDisconnect",
         Json::parse(
             R"({"success":false,"data":"Noah bridge: SetSwitchPatientDisconnect failed"})"),
         {"Connect2Noah 0", "SetSwitchPatientDisconnect true"}},
        {"VELTARO_NOAH_FAIL",
         "create",
         Json::parse(R"({"success":false,"data":"the Noah bridge object is not available"})"),
         {}},
    };
    for (const auto& c : cases) {
        setenv(c.variable, c.value, 1);
        start();
        // The second attempt shows that a failure is not remembered: the same reply comes with the
        // same calls made anew.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(result("connect2Noah4"), c.reply) << c.value;
            EXPECT_EQ(bridgeCalls(), c.calls) << c.value << " attempt " << attempt;
        }
        EXPECT_EQ(closeAndWait(), 0);
        // A variable left set would also fail the next case, which expects its own error.
        unsetenv(c.variable);
    }
}

TEST_F(NoahActions, RegistrationNeedsAnExistingModuleFile) {
    writeFile(folder_ / "VTModule.exe", "module");
    std::string desktopPath = (folder_ / "VTModule.exe").string();
    // Puts a backslash before the file name, as a desktop path has. The file must still be found,
    // and the bridge must get the path in this spelling, not in a converted one.
    desktopPath[desktopPath.rfind('/')] = '\\';
    start();
    EXPECT_EQ(result("register2Noah4",
                     Json{{"moduleName", "Mod"}, {"moduleURL", (folder_ / "none.exe").string()}}),
              Json::parse(R"({"success":false,"data":"file is not found"})"));
    EXPECT_EQ(
        result("register2Noah4", Json{{"moduleName", "Mod"}, {"moduleURL", folder_.string()}}),
        Json::parse(R"({"success":false,"data":"file is not found"})"))
        << "a folder is no module file";
    // Both refusals came before the bridge was touched.
    EXPECT_EQ(bridgeCalls(), Lines{});
    EXPECT_EQ(result("register2Noah4", Json{{"moduleName", "Mod"}, {"moduleURL", desktopPath}}),
              Json::parse(R"({"success":true})"));
    EXPECT_EQ(result("unregisterFromNoah4"), Json::parse(R"({"success":true})"));
    EXPECT_EQ(bridgeCalls(), (Lines{"Register2Noah4 Mod|0|" + desktopPath, "UnregisterFromNoah4"}));
    // Without a moduleURL the request is dropped silently, unlike one whose file does not exist.
    expectNoReply("register2Noah4", Json{{"moduleName", "Mod"}});
    // The default of 0 makes a missing entry fail the check. The entry is expected to be 1 even
    // after the unregistration above.
    EXPECT_EQ(vt::IniFile(folder_ / "Veltaro.dat").readInteger("Noah", "Installed", 0), 1);

    // A non-zero registration code answers a bare failure; the raised error in the unregistration
    // is passed on with its text.
    setenv("VELTARO_NOAH_REGISTER", "3", 1);
    setenv("VELTARO_NOAH_FAIL", "UnregisterFromNoah4", 1);
    restart();
    EXPECT_EQ(result("register2Noah4", Json{{"moduleName", "Mod"}, {"moduleURL", desktopPath}}),
              Json::parse(R"({"success":false})"));
    EXPECT_EQ(result("unregisterFromNoah4"),
              Json::parse(R"({"success":false,"data":"Noah bridge: UnregisterFromNoah4 failed"})"));
}

// The description, header, data and id of a recorded AddFitAction or ModFitAction call.
struct FitCall {
    std::string method, description;
    Json header, data;
    std::string id;
};

// Splits a line of the form "method description|header|data|id". The description may hold spaces,
// so only the first space separates; a bar inside the description or the JSON texts would split
// the line wrongly. A header or data that is not JSON raises.
FitCall ParseFitCall(const std::string& line) {
    FitCall call;
    std::istringstream in(line);
    std::getline(in, call.method, ' ');
    std::string header, data;
    std::getline(in, call.description, '|');
    std::getline(in, header, '|');
    std::getline(in, data, '|');
    std::getline(in, call.id);
    call.header = Json::parse(header);
    call.data = Json::parse(data);
    return call;
}

TEST_F(NoahActions, FittingsGoToNoahWithTheirHeaderAndRecords) {
    // The left record is valid JSON with escapes of its own; the right one reached us with every
    // quote escaped.
    const std::string left = R"({"Responses":[{"gain":"a \"b\""}],"path":"C:\\fit"})";
    const std::string right = R"({\"Responses\":[{\"gain\":2},{\"gain\":3}]})";
    start();
    // The state is recognised in any mix of cases: this file uses ADD, Add and add, as well as
    // modify and Modify.
    Json data{{"state", "ADD"},
              {"left_product_id", 12},
              {"left_product_sn", "L1"},
              {"leftFittingRecord", left},
              {"rightFittingRecord", right}};
    EXPECT_EQ(result("setFitDatatoNoah", Json{{"channel", 2}, {"data", data}}),
              Json::parse(R"({"success":true,"data":"stored"})"));
    Lines lines = bridgeCalls();
    ASSERT_EQ(lines.size(), 1u);
    FitCall call = ParseFitCall(lines[0]);
    EXPECT_EQ(call.method, "AddFitAction");
    EXPECT_EQ(call.description, "Both Ears Fitting");
    // Absent fields become 0 or an empty text. The header takes only the first element of each
    // Responses list, so the right ear shows gain 2 and not 3.
    EXPECT_EQ(call.header, Json::parse(R"({"channel":2,"id":0,"left_product_id":12,
        "left_product_sn":"L1","right_product_id":0,"right_product_sn":"",
        "desc":"Both Ears Fitting","left_responses":{"gain":"a \"b\""},
        "right_responses":{"gain":2}})"));
    // The records arrive as texts but go to Noah as parsed objects, with both right responses
    // kept.
    EXPECT_EQ(call.data, (Json{{"leftFittingRecord", Json::parse(left)},
                               {"rightFittingRecord", Json::parse(R"({"Responses":[{"gain":2},
                                                                     {"gain":3}]})")}}));
    // Had the valid left record been unescaped like the right one, the path would have held \f,
    // which JSON reads as a form feed.
    EXPECT_EQ(call.data["leftFittingRecord"]["path"], "C:\\fit");

    // An unreadable left record is left out without failing the request, and a given "desc" takes
    // the place of the default text.
    data = Json{{"id", 42},
                {"state", "modify"},
                {"right_product_id", 7},
                {"right_product_sn", "R7"},
                {"leftFittingRecord", "not json"},
                {"rightFittingRecord", R"({"Responses":[]})"}};
    EXPECT_EQ(result("setFitDatatoNoah", Json{{"channel", 1}, {"desc", "mine"}, {"data", data}}),
              Json::parse(R"({"success":true,"data":"modified"})"));
    lines = bridgeCalls();
    ASSERT_EQ(lines.size(), 1u);
    call = ParseFitCall(lines[0]);
    EXPECT_EQ(call.method, "ModFitAction");
    EXPECT_EQ(call.description, "mine");
    EXPECT_EQ(call.id, "42");
    EXPECT_EQ(call.header, Json::parse(R"({"channel":1,"id":42,"left_product_id":0,
        "left_product_sn":"","right_product_id":7,"right_product_sn":"R7","desc":"mine"})"))
        << "no responses element: no responses in the header";
    EXPECT_EQ(call.data, Json::parse(R"({"rightFittingRecord":{"Responses":[]}})"));

    // An unknown state gets a failure with a text and never reaches the bridge. The two requests
    // after it lack the channel or the data and get no reply at all.
    Json deleted =
        result("setFitDatatoNoah", Json{{"channel", 0}, {"data", {{"state", "delete"}}}});
    EXPECT_EQ(deleted["success"], false);
    EXPECT_TRUE(deleted["data"].is_string());
    EXPECT_EQ(bridgeCalls(), Lines{});
    expectNoReply("setFitDatatoNoah", Json{{"data", {{"state", "add"}}}});
    expectNoReply("setFitDatatoNoah", Json{{"channel", 0}});
    EXPECT_EQ(bridgeCalls(), Lines{});
}

TEST_F(NoahActions, TheDescriptionDefaultsToTheEarsOfTheChannel) {
    start();
    const std::pair<int, const char*> cases[] = {
        {0, "Left Ear Fitting"}, {1, "Right Ear Fitting"}, {2, "Both Ears Fitting"}, {5, ""}};
    for (const auto& [channel, description] : cases) {
        // With no records given, the fitting still goes to Noah with an empty data object; an
        // unknown channel such as 5 only leaves the description empty.
        result("setFitDatatoNoah", Json{{"channel", channel}, {"data", {{"state", "Add"}}}});
        Lines lines = bridgeCalls();
        ASSERT_EQ(lines.size(), 1u) << channel;
        FitCall call = ParseFitCall(lines[0]);
        EXPECT_EQ(call.description, description);
        EXPECT_EQ(call.header["desc"], description);
        EXPECT_EQ(call.data, Json::object());
    }
}

TEST_F(NoahActions, NoahsAnswerToAFittingDecidesTheReply) {
    start();
    struct Case {
        const char* answer;
        bool success;
        const char* data;  // nullptr: any error text
    };
    // Here "success" is a code where 0, or no member at all, means stored. That is why true counts
    // as a failure, the opposite of its meaning in the client answers further down.
    const Case cases[] = {
        {R"({"success":0,"msg":"kept"})", true, "kept"},
        {R"({"msg":"kept"})", true, "kept"},
        {R"({"success":1,"msg":"locked"})", false, "locked"},
        {R"({"success":true,"msg":"odd"})", false, "odd"},
        {"", false, nullptr},
        {"not json", false, nullptr},
    };
    for (const auto& c : cases) {
        for (const char* method : {"AddFitAction", "ModFitAction"}) {
            answers({{method, c.answer}});
            const char* state = method == std::string("AddFitAction") ? "add" : "Modify";
            // The id is sent with both states, so one request shape serves adding and modifying.
            Json reply = result("setFitDatatoNoah",
                                Json{{"channel", 0}, {"data", {{"state", state}, {"id", 3}}}});
            EXPECT_EQ(reply["success"], c.success) << method << " " << c.answer;
            if (c.data != nullptr)
                EXPECT_EQ(reply["data"], c.data) << method << " " << c.answer;
            else
                EXPECT_FALSE(reply["data"].get<std::string>().empty()) << method << " " << c.answer;
        }
    }
}

TEST_F(NoahActions, AFailingBridgeCallIsAnsweredAsAFailure) {
    // The variable takes several method names separated by commas, so one start covers all three
    // failures.
    setenv("VELTARO_NOAH_FAIL", "AddFitAction,ModFitAction,LoadFitData", 1);
    start();
    EXPECT_EQ(result("setFitDatatoNoah", Json{{"channel", 0}, {"data", {{"state", "add"}}}}),
              Json::parse(R"({"success":false,"data":"Noah bridge: AddFitAction failed"})"));
    EXPECT_EQ(result("setFitDatatoNoah", Json{{"channel", 0}, {"data", {{"state", "Modify"}}}}),
              Json::parse(R"({"success":false,"data":"Noah bridge: ModFitAction failed"})"));
    EXPECT_EQ(result("LoadFitDataFromNoah", Json{{"dataid", 4}}),
              Json::parse(R"({"success":false,"data":"Noah bridge: LoadFitData failed"})"));
}

TEST_F(NoahActions, StoredFittingDataIsLoadedById) {
    start();
    EXPECT_EQ(result("LoadFitDataFromNoah", Json{{"dataid", 9}}),
              Json::parse(R"({"success":false,"data":"cannot find"})"));
    answers({{"LoadFitData", R"({"leftFittingRecord":{"Responses":[1]}})"}});
    // The id may also come as a text: "10" is recorded as the same kind of call as a number.
    EXPECT_EQ(result("LoadFitDataFromNoah", Json{{"dataid", "10"}}),
              Json::parse(R"({"success":true,"data":{"leftFittingRecord":{"Responses":[1]}}})"));
    answers({{"LoadFitData", "{broken"}});
    EXPECT_EQ(result("LoadFitDataFromNoah", Json{{"dataid", 11}})["success"], false);
    expectNoReply("LoadFitDataFromNoah", Json::object());
    // The three ids given were asked for; the request without a dataid made no call.
    EXPECT_EQ(bridgeCalls(), (Lines{"LoadFitData 9", "LoadFitData 10", "LoadFitData 11"}));
}

// A Noah client: two sessions, two audiograms (the later one counts), three fitting actions
// of which one cannot be read, and an action of another kind.
Json ClientWithSessions() {
    // In this data, code 133 with format 0 marks a fitting and code 1 with format 500 an
    // audiogram. A fitting's "data" is a JSON text, an audiogram's an object. The empty session
    // has no actions and must be passed over.
    return Json::parse(R"({"id":5,"firstname":"Ann","lastname":"Lee","number":"N5",
      "birthday":"1950-02-03","gender":2,"extra":"ignored","sessions":[
       {"actions":[
         {"datatype_code":1,"datatype_format":500,"data":{"right":{"A1000":40}}},
         {"datatype_code":133,"datatype_format":0,"id":7,"desc":"first","data":"{\"x\":1}",
          "createdate":"2020-01-01","lastmodifiedDate":"2020-01-02"},
         {"datatype_code":133,"datatype_format":0,"id":8,"desc":"broken","data":"{oops"},
         {"datatype_code":2,"datatype_format":500,"id":1}]},
       {},
       {"actions":[
         {"datatype_code":133,"datatype_format":0,"id":9,"desc":"second","data":"[2]",
          "createdate":"2021-01-01","lastmodifiedDate":"2021-01-02"},
         {"datatype_code":1,"datatype_format":500,
          "data":{"right":{"A500":30,"A2000":50,"B1":1},"left":{}}}]}]})");
}

std::string Answer(bool success, const Json& msg) {
    return Json{{"success", success}, {"msg", msg}}.dump();
}

TEST_F(NoahActions, TheClientListsFittingActionsAndTheLastAudiogram) {
    start();
    answers({{"GetClientData", Answer(true, ClientWithSessions())}});
    Json reply = result("setClientFromNoah", Json{{"type", 100}, {"fitid", 9}});
    // The sessions of the reply are the readable fittings in one flat list: id 8 is dropped for
    // its broken data, id 9 is marked because it equals fitid, and "extra" is not passed on. The
    // audiogram is the one from the last session.
    EXPECT_EQ(reply, Json::parse(R"({"success":true,"data":{"id":5,"firstname":"Ann",
      "lastname":"Lee","number":"N5","birthday":"1950-02-03","gender":2,"sessions":[
       {"id":7,"desc":"first","data":{"x":1},"createdate":"2020-01-01",
        "lastmodifiedDate":"2020-01-02"},
       {"id":9,"selected":true,"desc":"second","data":[2],"createdate":"2021-01-01",
        "lastmodifiedDate":"2021-01-02"}],
      "audiogram":{"right":{"A500":30,"A2000":50,"B1":1},"left":{}}}})"));
    EXPECT_EQ(bridgeCalls(),
              (Lines{"Connect2Noah 0", "SetSwitchPatientDisconnect true", "GetClientData"}));

    // The right ear is stored gap-filled, the left one without thresholds: the targets of both
    // equal those of the same curves given to "getTarget".
    const Json right = {30, 30, 30, 36, 40, 46, 50, 50, 50, 50, 50};
    const Json none = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    Json targets = result("getLastTarget", Json{{"channel", 2}, {"programType", 0}});
    Json expected = result(
        "getTarget", Json::array({{{"channel", 0}, {"programType", 0}, {"audiogram", none}},
                                  {{"channel", 1}, {"programType", 0}, {"audiogram", right}}}));
    EXPECT_EQ(targets, expected);

    // Type 101 asks GetClientData and the other types SelectClient, so both need an answer. A msg
    // that is no object, or an empty one, still gives a successful reply, with id 0, empty texts
    // and an empty session list.
    answers({{"GetClientData", Answer(true, "x")}, {"SelectClient", Answer(true, Json::object())}});
    EXPECT_EQ(result("setClientFromNoah", Json{{"type", 101}})["data"]["sessions"], Json::array());
    EXPECT_EQ(result("setClientFromNoah", Json{{"type", 99}})["data"]["id"], 0);
    EXPECT_EQ(result("setClientFromNoah", Json::object())["data"]["firstname"], "")
        << "no type counts as -1";
    EXPECT_EQ(bridgeCalls(), (Lines{"GetClientData", "SelectClient", "SelectClient"}))
        << "only type 100 connects";
    // The client chosen last has no audiogram, so the curves stored from the first one must be
    // gone.
    EXPECT_EQ(result("getLastTarget", Json{{"channel", 1}, {"programType", 0}}),
              result("getTarget", Json{{"channel", 1}, {"programType", 0}, {"audiogram", none}}))
        << "a client without an audiogram leaves -1 at every point";
}

// The reply takes the answer's members instead of copying them: a value must still come out as
// its text would have read back, and an unreadable one must still be left out.
TEST_F(NoahActions, FittingMembersThatAreNotTextsAreOfferedAsTheirTextsReadBack) {
    start();
    // A number becomes its text, so 7 turns into "7", and a null or missing text becomes empty.
    // Data that is already JSON is kept as it is, even a plain 3, but actions 3 and 4 are left out
    // because null or absent data reads back as no JSON.
    const Json client = Json::parse(R"({"sessions":[{"actions":[
        {"datatype_code":133,"datatype_format":0,"id":1,"desc":7,"data":{"x":[1,2.5,"t"]},
         "createdate":20200101,"lastmodifiedDate":null},
        {"datatype_code":133,"datatype_format":0,"id":2,"data":3},
        {"datatype_code":133,"datatype_format":0,"id":3,"desc":"null data","data":null},
        {"datatype_code":133,"datatype_format":0,"id":4,"desc":"no data"}]}]})");
    answers({{"GetClientData", Answer(true, client)}});
    EXPECT_EQ(result("setClientFromNoah", Json{{"type", 100}})["data"]["sessions"], Json::parse(R"([
        {"id":1,"desc":"7","data":{"x":[1,2.5,"t"]},"createdate":"20200101","lastmodifiedDate":""},
        {"id":2,"desc":"","data":3,"createdate":"","lastmodifiedDate":""}])"));
}

TEST_F(NoahActions, ACancelledClientSelectionSendsNoReplyAndForgetsTheAudiogram) {
    start();
    answers({{"GetClientData", Answer(true, ClientWithSessions())}});
    // Stores an audiogram first, so that there is something to forget.
    result("setClientFromNoah", Json{{"type", 100}});
    // A client answer counts only when "success" is true itself: false, a missing member and the
    // number 1 all end without a reply.
    for (const char* answer :
         {R"({"success":false,"msg":"cancelled"})", R"({"msg":{}})", R"({"success":1,"msg":{}})"}) {
        // The two types below reach different bridge methods, so both get the same answer.
        answers({{"GetClientData", answer}, {"SelectClient", answer}});
        expectNoReply("setClientFromNoah", Json{{"type", 101}});
        expectNoReply("setClientFromNoah", Json{{"type", 1}});
    }
    const Json none = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Equal targets for an empty curve show that the stored right ear was dropped, although no
    // reply was sent.
    EXPECT_EQ(result("getLastTarget", Json{{"channel", 1}, {"programType", 0}}),
              result("getTarget", Json{{"channel", 1}, {"programType", 0}, {"audiogram", none}}));
}

// Texts nested far past any record: copying or writing them recursed until the stack ended
// (signal 11). A client answer we cannot read left the front end waiting for good.
TEST_F(NoahActions, DeepOrUnreadableAnswersAreAnsweredAsFailures) {
    // Valid JSON of 1.2 million brackets, so the refusal is due to its depth and not to its
    // syntax.
    const std::string nested = std::string(600000, '[') + std::string(600000, ']');
    const std::string deep = R"({"success":true,"msg":)" + nested + "}";
    start();
    struct Case {
        const char* name;
        std::string answer;
    };
    // The depth is tried directly in msg and again inside an audiogram. 1e300 is a valid JSON
    // number but fits no integer, so it must be refused before it is converted.
    const Case clients[] = {
        {"deep msg", deep},
        {"deep audiogram", R"({"success":true,"msg":{"sessions":[{"actions":[{"datatype_code":1,)"
                           R"("datatype_format":500,"data":)" +
                               nested + "}]}]}}"},
        {"not JSON", "not json"},
        {"id as a text", Answer(true, {{"id", "x"}})},
        {"id beyond any integer", Answer(true, Json::parse(R"({"id":1e300})"))},
        {"gender beyond any integer", Answer(true, Json::parse(R"({"gender":-1e300})"))},
    };
    for (const auto& c : clients) {
        answers({{"GetClientData", c.answer}});
        Json reply = result("setClientFromNoah", Json{{"type", 100}});
        EXPECT_EQ(reply["success"], false) << c.name;
        EXPECT_TRUE(reply["data"].is_string()) << c.name;
    }
    // Here the deep text is the whole answer in one case and the msg in the other; each method
    // refuses it with its own message.
    answers({{"LoadFitData", nested}, {"AddFitAction", deep}});
    EXPECT_EQ(result("LoadFitDataFromNoah", Json{{"dataid", 3}}),
              Json::parse(R"({"success":false,"data":"the fitting data from Noah is not JSON"})"));
    EXPECT_EQ(result("setFitDatatoNoah", Json{{"channel", 0}, {"data", {{"state", "add"}}}}),
              Json::parse(R"({"success":false,"data":"the answer of Noah is not a JSON object"})"));
    // A deep record from the front end is left out like an unreadable one, never copied.
    answers(Json::object());
    // Drops the calls recorded so far, so that the one expected below stands alone.
    bridgeCalls();
    // The record travels as a text inside the request, so the request itself is not deep; the
    // depth appears only when the record is parsed. The fitting is still stored, with empty data.
    Json data = {{"state", "add"}, {"leftFittingRecord", nested}};
    EXPECT_EQ(result("setFitDatatoNoah", Json{{"channel", 0}, {"data", data}})["success"], true);
    Lines calls = bridgeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(ParseFitCall(calls[0]).data, Json::object());
    // An exit status of 0 shows that the program outlived all these texts and ended normally.
    EXPECT_EQ(closeAndWait(), 0);
}

TEST_F(NoahActions, WithoutAConnectionTheLastErrorIsAnswered) {
    start();
    // Type 101 does not connect by itself, and since nothing has failed yet the last error is
    // still empty.
    EXPECT_EQ(result("setClientFromNoah", Json{{"type", 101}}),
              Json::parse(R"({"success":false,"data":""})"));
    EXPECT_EQ(bridgeCalls(), Lines{});

    setenv("VELTARO_NOAH_FAIL", "Connect2Noah", 1);
    restart();
    const Json failed =
        Json::parse(R"({"success":false,"data":"Noah bridge: Connect2Noah failed"})");
    EXPECT_EQ(result("setClientFromNoah", Json{{"type", 100}}), failed);
    // Type 5 repeats the error left by type 100 without trying again, which is why only one
    // connect call is recorded below.
    EXPECT_EQ(result("setClientFromNoah", Json{{"type", 5}}), failed);
    EXPECT_EQ(bridgeCalls(), Lines{"Connect2Noah 0"});

    setenv("VELTARO_NOAH_FAIL", "create", 1);
    restart();
    EXPECT_EQ(result("setClientFromNoah", Json{{"type", 100}}),
              Json::parse(R"({"success":false,"data":"the Noah bridge object is not available"})"));
    // With no bridge object, a type that never connects also reports that cause, unlike the empty
    // text at the top of this test.
    Json unbridged = result("setClientFromNoah", Json{{"type", 101}});
    EXPECT_EQ(unbridged["success"], false);
    EXPECT_EQ(unbridged["data"], "the Noah bridge object is not available");
}

TEST_F(NoahActions, AHandedOverFitReachesTheBridgeAndTheFrontEnd) {
    // The fit has to be handed over before the start: the program then connects, fetches the
    // client and loads the fitting without any request from the front end.
    setNoah("FitID", 7);
    answers({{"GetClientData", Answer(true, ClientWithSessions())},
             {"LoadFitData", R"({"rightFittingRecord":{}})"}});
    start();
    // Two messages arrive unasked, the client before its fitting. Each wait is limited to 20
    // seconds, and both results are checked before they are used.
    auto client = front_.receive(20s);
    auto fitting = front_.receive(20s);
    ASSERT_TRUE(client && fitting);
    EXPECT_EQ((*client)["action"], "setClientFromNoah");
    // The first listed fitting has id 7, the FitID handed over, so it is marked just as a fitid in
    // a request would mark it.
    EXPECT_EQ((*client)["result"]["data"]["sessions"][0]["selected"], true);
    EXPECT_EQ((*fitting)["action"], "LoadFitDataFromNoah");
    EXPECT_EQ((*fitting)["result"],
              Json::parse(R"({"success":true,"data":{"rightFittingRecord":{}}})"));
    EXPECT_EQ(bridgeCalls(), (Lines{"Connect2Noah 0", "SetSwitchPatientDisconnect true",
                                    "GetClientData", "LoadFitData 7"}));
}

}  // namespace
}  // namespace vt::test
