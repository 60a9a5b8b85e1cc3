// What a front-end developer meets first, through the real link to the built program: a name
// the facade does not know, a request of the wrong form, an old programming box. Each answer
// must say what went wrong, and the log must name the cause.
#include <string>

#include "SessionRun.h"

namespace {

using vt::test::Json;

// Hand-built requests go to the running program, and both the replies and the log text are
// compared with exact expectations. FrontEndAnswers detects both ears before each test, so its
// tests start from a successful detection with no "get" sent yet. OldFirmwareBox instead prepares
// a bench file before its base class is built, and there the detection itself is what gets tested.
// Messages are built here, and the session name tells one exchange from another, as with the
// "ping" that marks the end of a dropped request.
Json request(const char* action, Json params, const std::string& session = "a") {
    return Json{{"action", action}, {"session", session}, {"params", std::move(params)}};
}

class FrontEndAnswers : public vt::test::SessionRun {
protected:
    void SetUp() override {
        // The base class goes first because ask() needs the running program. If an ASSERT fails
        // here, googletest does not run the test body.
        SessionRun::SetUp();
        detected_ = ask(request("detectRead", {{"interface", 2}, {"left", 8}, {"right", 8}}));
        ASSERT_EQ(detected_.size(), 2u) << detected_.dump();
        ASSERT_EQ(detected_[0]["success"], true) << detected_.dump();
    }

    // The log written after `sent`, once a "getSysInfo" sent after `sent` is answered.
    std::string logAfter(const Json& sent) {
        // The length of the log before sending marks where the new text starts, which holds as
        // long as the log only grows.
        const std::string before = vt::test::readFile(folder_ / "log.txt");
        // Sent without waiting, since a dropped request brings no reply. The answer to the ping
        // shows that the program has got past it.
        front_.send(sent.dump());
        ask(request("getSysInfo", Json::array(), "ping"));
        return vt::test::readFile(folder_ / "log.txt").substr(before.size());
    }

    Json detected_;
};

// What docs/protocol.md says of the order of actions and of the program numbers.
TEST_P(FrontEndAnswers, ActionsBeforeTheirPrerequisitesAnswerAsTheProtocolSays) {
    // These two checks must stay ahead of the first "get" in this test, because they expect the
    // refusal given while nothing has been read: errCode 2.
    const Json noCache = Json::parse(R"([{"channel":0,"success":false,"errCode":2}])");
    EXPECT_EQ(ask(request("autofit", {{"channel", 0}, {"program", 1}})), noCache)
        << "autofit before a get";
    EXPECT_EQ(ask(request("getAutofitParam", {{"channel", 0}, {"program", 1}})), noCache);
    // No client from Noah: the target of all-zero thresholds, not a refusal.
    const Json target = ask(request("getLastTarget", {{"channel", 0}, {"programType", 0}}));
    ASSERT_EQ(target.size(), 1u) << target.dump();
    EXPECT_EQ(target[0]["success"], true) << target.dump();
    EXPECT_EQ(target[0]["TargetFR"]["50"].size(), 11u) << target.dump();

    // Programs 1 to 4 are there whatever count the instrument switches through.
    const Json count = ask(request("getProgramNo", {{"channel", 0}}));
    ASSERT_EQ(count.size(), 1u) << count.dump();
    // This action answers the count as text while detectRead gives a number, hence the conversion:
    // 4 is compared as "4".
    EXPECT_EQ(count[0]["programNo"], std::to_string(detected_[0]["programNo"].get<int>()));
    // Program 0 asks for every program, so the reply holds four entries and program pg sits at
    // index pg - 1.
    const Json all = ask(request("get", {{"channel", 0}, {"program", 0}, {"AllParam", 1}}));
    ASSERT_EQ(all.size(), 1u) << all.dump();
    ASSERT_EQ(all[0]["BasicPA"].size(), 4u) << all.dump();
    for (int pg = 1; pg <= 4; ++pg) {
        const Json& program = all[0]["BasicPA"][pg - 1];
        EXPECT_EQ(program["Program"], pg) << "the AllParam form spells it with a capital";
        EXPECT_FALSE(program.contains("program"));
    }
    const Json listed =
        ask(request("get", {{"channel", 0}, {"program", 2}, {"BasicPA", {"MatrixGain"}}}));
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    // The whole list is compared, so a member that was not asked for would fail it too; the order
    // of the keys does not matter.
    EXPECT_EQ(listed[0]["BasicPA"], Json::parse(R"([{"MatrixGain":15,"program":2}])"))
        << "the list form spells it in lower case";
}

TEST_P(FrontEndAnswers, AnUnknownParameterNameFailsItsEarInsteadOfAnsweringTheNameBefore) {
    // The reply for the known name alone is the reference that the mixed requests below are
    // measured against.
    const Json known = ask(request("getDetail", {{"channel", 2}, {"paName", {"MatrixGain"}}}));
    ASSERT_EQ(known.size(), 2u) << known.dump();
    ASSERT_EQ(known[0]["success"], true) << known.dump();
    // "Gain" is a name of other families: Kestal6 has none.
    for (const char* unknown : {"Nosuch", "Gain"}) {
        const Json got =
            ask(request("getDetail", {{"channel", 2}, {"paName", {"MatrixGain", unknown}}}));
        // The unknown name comes second, so a range left over from the name before would show up
        // as MatrixGain's range under the wrong key. The ear as a whole fails, yet keeps the range
        // already found.
        ASSERT_EQ(got.size(), 2u) << got.dump();
        for (int ear = 0; ear < 2; ++ear) {
            EXPECT_EQ(got[ear]["success"], false) << unknown << ": " << got.dump();
            EXPECT_FALSE(got[ear].contains("errCode")) << got.dump();
            EXPECT_EQ(got[ear]["paRange"]["MatrixGain"], known[ear]["paRange"]["MatrixGain"])
                << "the names before stay";
            EXPECT_FALSE(got[ear]["paRange"].contains(unknown))
                << unknown << " must not carry the range of the name asked before";
        }
    }
}

TEST_P(FrontEndAnswers, ADroppedRequestNamesTheMemberOfTheWrongForm) {
    // Reading both ears first rules out the errCode 2 refusal that some actions give before a
    // "get", leaving the form of the member as the cause.
    ask(request("get", {{"channel", 2}, {"program", 0}, {"AllParam", 1}}));
    // In nlohmann's brace lists, pairs that start with a text become an object and anything else
    // an array: {{"1k", 40}} is {"1k":40}, while {"MatrixGain"} is a list of one name. The log
    // counts items from 1, even when "params" is a single object.
    const struct {
        Json sent;
        const char* logged;
    } cases[] = {
        {request(
             "getResponseRange",
             {{"channel", 0}, {"program", 1}, {"GetRespone", {50}}, {"BasicPA", {"MatrixGain"}}}),
         "getResponseRange: \"BasicPA\" of item 1 is an array, not an object"},
        {request("copyProgram", {{"sourceCH", 0}, {"sourcePG", 1}, {"target", "1"}}),
         "copyProgram: \"target\" of item 1 is a text, not an array"},
        {request("getTarget", {{"channel", 0}, {"audiogram", {{"1k", 40}}}, {"programType", 0}}),
         "getTarget: \"audiogram\" of item 1 is an object, not an array of numbers"},
        {request("get", {{"channel", "left"}, {"program", 1}, {"AllParam", 1}}),
         "get: \"channel\" is not a number: \"left\""},
    };
    for (const auto& c : cases) {
        const std::string logged = logAfter(c.sent);
        EXPECT_NE(logged.find("request dropped: " + std::string(c.logged)), std::string::npos)
            << c.sent.dump() << "\nlogged:\n"
            << logged;
        // The log must use the program's own wording and not the exception text of the JSON
        // library.
        EXPECT_EQ(logged.find("json.exception"), std::string::npos) << logged;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FrontEndAnswers, ::testing::Values(8),
                         [](const auto&) { return std::string("Kestal6"); });

// The bench example of an old HI-PRO, with each family that reaches the box through its own
// driver: the box's own code, not "no instrument answered".
const char* instrumentOf(int family) {
    // The name serves as bench instrument, file name and test name, so two families in the list
    // below must not share one. Family 8 takes the default.
    switch (family) {
        case 6:
            return "ulmar";
        case 3:
            return "tovrek";
        case 9:
            return "kestal4";
        case 10:
            return "kestal8";
        default:
            return "kestal6";
    }
}

class OldFirmwareBox : public vt::test::BenchSessionRun {
protected:
    // The settings file must exist before the base class is constructed, so benchFile() is static
    // and uses no member of this object.
    OldFirmwareBox() : BenchSessionRun(benchFile(GetParam())) {}
    static std::string benchFile(int family) {
        // One directory serves all the families and lasts until the process ends. Each family
        // writes its own file there, such as ulmar.txt for 6.
        static vt::test::TempDir dir;
        const auto file = dir / (std::string(instrumentOf(family)) + ".txt");
        const std::string instrument = instrumentOf(family);
        vt::test::writeFile(
            file, "left = " + instrument + "\nright = " + instrument + "\nhipro.firmware = 2.05\n");
        return file.string();
    }
};

TEST_P(OldFirmwareBox, DetectionAnswersAndLogsTheBoxsCode) {
    for (const char* action : {"detectRead", "detect"}) {
        const Json got = ask(request(
            action, {{"interface", 0}, {"left", GetParam()}, {"right", GetParam()}}, action));
        // Both ears must be listed in channel order even though neither was detected.
        EXPECT_EQ(got, Json::parse(R"([{"channel":0,"success":false,"errCode":205},
                                       {"channel":1,"success":false,"errCode":205}])"))
            << action;
        const std::string log = vt::test::readFile(folder_ / "log.txt");
        for (const char* ear : {"left", "right"}) {
            // The log is read whole on each pass. The colon after the action keeps the passes
            // apart: "detect: the left" does not match a line that starts with "detectRead:".
            EXPECT_NE(log.find(std::string(action) + ": the " + ear +
                               " ear was not detected: facade code 205, errCode 205"),
                      std::string::npos)
                << action << " " << ear << "\n"
                << log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, OldFirmwareBox, ::testing::Values(8, 9, 10, 6, 3),
                         [](const auto& info) { return std::string(instrumentOf(info.param)); });

}  // namespace
