// Autofit through the server's fitting routine with the gain correction, and guided gain.
#include <string>
#include <vector>

#include "Kestal16FamilyFixture.h"

namespace kestal16test {
namespace {

using namespace devbridge::kestal16;
using kestal16sim::calls;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Entry names count from 1: a stem of BEQ_Gain_ and 3 give BEQ_Gain_3, while the records of the
// guided gain tests count from 0.
std::string band(const char* stem, int k) {
    return stem + std::to_string(k);
}

// A target of 20 has 20 at every sng50 point and 10 at every sng80 point. The remaining fields
// stay 0, so ResGain asks for a fit.
TAutofitTarget flatTarget(float gain) {
    TAutofitTarget t{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = gain;
        t.sng80[i] = gain - 10;
    }
    return t;
}

// Prepares an instrument whose programs differ in their inputs, so that values carried from one
// program to another are noticed.
class AutofitTest : public FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        auto& memory = kestal16sim::workingMemory(0);
        // Counts as the highest program number: 3 means programs 0 to 3, the four the loop below
        // fills.
        memory.config["Num_Programs"] = 3;
        for (int pg = 0; pg < 4; ++pg) {
            memory.programs[pg]["Input_Mux"] = pg + 1;
            memory.programs[pg]["Preamp_Gain_1"] = 10 + pg;
            memory.programs[pg]["Preamp_Gain_2"] = 20 + pg;
        }
        op->SetPlatformId(24);
        // Outside HI-PRO the gain correction stays off, so tests that want it switch the interface
        // type themselves.
        devbridge::Facade().InterfaceType = typeSimulation;
        // Has to come last: it copies the edited memory into the object's dictionaries and then
        // clears the call log.
        readInstrument();
    }
};

TEST_F(AutofitTest, OneProgramFollowsTheServersCallOrder) {
    // Differs from the program being fitted, so the check below shows that the old one is put
    // back.
    op->CurrentPg = 3;
    EXPECT_EQ(op->Autofit(flatTarget(20), 2), 0);
    // The two SetConfig calls enclose the fit, switching the volume control off and on again.
    // AutoFit(24,0) names platform 24 and program 0: the fit runs in program 0 even though program
    // 2 was asked for.
    EXPECT_THAT(
        calls(),
        ElementsAre("Create_TargetKestal16", "Target.GainTargets1", "Target.GainTargets2",
                    "Target.GainTargets3", "GetConfig", "Target.OptionA(6)", "Target.OptionE(1)",
                    "Target.OptionD(0)", "Target.OptionC(55)", "Target.OptionB(0)",
                    "Target.OptionF(0)", "SetConfig", "GetParams", "GetParams", "GetParams",
                    "SetParams", "AutoFit(24,0)", "GetParams", "SetParams", "SetConfig"));
    EXPECT_EQ(op->CurrentPg, 3);
    EXPECT_TRUE(op->RereadAfterSave);
    EXPECT_EQ(kestal16sim::liveTargets(), 0) << "the target object is released";
}

TEST_F(AutofitTest, TargetRowsBecome23PointsAndTheOptionsAreSet) {
    TAutofitTarget t{};
    // Eleven points become 23: the first is repeated, the midpoint goes between most neighbours,
    // and two values at the thirds go between the second and third point. So 10, 20, 26 give 10,
    // 10, 15, 20, 22, 24, 26.
    const float soft[AudiometricPoints] = {10, 20, 26, 30, 34, 40, 44, 50, 52, 54, 60};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = soft[i];
        t.sng80[i] = soft[i] - 5;
    }
    op->Autofit(t, 0);
    auto seen = kestal16sim::lastAutoFitTarget();
    ASSERT_TRUE(seen);
    EXPECT_THAT(seen->gainTargets1, ElementsAre(10, 10, 15, 20, 22, 24, 26, 28, 30, 32, 34, 37, 40,
                                                42, 44, 47, 50, 51, 52, 53, 54, 57, 60));
    ASSERT_EQ(seen->gainTargets2.size(), 23u);
    // The second row comes from sng80, whose last point is 60 - 5.
    EXPECT_EQ(seen->gainTargets2[22], 55);
    EXPECT_EQ(seen->gainTargets3, std::vector<float>(23, 0.0f));
    EXPECT_EQ(seen->optionA, 6);
    EXPECT_EQ(seen->optionB, 0);
    EXPECT_EQ(seen->optionC, 55);
    EXPECT_EQ(seen->optionE, 1);
}

TEST_F(AutofitTest, EveryProgramIsFittedInProgram0WithItsOwnInputs) {
    // The noise reduction and feedback values differ from those checked afterwards, so the test
    // sees them being overwritten after the fit.
    kestal16sim::setFitResult({{"Matrix_Gain", 30},
                               {"Noise_Reduction", 4},
                               {"Feedback_Canceller", 2},
                               {"BEQ_Gain_16", 3}});
    op->CurrentPg = 1;
    EXPECT_EQ(op->Autofit(flatTarget(20), -1), 0);

    const auto areas = kestal16sim::autoFitWorkAreas();
    ASSERT_EQ(areas.size(), 4u);
    for (int pg = 0; pg < 4; ++pg) {
        // A copy of the snapshot, because looking up an entry with brackets needs a map that is
        // not const.
        auto area = areas[static_cast<std::size_t>(pg)];
        EXPECT_EQ(area["Input_Mux"], pg + 1) << pg;
        EXPECT_EQ(area["Preamp_Gain_1"], 10 + pg) << pg;
        EXPECT_EQ(area["Preamp_Gain_2"], 20 + pg) << pg;
        // The threshold and the feedback canceller are set for the fit alone. A program's usual
        // threshold is 10, and its canceller ends at 1.
        EXPECT_EQ(area["Comp_Threshold_9"], 2) << pg;
        EXPECT_EQ(area["Feedback_Canceller"], 0) << pg;
        EXPECT_EQ(programValue(pg, "Matrix_Gain"), 30) << pg;
        EXPECT_EQ(programValue(pg, "BEQ_Gain_16"), 3) << pg;
        EXPECT_EQ(programValue(pg, "Noise_Reduction"), 2) << "fixed after the fit";
        EXPECT_EQ(programValue(pg, "Feedback_Canceller"), 1) << "fixed after the fit";
        EXPECT_EQ(kestal16sim::serverState(0).programs[pg]["Matrix_Gain"], 30)
            << "the server holds the fit";
    }
    EXPECT_EQ(op->CurrentPg, 1);
    EXPECT_EQ(kestal16sim::serverState(0).config["VC_Enable"], 1) << "volume control restored";
    EXPECT_EQ(kestal16sim::workingMemory(0).programs[2]["Matrix_Gain"], 20)
        << "nothing is written to the instrument";
}

TEST_F(AutofitTest, UndoRestoresTheProgramsFromBeforeTheFitAndCanBeRepeated) {
    TAutofitTarget reload = flatTarget(20);
    reload.ResGain = 1;
    // Without a fit there is no copy to restore, so the call just fetches what the server holds.
    EXPECT_EQ(op->Autofit(reload, -1), 0) << "nothing fitted yet: the server's programs";
    EXPECT_THAT(calls(), ElementsAre("GetParams"));

    kestal16sim::setFitResult({{"Matrix_Gain", 30}});
    // Only program 2 is fitted, while the undo below asks for every program with -1.
    ASSERT_EQ(op->Autofit(flatTarget(20), 2), 0);
    ASSERT_EQ(programValue(2, "Matrix_Gain"), 30);
    kestal16sim::clearCalls();
    op->CurrentPg = 2;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(op->Autofit(reload, -1), 0);
        EXPECT_EQ(programValue(2, "Matrix_Gain"), 20) << "the value from before the fit";
        EXPECT_EQ(kestal16sim::serverState(0).programs[2]["Matrix_Gain"], 20);
        // The second round has to find 20 again; a copy that shared its dictionary with the object
        // would answer 7.
        setProgramValue(2, "Matrix_Gain", 7);  // an edit after the undo must not reach the copy
    }
    // Each undo sends the old programs and then reads them back, twice for the two rounds.
    EXPECT_THAT(calls(), ElementsAre("SetParams", "GetParams", "SetParams", "GetParams"));
    EXPECT_EQ(op->CurrentPg, 2);

    kestal16sim::setCode("SetParams", 5);
    EXPECT_EQ(op->Autofit(reload, -1), 5) << "a refused restore is answered";
}

TEST_F(AutofitTest, FittingOneProgramChangesNoOtherProgram) {
    kestal16sim::setFitResult({{"Matrix_Gain", 30}});
    ASSERT_EQ(op->Autofit(flatTarget(20), 1), 0);
    // Program 0 served as the work area and held program 1's input, 2, during the fit; the 1 shows
    // that it was restored.
    EXPECT_EQ(programValue(0, "Input_Mux"), 1) << "program 0 keeps its own input";
    EXPECT_EQ(programValue(0, "Comp_Threshold_3"), 10);
    EXPECT_EQ(programValue(0, "Matrix_Gain"), 20);
    EXPECT_EQ(programValue(1, "Matrix_Gain"), 30);
    EXPECT_EQ(kestal16sim::serverState(0).programs[0]["Input_Mux"], 1)
        << "the next write sends program 0 as it was";
}

TEST_F(AutofitTest, ServerFailureLeavesWithTheProgramBeingFittedAndReleasesTheTarget) {
    kestal16sim::failCall("AutoFit", 1, Kestal16_TLB::E_FAIL, u"fit diverged");
    op->CurrentPg = 0;
    EXPECT_THROW(op->Autofit(flatTarget(20), 2), EOleException);
    // After an exception the current program is the one being fitted, not the 0 from before, so a
    // caller that goes on has to select its program again.
    EXPECT_EQ(op->CurrentPg, 2);
    EXPECT_EQ(kestal16sim::liveTargets(), 0);
    EXPECT_EQ(kestal16sim::serverState(0).config["VC_Enable"], 0) << "left off as the fit stopped";
}

TEST_F(AutofitTest, FailingTargetPreparationIsIgnored) {
    kestal16sim::failCall("Target.OptionC");
    // OptionC fails after OptionA was set, so the 6 is still in the target and the fit runs with
    // what was prepared.
    EXPECT_EQ(op->Autofit(flatTarget(20), 0), 0);
    EXPECT_EQ(kestal16sim::lastAutoFitTarget()->optionA, 6);
    EXPECT_EQ(kestal16sim::lastAutoFitTarget()->optionB, 0);

    kestal16sim::failCall("Create_TargetKestal16");
    EXPECT_THROW(op->Autofit(flatTarget(20), 0), EOleException)
        << "no target: the server's fit fails";
}

TEST_F(AutofitTest, ServerCodeOfTheLastProgramIsAnswered) {
    // Here the call succeeds and answers 3, which is returned. An exception from the server, as
    // tested above, is passed on instead.
    kestal16sim::setCode("AutoFit", 3);
    EXPECT_EQ(op->Autofit(flatTarget(20), 1), 3);
}

// Measured gain 0 (a flat response of 50 dB at input 50), wanted gain d: diff is d.
TEST_F(AutofitTest, GainCorrectionUnderHiproMovesMatrixGainThenTheBands) {
    struct Case {
        std::int32_t matrix;
        float wanted;
        std::int32_t matrixAfter;
        std::int32_t bandShift;  // applied to bands of 10; band 1 starts at 19, band 2 at 1
    };
    // Matrix_Gain moves by minus the rounded difference and is held within 0 to 47; half of what
    // did not fit goes to the bands. From 3 with a difference of 8 it stops at 0, the rest is 5,
    // and the bands rise by 2. Halves round to the even number, so 1.5 and 2.5 both give 2.
    const Case cases[] = {
        {10, 4, 6, 0},    {3, 8, 0, 2},       // rest 5, 2.5 rounds to 2
        {0, 3, 0, 2},                         // rest 3, 1.5 rounds to 2
        {45, -5, 47, -2},                     // rest 3
        {20, 0, 20, 0},   {20, 2.5f, 18, 0},  // diff 2.5 rounds to 2
    };
    devbridge::Facade().InterfaceType = typeHipro;
    kestal16sim::setFrequencyResponse(std::vector<float>(65, 50.0f));
    for (const Case& c : cases) {
        // The first two bands lie near their limits of 0 and 20: a shift of 2 stops band 1 at 20,
        // and one of -2 stops band 2 at 0.
        kestal16sim::Entries fit = {
            {"Matrix_Gain", c.matrix}, {"BEQ_Gain_1", 19}, {"BEQ_Gain_2", 1}};
        for (int k = 3; k <= 16; ++k) fit[band("BEQ_Gain_", k)] = 10;
        kestal16sim::setFitResult(fit);
        kestal16sim::clearCalls();
        op->Autofit(flatTarget(c.wanted), 3);
        EXPECT_EQ(programValue(3, "Matrix_Gain"), c.matrixAfter) << c.matrix << "/" << c.wanted;
        EXPECT_EQ(programValue(3, "BEQ_Gain_1"), std::clamp(19 + c.bandShift, 0, 20))
            << c.matrix << "/" << c.wanted;
        EXPECT_EQ(programValue(3, "BEQ_Gain_2"), std::clamp(1 + c.bandShift, 0, 20))
            << c.matrix << "/" << c.wanted;
        EXPECT_EQ(programValue(3, "BEQ_Gain_9"), 10 + c.bandShift) << c.matrix << "/" << c.wanted;
        EXPECT_EQ(kestal16sim::serverState(0).programs[3]["Matrix_Gain"], c.matrixAfter) << "sent";
        const auto log = calls();
        // Guards the index below, since size() - 2 would wrap around for a log with fewer than two
        // calls.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "GetFRArray(50)");
        // The programs are sent again even when the difference is 0, as in the row that stays at
        // 20.
        EXPECT_EQ(log.back(), "SetParams");
    }
}

TEST_F(AutofitTest, GainCorrectionUsesResponsePoints4_28_47AndTargets1_4_7) {
    devbridge::Facade().InterfaceType = typeHipro;
    // The other points are 0, so reading a neighbouring index would lower the mean and change the
    // result.
    std::vector<float> response(65, 0.0f);
    response[4] = 60;
    response[28] = 70;
    response[47] = 80;  // measured (210 - 150) / 3 = 20
    kestal16sim::setFrequencyResponse(response);
    kestal16sim::setFitResult({{"Matrix_Gain", 20}});
    TAutofitTarget t = flatTarget(0);
    t.sng50[1] = 24;
    t.sng50[4] = 27;
    t.sng50[7] = 30;  // wanted 27: diff 7
    op->Autofit(t, 1);
    EXPECT_EQ(programValue(1, "Matrix_Gain"), 13);
}

TEST_F(AutofitTest, NoGainCorrectionOutsideHipro) {
    kestal16sim::setFitResult({{"Matrix_Gain", 20}});
    kestal16sim::setFrequencyResponse(std::vector<float>(65, 50.0f));
    // With the correction on, a difference of 6 would have taken Matrix_Gain from 20 to 14.
    op->Autofit(flatTarget(6), 1);
    EXPECT_EQ(programValue(1, "Matrix_Gain"), 20);
    for (const auto& c : calls()) EXPECT_NE(c, "GetFRArray(50)");
}

// ---- guided gain

class GuidedGainTest : public FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        // Programs 0 to 2 exist, so a change to all of them covers three programs. The memory is
        // edited after the base set-up, which makes a new read necessary.
        kestal16sim::workingMemory(0).config["Num_Programs"] = 2;
        readInstrument();
    }
    // Only the first record's Pg matters as input: it chooses the program, or all of them with -1.
    // The name x, the zeros and Side 7 are marks that show which fields a call overwrites.
    std::vector<TParamRec> records(std::size_t n, std::int16_t pg) {
        std::vector<TParamRec> r(n, TParamRec{"x", 0, 0, 0, 7});
        r[0].Pg = pg;
        return r;
    }
};

TEST_F(GuidedGainTest, LowGainClampsAtTheTopAndReportsEveryBand) {
    // 19 + 3 would be 22, so each of the eight bands has to stop at the upper limit of 20.
    for (int k = 1; k <= 8; ++k) setProgramValue(0, band("BEQ_Gain_", k), 19);
    auto r = records(18, 0);
    EXPECT_EQ(op->doLowGain(3, r), 0);
    for (int k = 0; k < 8; ++k) {
        EXPECT_STREQ(r[k].Name, "BEQGain");
        EXPECT_EQ(r[k].Value, 20);
        EXPECT_EQ(r[k].Index, k);
        EXPECT_EQ(r[k].Pg, 0);
        EXPECT_EQ(r[k].Side, 7) << "Side is not written";
        EXPECT_EQ(programValue(0, band("BEQ_Gain_", k + 1)), 20);
    }
    // An Index of -2 marks the end of the reports. It cannot be confused with -1, which stands for
    // a value that has no elements.
    EXPECT_EQ(r[8].Index, -2);
    EXPECT_EQ(programValue(0, "BEQ_Gain_9"), 10);
    EXPECT_THAT(calls(), ElementsAre("SetParams"));
    EXPECT_EQ(kestal16sim::serverState(0).programs[0]["BEQ_Gain_1"], 20);
}

TEST_F(GuidedGainTest, MembersChangeTheirElementsWithinBounds) {
    struct Case {
        const char* member;
        std::int16_t (TKestal16Operation::*op)(std::int16_t, std::span<TParamRec>);
        std::int16_t step;
        const char* name;
        // The range of element numbers reported, counted from 0; -1 for both means one record for
        // a single value.
        int first, last;
        std::int32_t expected;  // from the defaults
    };
    // The defaults are 10 for bands and ratios, 20 for Matrix_Gain and 2 for the MPO thresholds.
    // So 10 - 11 stops at 0, 2 + 20 at 11, and 10 + 30 at 35. doFBCEnable sets its argument
    // instead of adding it, which turns 1 into 2 and not 3.
    const Case cases[] = {
        {"doHighGain", &TKestal16Operation::doHighGain, 4, "BEQGain", 8, 15, 14},
        {"doHGainOver4K", &TKestal16Operation::doHGainOver4K, -11, "BEQGain", 8, 15, 0},
        {"doHGainOver3K", &TKestal16Operation::doHGainOver3K, 1, "BEQGain", 6, 15, 11},
        {"doOverallGain", &TKestal16Operation::doOverallGain, -25, "MatrixGain", -1, -1, 0},
        {"doMPO", &TKestal16Operation::doMPO, 20, "MPO", 0, 15, 11},
        {"doLHGain", &TKestal16Operation::doLHGain, 30, "Ratio", 0, 7, 35},
        {"doHHGain", &TKestal16Operation::doHHGain, -3, "Ratio", 8, 15, 7},
        {"doSetHGain", &TKestal16Operation::doSetHGain, 2, "Ratio", 0, 15, 12},
        {"doOptimise", &TKestal16Operation::doOptimise, 1, "BEQGain", 5, 10, 11},
        {"doFBCEnable", &TKestal16Operation::doFBCEnable, 2, "FBCEnable", -1, -1, 2},
    };
    for (const Case& c : cases) {
        // Brings back the instrument's values, which the guided changes do not touch, so each row
        // starts from the defaults.
        readInstrument();
        auto r = records(18, 1);
        // The outer parentheses are required, because a call binds more tightly than the member
        // pointer operator.
        EXPECT_EQ(((*op).*(c.op))(c.step, r), 0) << c.member;
        int i = 0;
        for (int k = c.first; k <= c.last; ++k, ++i) {
            EXPECT_STREQ(r[i].Name, c.name) << c.member;
            EXPECT_EQ(r[i].Index, k) << c.member;
            EXPECT_EQ(r[i].Value, c.expected) << c.member;
            EXPECT_EQ(r[i].Pg, 1) << c.member;
        }
        // After the loop i is the number of records used, which is where the end mark belongs.
        EXPECT_EQ(r[i].Index, -2) << c.member;
    }
}

TEST_F(GuidedGainTest, SetLGainLowersRatiosAndRaisesMatrixGain) {
    setProgramValue(0, "Comp_Ratio_1", 1);
    setProgramValue(0, "Matrix_Gain", 46);
    // Just large enough: sixteen ratios, one Matrix_Gain record and the end mark.
    auto r = records(18, 0);
    EXPECT_EQ(op->doSetLGain(2, r), 0);
    // The ratio 1 - 2 stops at 0, while the next goes from 10 to 8. Matrix_Gain moves the other
    // way, and 46 + 2 stops at 47.
    EXPECT_EQ(r[0].Value, 0);
    EXPECT_EQ(r[1].Value, 8);
    EXPECT_STREQ(r[16].Name, "MatrixGain");
    EXPECT_EQ(r[16].Index, -1);
    EXPECT_EQ(r[16].Value, 47);
    EXPECT_EQ(r[17].Index, -2);
}

TEST_F(GuidedGainTest, AllProgramsAreChangedEvenWhenTheirReportsDoNotFit) {
    op->CurrentPg = 2;
    // Three programs of sixteen thresholds make 48 records, plus one for the end mark.
    auto big = records(49, -1);
    EXPECT_EQ(op->doMPO(1, big), 0);
    EXPECT_EQ(big[0].Pg, 0);
    EXPECT_EQ(big[16].Pg, 1);
    EXPECT_EQ(big[47].Pg, 2);
    EXPECT_EQ(big[47].Index, 15);
    EXPECT_EQ(big[48].Index, -2);
    EXPECT_EQ(op->CurrentPg, 2);

    auto small = records(17, -1);
    EXPECT_EQ(op->doMPO(1, small), 0);
    EXPECT_EQ(small[15].Pg, 0);
    EXPECT_EQ(small[16].Pg, 1) << "reports fill the array; the end mark has no room";
    EXPECT_EQ(small[16].Index, 0);
    // Program 2 had no room for a report in the second call but was changed all the same: 2 + 1 +
    // 1 is 4 in each program.
    for (int pg = 0; pg <= 2; ++pg) EXPECT_EQ(programValue(pg, "MPO_Threshold_16"), 4) << pg;

    // Sixteen records hold exactly one program's reports.
    auto full = records(16, 0);
    EXPECT_EQ(op->doMPO(1, full), 0);
    EXPECT_EQ(full[15].Index, 15) << "a full array gets no end mark";
}

TEST_F(GuidedGainTest, NegativeFeedbackValueWritesNothingButIsReported) {
    auto r = records(18, 0);
    EXPECT_EQ(op->doFBCEnable(-1, r), 0);
    // The canceller keeps its default of 1, while the report repeats the -1 asked for. A report is
    // therefore no proof of what the program holds.
    EXPECT_EQ(programValue(0, "Feedback_Canceller"), 1);
    EXPECT_EQ(r[0].Value, -1);
    EXPECT_EQ(r[0].Index, -1);
    EXPECT_EQ(r[1].Index, -2);
}

TEST_F(GuidedGainTest, OverallGainReportsOneRecordAndTheEndMark) {
    // 3 - 5 would be -2, so the gain stops at 0, and the record carries that limited value rather
    // than the step.
    setProgramValue(0, "Matrix_Gain", 3);
    auto r = records(18, 0);
    EXPECT_EQ(op->doOverallGain(-5, r), 0);
    EXPECT_EQ(r[0].Value, 0);
    EXPECT_EQ(r[0].Index, -1);
    EXPECT_EQ(r[1].Index, -2);
}

TEST_F(GuidedGainTest, EmptyArrayIsRefused) {
    // The program is taken from the first record, so an empty array leaves nothing to act on and
    // is refused before the server is called.
    EXPECT_EQ(op->doLowGain(1, {}), -1);
    EXPECT_THAT(calls(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace kestal16test
