// The ear a request is not about, over the link with the Kestal6 family: a refused side switch
// fits nothing on the instrument the facade stayed on, and a both-ears "set" with curves gives
// the instrument it lent a program to back exactly what it held, permanent memory included.
#include "SessionRun.h"

namespace {

using vt::test::Json;

class OtherEar : public vt::test::SessionRun {
protected:
    Json request(const std::string& action, const Json& params) {
        return {
            {"action", action}, {"session", "s" + std::to_string(++sessions_)}, {"params", params}};
    }
    Json ask(const std::string& action, const Json& params) {
        return SessionRun::ask(request(action, params));
    }
    // What the driver holds for every program of both ears: detected afresh, so that nothing
    // comes from the logic layer's cache.
    Json programsAfresh(const Json& detectParams) {
        const Json detected = ask("detectRead", detectParams);
        EXPECT_TRUE(detected.is_array() && !detected.empty() && detected[0]["success"] == true)
            << detected.dump();
        const Json got = ask(
            "get",
            Json{{"channel", detectParams.value("channel", 2)}, {"program", 0}, {"AllParam", 1}});
        Json programs = Json::array();
        for (const Json& ear : got) programs.push_back(ear["BasicPA"]);
        return programs;
    }
    int sessions_ = 0;
};

TEST_P(OtherEar, ARefusedSideSwitchFitsNothingOnTheInstrumentTheFacadeStayedOn) {
    // Only the left ear is detected: the facade has no object for the right one.
    const Json leftOnly = {{"interface", 2}, {"channel", 0}, {"left", 8}, {"left_id", 1220}};
    const Json before = programsAfresh(leftOnly);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0].size(), 4u) << before.dump();

    EXPECT_EQ(ask("autofit", Json{{"channel", 1}, {"program", 0}}),
              Json::parse(R"([{"channel":1,"success":false,"errCode":2}])"));
    EXPECT_EQ(ask("getAutofitParam", Json{{"channel", 1}, {"program", 1}}),
              Json::parse(R"([{"channel":1,"success":false,"errCode":2}])"));
    EXPECT_EQ(ask("guiOverallGain", Json{{"channel", 1}, {"program", 0}, {"span", 5}}),
              Json::parse(R"([{"channel":1,"success":false,"program":0,"errCode":2}])"));
    EXPECT_EQ(ask("setProgramType", Json{{"channel", 1}, {"program", 1}, {"programType", 1}}),
              Json::array())
        << "a facade without the ear answers no text element";

    EXPECT_EQ(programsAfresh(leftOnly), before) << "the left instrument was not fitted";
}

// Permanent memory needs an instrument that keeps it: two simulated Kestal6 instruments on the
// bench, behind the HI-PRO stand-in.
class OtherEarOnTheBench : public OtherEar {
protected:
    void SetUp() override {
        const auto settings = dir_ / "bench.txt";
        vt::test::writeFile(settings, "left = kestal6\nright = kestal6\n");
        setenv("VELTARO_SIM", settings.c_str(), 1);
        setenv("VELTARO_TIME_SCALE", "0", 1);
        OtherEar::SetUp();
    }
    void TearDown() override {
        OtherEar::TearDown();
        unsetenv("VELTARO_SIM");
        unsetenv("VELTARO_TIME_SCALE");
    }
    // Whatever the facade holds for both ears goes into working and permanent memory.
    void writeAndSave() {
        for (const char* action : {"write", "save"}) {
            const Json result =
                ask(action, Json{{"channel", 2}, {"updateType", 0}, {"audioOn", true}});
            ASSERT_EQ(result.size(), 2u) << action << ": " << result.dump();
            for (const Json& ear : result) EXPECT_EQ(ear["success"], true) << action;
        }
    }
};

TEST_P(OtherEarOnTheBench, TheInstrumentLentAProgramForACurveGetsBackExactlyWhatItHeld) {
    const Json hipro = {{"interface", 0}, {"left", 8}, {"right", 8}};
    programsAfresh(hipro);
    // Product 1224 numbers its program types with holes: the front end's 6 is the device's 7.
    ASSERT_EQ(ask("changeProductID", Json{{"channel", 2}, {"productID", 1224}, {"save", 1}}).size(),
              2u);
    programsAfresh(hipro);
    ask("set", Json{{"channel", 0}, {"program", 1}, {"BasicPA", {{"PgType", 4}}}});
    ask("set", Json{{"channel", 1}, {"program", 1}, {"BasicPA", {{"PgType", 6}, {"InputMux", 4}}}});
    writeAndSave();
    const Json before = programsAfresh(hipro);  // the facade ends on the right ear
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before[1][0]["PgType"], 6) << before.dump();
    ASSERT_EQ(before[1][0]["InputMux"], 4) << before.dump();

    // The left ear's curve is built on the right instrument, the facade being there.
    const Json set = ask("set", Json{{"channel", 2},
                                     {"program", 1},
                                     {"BasicPA", {{"MatrixGain", {{"0", 30}}}}},
                                     {"GetRespone", {50}}});
    ASSERT_EQ(set.size(), 2u) << set.dump();
    for (const Json& ear : set) {
        EXPECT_EQ(ear["success"], true) << ear.dump();
        EXPECT_EQ(ear["frCurve"]["50"].size(), 65u) << ear.dump();
    }
    EXPECT_NE(set[0]["frCurve"], set[1]["frCurve"]) << "each ear's own curve";
    writeAndSave();

    const Json after = programsAfresh(hipro);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1], before[1]) << "the right instrument holds what it held";
    EXPECT_EQ(after[0][0]["MatrixGain"], 30) << "the left one took its change";
}

INSTANTIATE_TEST_SUITE_P(Families, OtherEarOnTheBench, ::testing::Values(8),
                         [](const auto&) { return std::string("Kestal6"); });

INSTANTIATE_TEST_SUITE_P(Families, OtherEar, ::testing::Values(8),
                         [](const auto&) { return std::string("Kestal6"); });

}  // namespace
