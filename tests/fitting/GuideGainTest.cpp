// The twelve guided-gain actions through GuideAdjust.
#include "FittingFixture.h"
#include "logiclayer/unGuideGain.h"

namespace vt::test {
namespace {

class GuideGain : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        fittedAndCached();
        LimitsDisabled = true;  // the limit step has a test of its own
    }
};

TEST_F(GuideGain, EveryProgramGetsSeventyTwoReportRecordsAndOneProgramEighteen) {
    run("guiLGain", Json{{"channel", 0}, {"program", 0}, {"span", 2}});
    run("guiLGain", Json{{"channel", 0}, {"program", 2}, {"span", 2}});
    EXPECT_EQ(script().reportSizes, (std::vector<std::size_t>{72, 18}));
    EXPECT_EQ(calls(), (Calls{"doLowGain(2,71,-1,0)", "doLowGain(2,17,1,0)"}));

    GuideReportSizes = {40, 10};  // the second build's sizes
    run("guiHGain", Json{{"channel", 0}, {"program", 0}, {"span", 1}});
    EXPECT_EQ(script().reportSizes.back(), 40u);
}

TEST_F(GuideGain, ElementAndScalarReportsUpdateTheCacheAndListWhatChangedInTheProgram) {
    for (int k = 4; k <= 9; ++k) script().report.push_back({"BEQGain", 10 + k, k, 0});
    script().report.push_back({"MatrixGain", 25, -1, 0});
    script().report.push_back({"MatrixGain", 27, -1, 1});  // another program: cached, not listed
    Json result = run("guiOverallGain", Json{{"channel", 0}, {"program", 1}, {"span", -1}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true,"program":1,
        "params":{"BEQGain":["4","5","6","7","8","9"],"MatrixGain":0},"span":-1}])"));
    EXPECT_EQ(calls().front(), "doOverallGain(65535,17,0,0)") << "span -1 as a 16-bit step";
    const Json& entry = HI[0].BasicPAList[0];
    EXPECT_EQ(entry["BEQGain"]["3"], 5);
    EXPECT_EQ(entry["BEQGain"]["4"], 14);
    EXPECT_EQ(entry["BEQGain"]["9"], 19);
    EXPECT_EQ(entry["MatrixGain"], 25);
    EXPECT_EQ(HI[0].BasicPAList[1]["MatrixGain"], 27);
}

TEST_F(GuideGain, TheAdjustedProgramIsBroughtWithinTheProductLimits) {
    LimitsDisabled = false;
    useLimits();  // row 3: OverGain 20, band limits 1..12, MPO 8
    script().report = {{"MatrixGain", 12, -1, 1}, {"MPO", 3, -1, 1}};
    HI[0].BasicPAList[1]["MPO"] = 3;
    run("guiMPO", Json{{"channel", 0}, {"program", 2}, {"span", 1}});
    const Calls log = calls();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetParam(MatrixGain[-1]=20 pg1 side0)"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "SetParam(MPO[-1]=8 pg1 side0)"), log.end());
    EXPECT_EQ(HI[0].BasicPAList[1]["MatrixGain"], 20);

    ProgramLimitExempt[0][1] = 1;
    run("guiMPO", Json{{"channel", 0}, {"program", 2}, {"span", 1}});
    EXPECT_EQ(calls(), Calls{"doMPO(1,17,1,0)"}) << "an exempt program keeps what the family chose";
}

TEST_F(GuideGain, BothEarsWithoutCurvesSwitchNoSideAndAFailureCarriesOnlyTheMappedCode) {
    SelectedSide = 1;
    fake_.answer("doFBCEnable", 20);
    Json result = run("guiFBCEnable", Json{{"channel", 2}, {"program", 1}, {"span", 1}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":false,"program":1,"errCode":4},
                                      {"channel":1,"success":true,"program":1,"params":{},"span":1}])"));
    EXPECT_EQ(calls(), (Calls{"doFBCEnable(1,17,0,0)", "doFBCEnable(1,17,0,1)"}));
}

TEST_F(GuideGain, CurvesOfTheOtherEarAreDrawnWithItsProgramLentToTheSelectedChip) {
    HI[1].BasicPAList[0]["MatrixGain"] = 31;
    HI[0].CurrentProgram = 0;
    Json result =
        run("SetHGain", Json{{"channel", 2}, {"program", 1}, {"span", 3}, {"GetRespone", {50}}});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[1]["frCurve"]["50"][0], 51);
    const Calls log = calls();
    std::vector<std::string> around;
    for (const std::string& call : log) {
        if (call.rfind("SetParam(", 0) == 0)
            around.push_back(call.find("MatrixGain[-1]=31 pg0 side0") != std::string::npos ? "lent"
                             : call.find("MatrixGain[-1]=22 pg0 side0") != std::string::npos
                                 ? "own"
                                 : "other");
        if (call == "GetFRArray(50,64,1)") around.push_back("curve");
    }
    EXPECT_EQ(around, (std::vector<std::string>{"lent", "curve", "own"}));
}

TEST_F(GuideGain, EachActionCallsItsOwnExport) {
    const std::pair<const char*, const char*> actions[] = {
        {"guiLGain", "doLowGain"},           {"guiHGain", "doHighGain"},
        {"guiHGainOver4K", "doHGainOver4K"}, {"guiHGainOver3K", "doHGainOver3K"},
        {"guiOverallGain", "doOverallGain"}, {"guiMPO", "doMPO"},
        {"guiLHGain", "doLHGain"},           {"guiHHGain", "doHHGain"},
        {"guiFBCEnable", "doFBCEnable"},     {"SetHGain", "doSetHGain"},
        {"SetLGain", "doSetLGain"},          {"optimiseFitting", "doOptimise"}};
    for (const auto& [action, entry] : actions) {
        run(action, Json{{"channel", 0}, {"program", 1}, {"span", 0}});
        EXPECT_EQ(calls(), Calls{std::string(entry) + "(0,17,0,0)"}) << action;
    }
}

TEST_F(GuideGain, AReportForAnUncachedProgramOrAMissingSpanDropsTheRequest) {
    EXPECT_TRUE(run("guiLGain", Json{{"channel", 0}, {"program", 1}}).is_null());
    script().report = {{"BEQGain", 1, 0, 3}};
    HI[0].BasicPAList.resize(2);
    EXPECT_TRUE(run("guiLGain", Json{{"channel", 0}, {"program", 1}, {"span", 1}}).is_null());
}

}  // namespace
}  // namespace vt::test
