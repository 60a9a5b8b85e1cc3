// Failed steps over the link, against the built VeltaroFit and Devbridge: an ear whose detection
// failed is failed by every action that would write or fit it while the other ear is answered as
// ever, a facade that refuses a fit is answered, and a malformed "set" sends nothing.
#include "SessionRun.h"

namespace {

using vt::test::Json;

using FailedStep = vt::test::BenchFileRun;

// The left ear holds an instrument, the right slot is empty: its detection fails.
class FailedDetection : public FailedStep {
protected:
    void SetUp() override {
        useBench("left = kestal6\nright = none\n");
        FailedStep::SetUp();
        const Json detected = ask("detectRead", {{"interface", 0}, {"left", 8}, {"right", 8}});
        ASSERT_EQ(detected.size(), 2u) << detected.dump();
        ASSERT_EQ(detected[0]["success"], true) << detected.dump();
        ASSERT_EQ(detected[1]["success"], false) << detected.dump();
        const Json got = ask("get", {{"channel", 0}, {"program", 0}, {"AllParam", 1}});
        ASSERT_EQ(got.size(), 1u) << got.dump();
        ASSERT_EQ(got[0]["success"], true) << got.dump();
    }
};

TEST_P(FailedDetection, WritingAnEarWithoutAnInstrumentFailsItAndTheOtherEarIsWritten) {
    const Json write = {{"channel", 2}, {"updateType", 0}, {"audioOn", true}};
    for (const char* action : {"write", "save", "writeSave"}) {
        EXPECT_EQ(ask(action, write), Json::parse(R"([{"channel":0,"success":true},
                                  {"channel":1,"success":false,"errCode":-1}])"))
            << action << ": a failed detection is no simulation";
    }
}

TEST_P(FailedDetection, EveryEarOfARequestForAProgramNeverReadIsAnswered) {
    struct Case {
        const char* action;
        Json params;
        Json right;  // the right ear's element
    };
    const Case cases[] = {
        {"set",
         {{"channel", 2}, {"program", 1}, {"BasicPA", {{"MatrixGain", {{"0", 30}, {"1", 30}}}}}},
         Json::parse(R"({"channel":1,"success":false,"errCode":2,"program":1})")},
        {"autofit",
         {{"channel", 2}, {"program", 0}},
         Json::parse(R"({"channel":1,"success":false,"errCode":2})")},
        {"getAutofitParam",
         {{"channel", 2}, {"program", 1}},
         Json::parse(R"({"channel":1,"success":false,"errCode":2})")},
        {"guiOverallGain",
         {{"channel", 2}, {"program", 1}, {"span", 1}},
         Json::parse(R"({"channel":1,"success":false,"program":1,"errCode":2})")},
    };
    for (const Case& c : cases) {
        const Json result = ask(c.action, c.params);
        ASSERT_EQ(result.size(), 2u) << c.action << ": " << result.dump();
        EXPECT_EQ(result[0]["success"], true) << c.action << ": " << result.dump();
        EXPECT_EQ(result[1], c.right) << c.action;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FailedDetection, ::testing::Values(8),
                         [](const auto&) { return std::string("Kestal6"); });

// The simulation box: nothing to fail, only the request itself.
class MalformedSet : public FailedStep {};

TEST_P(MalformedSet, ABadResponseLevelSendsNothingAndGetsNoReply) {
    const Json detected =
        ask("detectRead",
            {{"interface", 2}, {"left", 8}, {"right", 8}, {"left_id", 1220}, {"right_id", 1220}});
    ASSERT_EQ(detected.size(), 2u) << detected.dump();
    const Json asked = {{"channel", 0}, {"program", 1}, {"BasicPA", {"MatrixGain"}}};
    const Json before = ask("get", asked);
    ASSERT_EQ(before.size(), 1u) << before.dump();

    const Json bad = {{"action", "set"},
                      {"session", "bad"},
                      {"params",
                       {{"channel", 0},
                        {"program", 1},
                        {"BasicPA", {{"MatrixGain", 25}}},
                        {"GetRespone", {50, nullptr}}}}};
    const Json ping = {{"action", "getSysInfo"}, {"session", "ping"}, {"params", Json::array()}};
    front_.send(bad.dump() + ping.dump());
    const auto reply = front_.receive(std::chrono::seconds(30));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["session"], "ping") << "the malformed request keeps its silence";

    EXPECT_EQ(ask("get", asked), before) << "nothing of it was sent or cached";
}

INSTANTIATE_TEST_SUITE_P(Families, MalformedSet, ::testing::Values(8),
                         [](const auto&) { return std::string("Kestal6"); });

// A Kestal4 instrument the front end names as a Kestal6: the facade's autofit, which that
// platform does not offer, refuses the fit.
class RefusedFit : public FailedStep {
protected:
    void SetUp() override {
        useBench("left = kestal4\nright = kestal6\n");
        FailedStep::SetUp();
    }
};

TEST_P(RefusedFit, AFitTheFacadeRefusedIsAnsweredForItsEar) {
    const Json detected = ask("detectRead", {{"interface", 0}, {"left", 8}, {"right", 8}});
    ASSERT_EQ(detected.size(), 2u) << detected.dump();
    ASSERT_EQ(ask("get", {{"channel", 2}, {"program", 0}, {"AllParam", 1}}).size(), 2u);
    ask("getTarget", {{"channel", 2},
                      {"audiogram", {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
                      {"programType", 0}});
    for (const char* action : {"autofit", "getAutofitParam"}) {
        const Json result = ask(action, {{"channel", 2}, {"program", 1}});
        ASSERT_EQ(result.size(), 2u) << action << ": " << result.dump();
        EXPECT_EQ(result[0]["success"], false) << action << ": " << result.dump();
        EXPECT_EQ(result[0]["errCode"], 4) << action << ": not available on the platform";
        EXPECT_EQ(result[1]["success"], true) << action << ": " << result.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RefusedFit, ::testing::Values(9),
                         [](const auto&) { return std::string("Kestal4"); });

// Two Kestal6 instruments of one program each over HI-PRO; the first get switches the left one
// through the programs it lacks, and the exchange of such a switch fails (frame 50 of the
// session: the second of the left ear's switches).
class FailedProgramSwitch : public FailedStep {
protected:
    void SetUp() override {
        useBench("left = kestal6\nright = kestal6\nhipro.fail = ExecuteCommandSequence:" +
                 std::to_string(GetParam()) + "\n");
        FailedStep::SetUp();
    }
};

// Would catch: a program switch the instrument took but whose exchange failed, answered as
// success because the program lies beyond the instrument's count.
TEST_P(FailedProgramSwitch, AFailedSwitchToAProgramTheInstrumentLacksFailsTheGet) {
    const Json detected = ask("detectRead", {{"interface", 0}, {"left", 8}, {"right", 8}});
    ASSERT_EQ(detected.size(), 2u) << detected.dump();
    const Json got = ask("get", {{"channel", 2}, {"program", 1}, {"BasicPA", {"MatrixGain"}}});
    ASSERT_EQ(got.size(), 2u) << got.dump();
    EXPECT_EQ(got[0]["success"], false) << got.dump();
    EXPECT_TRUE(got[0].contains("errCode")) << got.dump();
    EXPECT_EQ(got[1]["success"], true) << "the right ear's exchanges were whole: " << got.dump();
}

INSTANTIATE_TEST_SUITE_P(Families, FailedProgramSwitch, ::testing::Values(50),
                         [](const auto&) { return std::string("Kestal6"); });

// The CF2 box unplugged from its first call: "get" fails part-way and caches a program without
// its type. A fit of that program used to end the request without a reply.
class UnpluggedBox : public FailedStep {
protected:
    void SetUp() override {
        useBench("left = ulmar\nright = ulmar\ncf2.unplug_after = 1\n");
        FailedStep::SetUp();
    }
};

TEST_P(UnpluggedBox, AFitOfAProgramReadPartWayIsAnsweredForBothEars) {
    ask("detectRead", {{"interface", 4}, {"left", GetParam()}, {"right", GetParam()}});
    ask("get", {{"channel", 2}, {"program", 1}, {"BasicPA", {"MatrixGain"}}});
    for (const char* action : {"autofit", "getAutofitParam"}) {
        const Json result = ask(action, {{"channel", 2}, {"program", 1}});
        ASSERT_EQ(result.size(), 2u) << action << ": " << result.dump();
        for (const Json& element : result) {
            EXPECT_EQ(element["success"], false) << action << ": " << result.dump();
            EXPECT_TRUE(element.contains("errCode")) << action << ": " << result.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, UnpluggedBox, ::testing::Values(38),
                         [](const auto&) { return std::string("Ulmar"); });

}  // namespace
