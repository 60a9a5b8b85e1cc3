// The twelve guided-gain actions through GuideAdjust.
#include "FittingFixture.h"
#include "logiclayer/unGuideGain.h"

namespace vt::test {
namespace {

// Both ears start fitted and cached because a step writes its report into the cached programs.
// With the limits off, a log holds just the calls of the step itself.
class GuideGain : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        fittedAndCached();
        LimitsDisabled = true;  // the limit step has a test of its own
    }
};

// Program 0 asks for every program and reaches the export as -1, with room for 72 records. Program
// 2 becomes the zero-based 1 with room for 18, a quarter of that.
TEST_F(GuideGain, EveryProgramGetsSeventyTwoReportRecordsAndOneProgramEighteen) {
    run("guiLGain", Json{{"channel", 0}, {"program", 0}, {"span", 2}});
    run("guiLGain", Json{{"channel", 0}, {"program", 2}, {"span", 2}});
    EXPECT_EQ(script().reportSizes, (std::vector<std::size_t>{72, 18}));
    EXPECT_EQ(calls(), (Calls{"doLowGain(2,71,-1,0)", "doLowGain(2,17,1,0)"}));

    // The first size serves a step over every program, so program 0 now gets 40 records instead of
    // 72.
    GuideReportSizes = {40, 10};  // the second build's sizes
    run("guiHGain", Json{{"channel", 0}, {"program", 0}, {"span", 1}});
    EXPECT_EQ(script().reportSizes.back(), 40u);
}

TEST_F(GuideGain, ElementAndScalarReportsUpdateTheCacheAndListWhatChangedInTheProgram) {
    // Bands 4 to 9 are reported as 14 to 19, while the cache holds 5 in every band. Band 3 is not
    // reported and must keep its 5.
    for (int k = 4; k <= 9; ++k) script().report.push_back({"BEQGain", 10 + k, k, 0});
    script().report.push_back({"MatrixGain", 25, -1, 0});
    script().report.push_back({"MatrixGain", 27, -1, 1});  // another program: cached, not listed
    Json result = run("guiOverallGain", Json{{"channel", 0}, {"program", 1}, {"span", -1}});
    // An array parameter lists the bands that changed. A scalar, reported with index -1, is listed
    // with 0, which is not its value.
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
    // Both values lie below their limits, 12 under 20 and 3 under 8, so the step must be followed
    // by two corrections.
    script().report = {{"MatrixGain", 12, -1, 1}, {"MPO", 3, -1, 1}};
    // Replaces the cached bands with a single number, to match the scalar report with index -1.
    HI[0].BasicPAList[1]["MPO"] = 3;
    run("guiMPO", Json{{"channel", 0}, {"program", 2}, {"span", 1}});
    const Calls log = calls();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetParam(MatrixGain[-1]=20 pg1 side0)"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "SetParam(MPO[-1]=8 pg1 side0)"), log.end());
    EXPECT_EQ(HI[0].BasicPAList[1]["MatrixGain"], 20);

    // Indexed by ear and zero-based program, so this exempts program 2 of the left ear. The same
    // report then leads to no correction, and the log holds the export alone.
    ProgramLimitExempt[0][1] = 1;
    run("guiMPO", Json{{"channel", 0}, {"program", 2}, {"span", 1}});
    EXPECT_EQ(calls(), Calls{"doMPO(1,17,1,0)"}) << "an exempt program keeps what the family chose";
}

TEST_F(GuideGain, BothEarsSelectEachEarForItsOwnStepAndAFailureCarriesOnlyTheMappedCode) {
    // Without the switch the left step would land in the right instrument's driver record.
    SelectedSide = 1;
    // The scripted code serves one call. The left step takes it and is answered with errCode 4,
    // and the right step then succeeds.
    fake_.answer("doFBCEnable", 20);
    Json result = run("guiFBCEnable", Json{{"channel", 2}, {"program", 1}, {"span", 1}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":false,"program":1,"errCode":4},
                                      {"channel":1,"success":true,"program":1,"params":{},"span":1}])"));
    // The driver works on one selected ear at a time, so each step comes after the selection of
    // its ear and a SetAllParam call. The refusal on the left does not keep the right ear from its
    // turn.
    EXPECT_EQ(calls(), (Calls{"SetRLChannel(0)", "SetAllParam()", "doFBCEnable(1,17,0,0)",
                              "SetRLChannel(1)", "SetAllParam()", "doFBCEnable(1,17,0,1)"}));
    EXPECT_EQ(SelectedSide, 1);

    // An item of another channel keeps the previous item's ears and still selects each.
    run("guiFBCEnable", Json::array({{{"channel", 2}, {"program", 1}, {"span", 0}},
                                     {{"channel", 5}, {"program", 1}, {"span", 0}}}));
    EXPECT_EQ(calls(), (Calls{"SetRLChannel(0)", "SetAllParam()", "doFBCEnable(0,17,0,0)",
                              "SetRLChannel(1)", "SetAllParam()", "doFBCEnable(0,17,0,1)",
                              "SetRLChannel(0)", "SetAllParam()", "doFBCEnable(0,17,0,0)",
                              "SetRLChannel(1)", "SetAllParam()", "doFBCEnable(0,17,0,1)"}));
}

TEST_F(GuideGain, CurvesOfEitherEarAreDrawnOnItsOwnInstrumentAndNoProgramIsLent) {
    // Sets the right ear's cached program apart from the left one, which keeps 22.
    HI[1].BasicPAList[0]["MatrixGain"] = 31;
    Json result =
        run("SetHGain", Json{{"channel", 2}, {"program", 1}, {"span", 3}, {"GetRespone", {50}}});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[1]["frCurve"]["50"][0], 51);
    const Calls log = calls();
    // With position 0, rfind matches only at the start of the text, so this counts the calls that
    // begin with SetParam.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& c) { return c.rfind("SetParam(", 0) == 0; }),
              0)
        << "no ear's program goes into the other instrument";
    // A distance of 3 leaves room for exactly two calls in between: SetAllParam and the step.
    EXPECT_EQ(std::find(log.begin(), log.end(), "GetFRArray(50,64,1)") -
                  std::find(log.begin(), log.end(), "SetRLChannel(1)"),
              3)
        << "the right curve is drawn after the right ear is selected and stepped";
}

// The first item is well formed and could step the left ear by itself. The null level in the
// second item must still stop it, so the levels of the whole request have to be checked before the
// first step.
TEST_F(GuideGain, AMalformedCurveLevelFailsTheRequestBeforeAnyStep) {
    SelectedSide = 0;
    EXPECT_TRUE(run("SetHGain", Json::array({{{"channel", 0}, {"program", 1}, {"span", 3}},
                                             {{"channel", 2},
                                              {"program", 1},
                                              {"span", 3},
                                              {"GetRespone", Json::array({50, nullptr})}}}))
                    .is_null());
    EXPECT_TRUE(calls().empty()) << "no instrument was stepped or lent a program";
    EXPECT_EQ(SelectedSide, 0);
}

TEST_F(GuideGain, AStepOverEveryProgramBringsEachReportedProgramWithinTheLimits) {
    LimitsDisabled = false;
    useLimits();  // row 3: OverGain 20, MPO 8
    // Programs 1, 2 and 4 are reported below the limit of 20 and are raised to it. Program 3 has
    // 25 and stays there, since the limit is a lower bound and not a value to set.
    script().report = {{"MatrixGain", 12, -1, 0},
                       {"MatrixGain", 13, -1, 1},
                       {"MatrixGain", 25, -1, 2},
                       {"MatrixGain", 11, -1, 3}};
    run("guiOverallGain", Json{{"channel", 0}, {"program", 0}, {"span", -9}});
    const Calls log = calls();
    for (const char* limited :
         {"SetParam(MatrixGain[-1]=20 pg0 side0)", "SetParam(MatrixGain[-1]=20 pg1 side0)",
          "SetParam(MatrixGain[-1]=20 pg3 side0)"})
        EXPECT_NE(std::find(log.begin(), log.end(), limited), log.end()) << limited;
    for (std::size_t pg : {0u, 1u, 3u}) EXPECT_EQ(HI[0].BasicPAList[pg]["MatrixGain"], 20);
    EXPECT_EQ(HI[0].BasicPAList[2]["MatrixGain"], 25);
}

TEST_F(GuideGain, APerBandMPOIsRaisedBandByBand) {
    LimitsDisabled = false;
    useLimits();  // MPO limit 8
    // Gives the instrument three MPO bands in each program, the same shape as the cached entry
    // below.
    for (auto& program : fake_.ear[0].program) program["MPO"] = {0, 0, 0};
    // Against a limit of 8, band 0 goes from 3 to 8, band 1 keeps its 9 and band 2 goes from 0 to
    // 8. The two raised bands are sent in a single SetParam call.
    HI[0].BasicPAList[1]["MPO"] = Json{{"0", 3}, {"1", 9}, {"2", 0}};
    script().report = {{"MPO", 3, 0, 1}};
    run("guiMPO", Json{{"channel", 0}, {"program", 2}, {"span", 1}});
    const Calls log = calls();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetParam(MPO[0]=8 pg1 side0; MPO[2]=8 pg1 side0)"),
              log.end());
    EXPECT_EQ(HI[0].BasicPAList[1]["MPO"], (Json{{"0", 8}, {"1", 9}, {"2", 8}}))
        << "a band left at 0 would be \"No limit\"";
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
        // Comparing the whole log shows that no second export ran. Reading the log also empties
        // it, so each round sees only its own call.
        EXPECT_EQ(calls(), Calls{std::string(entry) + "(0,17,0,0)"}) << action;
    }
}

TEST_F(GuideGain, AReportForAnUncachedProgramOrAMissingSpanDropsTheRequest) {
    EXPECT_TRUE(run("guiLGain", Json{{"channel", 0}, {"program", 1}}).is_null());
    script().report = {{"BEQGain", 1, 0, 3}};
    // The report names the zero-based program 3, but only entries 0 and 1 are left in the cache.
    // With no entry to update, the request gets a null answer, as it does without a span.
    HI[0].BasicPAList.resize(2);
    EXPECT_TRUE(run("guiLGain", Json{{"channel", 0}, {"program", 1}, {"span", 1}}).is_null());
}

}  // namespace
}  // namespace vt::test
