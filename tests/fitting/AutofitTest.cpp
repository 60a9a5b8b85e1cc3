// "autofit" and "getAutofitParam" over the recording table.
#include "FittingFixture.h"
#include "logiclayer/unTarget.h"

namespace vt::test {
namespace {

// Every test starts with ear 0 fitted and its programs cached, so a run can fit at once and later
// be checked against both the recorded calls and HI[0].
class Autofit : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        fittedAndCached();
        // The gains expected below, such as 11.4 and 15.4 at index 4, rest on this flat loss of
        // 40; another value here changes them all.
        EarAudiogram[0].fill(40);
    }
    // The parameter reads that follow a successful Autofit call, in the order the recording must
    // show them. A failed read cuts the list short, so tests of failures spell out their calls
    // instead.
    static Calls readBack() {
        Calls c;
        for (const char* name : {"InputMux", "PgType", "PreGain", "MPO", "MatrixGain", "BEQGain"}) {
            c.push_back(std::string("GetParam(") + name + ")");
        }
        return c;
    }
    // Joins call lists in order, which lets the shared read-back stand between the calls peculiar
    // to one test.
    static Calls concat(std::initializer_list<Calls> parts) {
        Calls all;
        for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }
};

// Requests count programs from 1 and the device from 0, so program 3 shows up as pg2 in the calls
// and as index 2 in the cache. The whole call list is compared, so an extra, missing or reordered
// device call fails the test.
TEST_F(Autofit, OneProgramIsSelectedForTheFitAndTheFormerProgramRestoredAfterwards) {
    const std::string zeroMpo = "SetParam(MPO[0]=0 pg2 side0; MPO[1]=0 pg2 side0)";
    std::string shiftedBands;  // MatrixGain needed no raise: the bands are sent unchanged
    for (int k = 0; k < 12; ++k)
        shiftedBands += (k ? "; BEQGain[" : "BEQGain[") + std::to_string(k) + "]=5 pg2 side0";
    Json result = run("autofit", Json{{"channel", 0}, {"program", 3}});
    // MPO is read and zeroed twice, once before the fit and once after the bands are written.
    // Autofit's arguments are the program, the MPO of 92 and ResGain.
    const Calls expected =
        concat({{"GetCurrentPg()", "SetCurrentPg(2)", "GetParam(MPO)", zeroMpo, "Autofit(2,92,0)"},
                readBack(),
                {"GetParamDetail(BEQGain)", "GetParam(BEQGain)", "SetParam(" + shiftedBands + ")",
                 "GetParam(MPO)", zeroMpo, "SetCurrentPg(0)", "GetCurrentPg()"}});
    EXPECT_EQ(calls(), expected);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0]["channel"], 0);
    EXPECT_EQ(result[0]["success"], true);
    ASSERT_EQ(result[0]["BasicPA"].size(), 1u);
    EXPECT_EQ(result[0]["BasicPA"][0]["Program"], 3);
    EXPECT_EQ(result[0]["BasicPA"][0]["MatrixGain"], 30) << "the fitted value is read back";
    EXPECT_EQ(HI[0].BasicPAList[2]["MatrixGain"], 30);
    EXPECT_EQ(HI[0].CurrentProgram, 0);

    // Already on program 3: nothing to select or restore.
    HI[0].CurrentProgram = 2;
    // The fake device's program has to move together with the cached one, so that the GetCurrentPg
    // reply agrees with the cache.
    fake_.ear[0].currentPg = 2;
    run("autofit", Json{{"channel", 0}, {"program", 3}});
    const Calls again = calls();
    EXPECT_EQ(again.front(), "GetCurrentPg()");
    // Matches on the start of the call, so SetCurrentPg counts with any argument while
    // GetCurrentPg does not.
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [](const std::string& c) { return c.rfind("SetCurrentPg", 0) == 0; }),
              0);
}

// Family 9 takes the other library call: its target lands in autofit2Targets and autofitTargets
// stays empty. The ratios, TK and both flags must be zero even though the ear has a formula set.
TEST_F(Autofit, FamilyNineIsFittedThroughAutofit2WithoutCompressionAndTheEarsFormula) {
    HI[0].Family = 9;
    HI[0].TargetFormula = 1;
    run("autofit", Json{{"channel", 0}, {"program", 1}});
    ASSERT_EQ(script().autofit2Targets.size(), 1u);
    EXPECT_TRUE(script().autofitTargets.empty());
    const TAutofit2Target& target = script().autofit2Targets[0];
    EXPECT_EQ(target.MPO, 92);
    EXPECT_NEAR(target.sng50[4], 15.4, 0.005) << "formula 1 of the ear's last target";
    EXPECT_NEAR(target.sng80[4], 11.81, 0.005);
    for (float cr : target.CR) EXPECT_EQ(cr, 0);
    EXPECT_EQ(target.TK, 0);
    EXPECT_EQ(target.useCR, 0);
    EXPECT_EQ(target.isNL2, 0);
}

// Program 0 asks for all programs in turn. Program 1 is already selected and needs no
// SetCurrentPg, so the queued failure meets the switch to program 2, and its code 5 is reported
// unchanged.
TEST_F(Autofit, AProgramThatCannotBeSelectedFailsTheEarAndIsNotFitted) {
    fake_.answer("SetCurrentPg", 5);  // program 2
    Json result = run("autofit", Json{{"channel", 0}, {"program", 0}});
    EXPECT_EQ(result[0]["success"], false);
    EXPECT_EQ(result[0]["errCode"], 5);
    ASSERT_EQ(result[0]["BasicPA"].size(), 1u) << "program 1 was fitted before";
    EXPECT_EQ(script().autofitTargets.size(), 1u)
        << "nothing is fitted on the program it stayed on";
}

// Queued answers are used up one per GetParam call: MPO, then InputMux, then PgType, which fails.
// Device code 3 is reported as errCode 2, and the single target shows that programs 2 onwards are
// not tried.
TEST_F(Autofit, AFailedReadStopsTheFitAndReportsTheMappedCode) {
    fake_.answer("GetParam", 0);  // the MPO step before the fit
    fake_.answer("GetParam", 0);
    fake_.answer("GetParam", 3);  // PgType
    Json result = run("autofit", Json{{"channel", 0}, {"program", 0}});
    EXPECT_EQ(result[0]["success"], false);
    EXPECT_EQ(result[0]["errCode"], 2);
    EXPECT_EQ(result[0]["BasicPA"].size(), 1u);
    EXPECT_EQ(script().autofitTargets.size(), 1u);
}

// The call fits twice on the same target: the first with ResGain 0, followed by the read-back, the
// second with ResGain 1. Formula 1 gave 15.4 at index 4 in the family 9 test, so 11.4 here proves
// that the ear's formula is ignored.
TEST_F(Autofit, GetAutofitParamFitsWithNalrpThenAsksForTheFormerParametersBack) {
    HI[0].TargetFormula = 1;  // not used here
    Json result = run("getAutofitParam", Json{{"channel", 0}, {"program", 1}});
    EXPECT_EQ(calls(), concat({{"GetCurrentPg()", "Autofit(0,92,0)"},
                               readBack(),
                               {"Autofit(0,92,1)", "GetCurrentPg()"}}));
    ASSERT_EQ(script().autofitTargets.size(), 2u);
    EXPECT_NEAR(script().autofitTargets[0].sng50[4], 11.4, 0.005);
    EXPECT_NEAR(script().autofitTargets[1].sng50[4], 11.4, 0.005)
        << "the same target, with ResGain 1";
    EXPECT_EQ(result[0]["BasicPA"][0]["MatrixGain"], 30);
    EXPECT_EQ(HI[0].BasicPAList[0]["MatrixGain"], 30) << "the cache keeps what the fit chose";
    EXPECT_EQ(result[0]["BasicPA"][0]["MPO"], (Json{{"0", 6}, {"1", 6}})) << "no MPO or limit step";

    // A failed read still gets the second call before the fitting stops.
    fake_.answer("GetParam", 0);
    // InputMux succeeds and PgType fails, so the four remaining reads are skipped. Code 1 comes
    // back as errCode 0, which is still a failure code here.
    fake_.answer("GetParam", 1);
    result = run("getAutofitParam", Json{{"channel", 0}, {"program", 0}});
    EXPECT_EQ(calls(), (Calls{"GetCurrentPg()", "Autofit(0,92,0)", "GetParam(InputMux)",
                              "GetParam(PgType)", "Autofit(0,92,1)", "GetCurrentPg()"}));
    EXPECT_EQ(result[0]["errCode"], 0);
}

TEST_F(Autofit, TheDeviceProgramTypeChoosesTheOffsetRow) {
    // The first Autofit call comes before any GetParam, so the row must be chosen from the cached
    // PgType, not from one read during this run.
    for (auto& entry : HI[0].BasicPAList) entry["PgType"] = 1;
    run("getAutofitParam", Json{{"channel", 0}, {"program", 1}});
    ASSERT_FALSE(script().autofitTargets.empty());
    // Row 1 takes 7 dB from the 1 kHz gain at 50 dB input.
    EXPECT_NEAR(script().autofitTargets[0].sng50[4], 11.4 - 7, 0.005);
}

// The two cases answer differently: without a program the item leaves no entry and the reply is
// null, while program 5 gets an entry with errCode 2 and no BasicPA.
TEST_F(Autofit, AnItemWithoutProgramIsDroppedAndAnUncachedProgramIsAnsweredAsNotThere) {
    EXPECT_TRUE(run("autofit", Json{{"channel", 0}}).is_null());
    EXPECT_EQ(run("autofit", Json{{"channel", 0}, {"program", 5}}),
              Json::parse(R"([{"channel":0,"success":false,"errCode":2}])"));
    EXPECT_TRUE(script().autofitTargets.empty());
}

}  // namespace
}  // namespace vt::test
