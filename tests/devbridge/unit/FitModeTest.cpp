/*
 * Tests a fit-mode ear: an ear without a chip of its own that borrows the driver of the other ear,
 * the carrier. The fixture makes the right ear the carrier with a matrix gain of 40, and
 * SetDllType(101, ...) or SetFitMode turns the left ear into the fit-mode one. The tests then run
 * facade calls on the left ear and check three places: the left ear's blocks, the right ear's
 * blocks, and what the fake driver holds or has recorded. Calls that need the driver lend it the
 * left ear's blocks or program and afterwards restore the carrier's.
 */
#include "FacadeFixture.h"

namespace db = devbridge;

namespace {
// Right ear detected as the test family; left ear undetected.
class FitModeTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        auto& right = MakeEar(channelRight);
        right.P().matrix_gain[0] = 40;
        right.C().number_of_programs = 1;
        // The gain of 40 goes into the driver's record as well as the ear's block, so a test can
        // tell whether the driver ends up with the carrier's value again.
        Driver().Instrument[1].Params.matrix_gain[0] = 40;
        MakeEar(channelLeft).PlatformId = -1;
        // Cleared last, so that the tests which expect an empty call list count only their own
        // calls.
        Driver().Calls.clear();
    }
};
}  // namespace

// With PlatformId at -1 the left ear has no chip behind it, so code 101 swaps its operation object
// for a new one that takes the carrier's family and blocks. The current side stays on the right
// and the driver hears nothing.
TEST_F(FitModeTest, UndetectedEarBecomesACopyOfTheCarrier) {
    auto* before = db::OperationOf(channelLeft);
    EXPECT_EQ(db::SetDllType(101, channelLeft), 0);
    auto& left = Ear(channelLeft);
    EXPECT_NE(&left, before);
    EXPECT_EQ(left.FitMode, 1);
    EXPECT_EQ(left.DllType, dtKestal6);
    EXPECT_EQ(left.P().matrix_gain[0], 40);
    EXPECT_EQ(db::Facade().CurrentSide, channelRight);
    EXPECT_TRUE(Driver().Calls.empty());
}

// An ear with a platform id keeps its object: code 101 sets FitMode to 1 and code 100 sets it back
// to 0, on both ears when given channelBoth.
TEST_F(FitModeTest, DetectedEarOnlyChangesItsMode) {
    Ear(channelLeft).PlatformId = 20;
    auto* before = db::OperationOf(channelLeft);
    EXPECT_EQ(db::SetDllType(101, channelLeft), 0);
    EXPECT_EQ(db::OperationOf(channelLeft), before);
    EXPECT_EQ(Ear(channelLeft).FitMode, 1);
    EXPECT_EQ(db::Facade().CurrentSide, channelRight);
    EXPECT_EQ(db::SetDllType(100, channelBoth), 0);
    EXPECT_EQ(Ear(channelLeft).FitMode, 0);
    EXPECT_EQ(Ear(channelRight).FitMode, 0);
    EXPECT_EQ(db::Facade().CurrentSide, channelRight);
    // A channel that names neither ear is accepted and returns 0.
    EXPECT_EQ(db::SetDllType(101, 7), 0);
}

// Closing the right ear's chip removes the carrier. Code 101 then fails with rcNoChip, and a
// refused call must leave the left ear's object and its mode as they were.
TEST_F(FitModeTest, NoReplacementWithoutACarrierOrAnEar) {
    db::Facade().CurrentSide = channelRight;
    ASSERT_EQ(db::ChipClose(), 0);
    auto* before = db::OperationOf(channelLeft);
    EXPECT_EQ(db::SetDllType(101, channelLeft), rcNoChip);
    EXPECT_EQ(db::OperationOf(channelLeft), before);
    EXPECT_EQ(Ear(channelLeft).FitMode, 0);
    EXPECT_EQ(db::SetDllType(101, channelRight), rcNoChip);
}

TEST_F(FitModeTest, CarrierOfAnotherFamilyIsRefused) {
    testfamily::RegisterOtherTestFamily(dtKestal4, 21);
    db::Facade().CurrentSide = channelRight;
    ASSERT_EQ(db::ChipClose(), 0);
    ASSERT_EQ(db::SetDllType(dtKestal4, channelRight), 0);
    // Same family code on both ears, different classes: their blocks must not mix.
    db::OperationOf(channelRight)->DllType = dtKestal6;
    Driver().Calls.clear();
    EXPECT_EQ(db::SetDllType(101, channelLeft), rcNoChip);
    EXPECT_EQ(Ear(channelLeft).FitMode, 0);
    // Sets by hand the mode that SetDllType just refused, so that each call below has to notice
    // the unfit carrier itself and stop before it reaches the driver.
    Ear(channelLeft).FitMode = 1;
    db::Facade().CurrentSide = channelLeft;
    std::vector<TParamRec> recs = {{"MatrixGain", 3, -1, 0, channelLeft}};
    std::vector<std::int16_t> points(65);
    EXPECT_EQ(db::SetParam(recs), rcNoChip);
    EXPECT_EQ(db::GetFRArray(50, points, channelLeft), rcNoChip);
    EXPECT_EQ(db::Autofit({}, 0), rcNoChip);
    EXPECT_EQ(db::SetCurrentPg(1), rcNoChip);
    EXPECT_EQ(db::SetFitMode(channelLeft, 1), rcNoChip);
    EXPECT_TRUE(Driver().Calls.empty());
}

// Whole-chip calls on a fit-mode ear return 0 without doing any driver work, because a read or
// burn would hit the carrier's chip instead. Selecting the ear moves CurrentSide and nothing else.
TEST_F(FitModeTest, FitModeEarMovesOnlyTheSideAndSendsNothing) {
    ASSERT_EQ(db::SetDllType(101, channelLeft), 0);
    EXPECT_EQ(db::SetRLChannel(channelLeft), 0);
    EXPECT_EQ(db::Facade().CurrentSide, channelLeft);
    EXPECT_EQ(db::SetAllParam(), 0);
    // The driver behind it is the carrier's: no read, load, burn or switch reaches it.
    for (auto call : {&db::ReadParam, &db::ReadParamOnly, &db::SaveParam, &db::AudioOn, &db::Mute})
        EXPECT_EQ(call(), 0);
    EXPECT_EQ(db::WriteParam(0), 0);
    // Even with a platform id the ear may not write manufacturer data: the answer is
    // rcNotAvailable, not a silent 0.
    Ear(channelLeft).PlatformId = 20;
    const std::int16_t words[1] = {7};
    EXPECT_EQ(db::SetManfData(0, 1, words), rcNotAvailable);
    EXPECT_TRUE(Driver().Calls.empty());
    EXPECT_EQ(db::SetValidationMode(1), rcNotAvailable);
}

TEST_F(FitModeTest, SetParamOnTheFitModeEarSendsItsBlocksThroughTheCarrierAndGivesThemBack) {
    ASSERT_EQ(db::SetDllType(101, channelLeft), 0);
    std::vector<TParamRec> recs = {{"MatrixGain", 3, -1, 0, channelLeft}};
    EXPECT_EQ(db::SetParam(recs), 0);
    EXPECT_EQ(Ear(channelLeft).P().matrix_gain[0], 3);
    EXPECT_EQ(Ear(channelRight).P().matrix_gain[0], 40);
    // The first three calls send the left ear's blocks, with gain 3, and the next three send the
    // carrier's, with gain 40. Without the second group the driver would keep 3 for the right ear.
    EXPECT_EQ(Driver().Calls,
              (std::vector<std::string>{"Set_params(1)", "Set_config(1)", "Set_MDA(1)",
                                        "Set_params(1)", "Set_config(1)", "Set_MDA(1)"}));
    EXPECT_EQ(Driver().Instrument[1].Params.matrix_gain[0], 40)
        << "a later write of the carrier must load the carrier's own values";
}

TEST_F(FitModeTest, ResponseOfTheFitModeEarComesFromItsBlocksAndTheCarrierGetsItsOwnBack) {
    ASSERT_EQ(db::SetDllType(101, channelLeft), 0);
    // Makes the two ears differ, 5 against 40, so the value captured during the call shows whose
    // block the driver held.
    Ear(channelLeft).P().matrix_gain[0] = 5;
    ASSERT_EQ(db::SetRLChannel(channelLeft), 0);
    Driver().Response.fill(3.0f);
    std::vector<std::int16_t> points(65);
    // The fake's driver channel is the right ear's; capture what it held during the call.
    std::int16_t duringCall = -1;
    auto& d = Driver();
    // Replaces the entry in the right ear's driver table, so the capture also proves that the left
    // ear's curve is fetched through the carrier.
    Ear(channelRight).Driver.GetFRArray = [&](std::int16_t, float* v) {
        duringCall = d.Instrument[d.Channel].Params.matrix_gain[0];
        std::fill(v, v + 65, 3.0f);
        return std::int16_t{0};
    };
    EXPECT_EQ(db::GetFRArray(50, points, channelLeft), 0);
    EXPECT_EQ(duringCall, 5);
    EXPECT_EQ(points[0], 3);
    EXPECT_EQ(d.Instrument[d.Channel].Params.matrix_gain[0], 40);
    // One switch to the left ear's program and one back to the carrier's. Both are program 0 here;
    // the current-program test below uses 2 and 1 to tell them apart.
    EXPECT_EQ(d.CallsOf("Set_active_program"),
              (std::vector<std::string>{"Set_active_program(0)", "Set_active_program(0)"}));
}

TEST_F(FitModeTest, AutofitOfTheFitModeEarChangesOnlyItsBlocks) {
    ASSERT_EQ(db::SetDllType(101, channelLeft), 0);
    ASSERT_EQ(db::SetRLChannel(channelLeft), 0);
    db::SetInterfaceType(typeMicrocard, nullptr);
    Driver().Instrument[1].Config.number_of_programs = 1;
    // The fitted gain of 9 must land in the left ear's block alone; the carrier keeps 0 and 40.
    EXPECT_EQ(db::Autofit({}, 0), 0);
    EXPECT_EQ(Ear(channelLeft).P().gain1[0], 9);
    EXPECT_EQ(Ear(channelRight).P().gain1[0], 0);
    EXPECT_EQ(Ear(channelRight).P().matrix_gain[0], 40);
    EXPECT_EQ(db::Autofit2({}, 0), rcNotAvailable);
}

TEST_F(FitModeTest, CurrentProgramOfTheFitModeEarStaysInItAndVisitsTheCarrierForACurve) {
    ASSERT_EQ(db::SetDllType(101, channelLeft), 0);
    ASSERT_EQ(db::SetRLChannel(channelLeft), 0);
    // Gives the carrier a program other than the one chosen for the left ear, so the order of the
    // switches can be seen.
    Ear(channelRight).CurrentPg = 1;
    EXPECT_EQ(db::SetCurrentPg(2), 0);
    EXPECT_EQ(Ear(channelLeft).CurrentPg, 2);
    EXPECT_EQ(Ear(channelRight).CurrentPg, 1) << "the logic layer believes it elsewhere";
    EXPECT_TRUE(Driver().Calls.empty());

    std::vector<std::int16_t> points(65);
    EXPECT_EQ(db::GetFRArray(50, points, channelLeft), 0);
    // The driver goes to program 2 for the curve and back to 1, the carrier's, whose CurrentPg
    // never shows the visit. Autofit below makes the same round trip.
    EXPECT_EQ(Driver().CallsOf("Set_active_program"),
              (std::vector<std::string>{"Set_active_program(2)", "Set_active_program(1)"}));
    EXPECT_EQ(Ear(channelRight).CurrentPg, 1);
    Driver().Calls.clear();
    EXPECT_EQ(db::Autofit({}, 0), 0);
    EXPECT_EQ(Driver().CallsOf("Set_active_program"),
              (std::vector<std::string>{"Set_active_program(2)", "Set_active_program(1)"}));
    EXPECT_EQ(Ear(channelRight).CurrentPg, 1);
}

// Each ear keeps its own undo values. A target with ResGain 1 asks for the undo, and a zeroed
// target runs a fit.
TEST_F(FitModeTest, EachEarUndoesOnlyItsOwnFit) {
    db::SetInterfaceType(typeMicrocard, nullptr);
    TAutofitTarget fit{}, undo{};
    undo.ResGain = 1;
    ASSERT_EQ(db::SetRLChannel(channelRight), 0);
    ASSERT_EQ(db::Autofit(fit, 0), 0);  // the carrier's own fit: its undo holds 40
    // The left ear is created after the carrier's fit on purpose: had it taken over the carrier's
    // undo, the first undo below would turn its 5 into 40.
    ASSERT_EQ(db::SetDllType(101, channelLeft), 0);
    ASSERT_EQ(db::SetRLChannel(channelLeft), 0);
    Ear(channelLeft).P().matrix_gain[0] = 5;
    EXPECT_EQ(db::Autofit(undo, 0), 0);
    EXPECT_EQ(Ear(channelLeft).P().matrix_gain[0], 5) << "no fit of this ear to undo";

    ASSERT_EQ(db::Autofit(fit, 0), 0);
    // Makes sure the fit really moved the gain; otherwise finding 5 after the undo would prove
    // nothing.
    ASSERT_NE(Ear(channelLeft).P().matrix_gain[0], 5);
    EXPECT_EQ(db::Autofit(undo, 0), 0);
    EXPECT_EQ(Ear(channelLeft).P().matrix_gain[0], 5);
    ASSERT_EQ(db::SetRLChannel(channelRight), 0);
    EXPECT_EQ(db::Autofit(undo, 0), 0);
    EXPECT_EQ(Ear(channelRight).P().matrix_gain[0], 40) << "the carrier's values, not the ear's";
}

TEST_F(FitModeTest, GuidedGainOnTheFitModeEarLeavesTheCarriersParametersInTheDriver) {
    ASSERT_EQ(db::SetDllType(101, channelLeft), 0);
    ASSERT_EQ(db::SetRLChannel(channelLeft), 0);
    std::vector<TParamRec> report(18, TParamRec{nullptr, 0, 0, 0, channelLeft});
    // The step of 3 is added to the copied gain, 40 + 3 = 43, in the left ear's block only, while
    // the driver's record must be back at 40 afterwards.
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doOverallGain, 3, report), 0);
    EXPECT_EQ(Ear(channelLeft).P().matrix_gain[0], 43);
    EXPECT_EQ(Driver().Instrument[Driver().Channel].Params.matrix_gain[0], 40)
        << "the carrier's next write must load its own gain";
}

// SetFitMode also works on an ear with a platform id: mode 1 fills its blocks from the carrier,
// and mode 0 for channelBoth ends it.
TEST_F(FitModeTest, SetFitModeCopiesTheCarriersBlocks) {
    Ear(channelLeft).PlatformId = 20;
    EXPECT_EQ(db::SetFitMode(channelLeft, 1), 0);
    EXPECT_EQ(Ear(channelLeft).FitMode, 1);
    EXPECT_EQ(Ear(channelLeft).P().matrix_gain[0], 40);
    EXPECT_EQ(db::Facade().CurrentSide, channelRight);
    EXPECT_EQ(db::SetFitMode(channelBoth, 0), 0);
    EXPECT_EQ(Ear(channelLeft).FitMode, 0);
}
