/*
 * Drives the exported functions through the fixture's facade and fake driver, checking answers,
 * recorded driver calls and what is left in the caller's arrays. A table of closures first runs
 * the exports that need an ear object while none is there, then further tables vary platform
 * number and driver results. Later tests create an ear with MakeEar, preset the fake driver and
 * compare its call list. Creating an ear moves the current side and the call log runs on through a
 * test, so tests reset the side or clear the log where that matters.
 */
#include <functional>
#include <string>
#include <vector>

#include "FacadeFixture.h"

namespace db = devbridge;

namespace {

// Name only labels a failed expectation. Call hides the arguments, so exports with different
// signatures fit in one list.
struct TExportCase {
    const char* Name;
    std::function<std::int32_t()> Call;
};

std::vector<TExportCase> guardedExports() {
    // These buffers are static because the closures use them without capturing them and run after
    // this function has returned. The records carry side 0, the left ear, so SetParam and the
    // guided gains also look for an object there.
    static std::vector<TParamRec> recs(4, TParamRec{"MatrixGain", 0, -1, 0, 0});
    static std::vector<std::int32_t> values(4);
    static std::vector<std::int16_t> words(4);
    static std::int16_t pg;
    static std::int32_t count;
    static std::int32_t* address;
    static TPA* detail;
    static TDataLogStruct log;
    return {
        {"GetDllType", [] { return db::GetDllType(db::Facade().CurrentSide); }},
        {"SetRLChannel", [] { return db::SetRLChannel(db::Facade().CurrentSide); }},
        {"Initialize", [] { return db::Initialize(); }},
        {"AudioOn", [] { return db::AudioOn(); }},
        {"Mute", [] { return db::Mute(); }},
        {"SetParam", [] { return db::SetParam(recs); }},
        {"SetAllParam", [] { return db::SetAllParam(); }},
        {"WriteParam", [] { return db::WriteParam(0); }},
        {"GetParam", [] { return db::GetParam("MatrixGain", &address, &count); }},
        {"GetParamDetail", [] { return db::GetParamDetail("MatrixGain", &detail); }},
        {"ReadParam", [] { return db::ReadParam(); }},
        {"ReadParamOnly", [] { return db::ReadParamOnly(); }},
        {"SaveParam", [] { return db::SaveParam(); }},
        {"SetMicResponse", [] { return db::SetMicResponse(values); }},
        {"SetRecResponse", [] { return db::SetRecResponse(values); }},
        {"GetFRArray", [] { return db::GetFRArray(50, words, 0); }},
        {"TestTone", [] { return db::TestTone(1, 2, 3); }},
        {"GetTinnitusFR", [] { return db::GetTinnitusFR(values); }},
        {"Autofit", [] { return db::Autofit({}, 0); }},
        {"Autofit2", [] { return db::Autofit2({}, 0); }},
        {"SetCurrentPg", [] { return db::SetCurrentPg(0); }},
        {"GetCurrentPg", [] { return db::GetCurrentPg(&pg); }},
        {"SetProgramNo", [] { return db::SetProgramNo(2); }},
        {"GetProgramNo", [] { return db::GetProgramNo(&count); }},
        {"ChipClose", [] { return db::ChipClose(); }},
        {"Connected", [] { return db::Connected(); }},
        {"SetValidationMode", [] { return db::SetValidationMode(1); }},
        {"PlayTone", [] { return db::PlayTone(1000, 60, 100); }},
        {"GetDataLog", [] { return db::GetDataLog(&log); }},
        {"SetManfData", [] { return db::SetManfData(0, 1, words); }},
        {"GetManfData", [] { return db::GetManfData(0, 1, words); }},
        {"doLowGain", [] { return db::GuidedGain(&TChipOperation::doLowGain, 1, recs); }},
        {"doOptimise", [] { return db::GuidedGain(&TChipOperation::doOptimise, 1, recs); }},
        {"doFBCEnable", [] { return db::doFBCEnable(1, recs); }},
    };
}

}  // namespace

// Runs the table with no object at all, then with one on the right ear only. The final check shows
// that a refused export does not reach the driver, and that creating an object makes no driver
// call either.
TEST_F(FacadeTest, EveryGuardedExportAnswersNoChipWithoutAnObject) {
    for (auto& e : guardedExports()) EXPECT_EQ(e.Call(), rcNoChip) << e.Name;
    // The other ear's object does not answer for the current one.
    MakeEar(channelRight);
    // MakeEar goes through SetDllType, which moved the current side to the right ear, so it has to
    // be put back for the left one to be asked. The closures that read CurrentSide do so when they
    // run and follow this change.
    db::Facade().CurrentSide = channelLeft;
    for (auto& e : guardedExports()) EXPECT_EQ(e.Call(), rcNoChip) << e.Name;
    EXPECT_TRUE(Driver().Calls.empty());
}

// Here the ear does have an object, so the answer comes from the gate or from the operation
// itself. TestTone is the exception in the table: it answers rcNoChip even though the object
// exists.
TEST_F(FacadeTest, GatesAndOperationsTheFamilyDoesNotOffer) {
    struct Gate {
        const char* Name;
        std::int32_t Platform;
        std::int32_t Expected;
        std::function<std::int32_t()> Call;
    };
    // The closures capture these locals by reference, so they have to be declared before the table
    // and outlive the loop over it.
    std::vector<std::int16_t> words(4);
    std::vector<std::int32_t> values(4);
    std::vector<TParamRec> recs(4, TParamRec{"x", 0, 0, 0, 0});
    TDataLogStruct log{};
    const std::vector<Gate> gates = {
        // The test family offers none of these operations: through the gate they answer 20 too.
        {"SetValidationMode on 20", 20, rcNotAvailable, [] { return db::SetValidationMode(1); }},
        {"SetValidationMode on 10", 10, rcNotAvailable, [] { return db::SetValidationMode(1); }},
        {"PlayTone on 20", 20, rcNotAvailable, [] { return db::PlayTone(1, 2, 3); }},
        {"GetDataLog on 20", 20, rcNotAvailable, [&] { return db::GetDataLog(&log); }},
        {"GetManfData on 21", 21, rcNotAvailable, [&] { return db::GetManfData(0, 1, words); }},
        {"SetManfData on 10", 10, rcNotAvailable, [&] { return db::SetManfData(0, 1, words); }},
        {"GetTinnitusFR", 20, rcNotAvailable, [&] { return db::GetTinnitusFR(values); }},
        {"Autofit2", 20, rcNotAvailable, [] { return db::Autofit2({}, 0); }},
        {"doMPO (no row)", 20, rcNotAvailable,
         [&] { return db::GuidedGain(&TChipOperation::doMPO, 1, recs); }},
        {"TestTone", 20, rcNoChip, [] { return db::TestTone(1, 2, 3); }},
    };
    for (const auto& g : gates) {
        // Clear resets the facade, the registrations and the call log, so each row starts with a
        // new ear and the empty call list speaks for that row alone.
        Clear();
        // The family is registered with platform 20 in each row; the row's number is put on the
        // object afterwards, so PlatformId is what varies.
        MakeEar(channelLeft).PlatformId = g.Platform;
        EXPECT_EQ(g.Call(), g.Expected) << g.Name;
        EXPECT_TRUE(Driver().Calls.empty()) << g.Name;
    }
}

namespace {
// Offers the gated operations so the gate itself is visible.
class TGatedOperation : public TChipOperation {
public:
    // The overrides answer 0, while a refusal shows as rcNotAvailable. With the base class a
    // closed gate and an operation that is not offered would give the same answer and could not be
    // told apart.
    std::int16_t SetValidationMode(std::int32_t) override { return 0; }
    std::int16_t PlayTone(std::int16_t, std::int16_t, std::int16_t) override { return 0; }
    std::int16_t GetDataLog(TDataLogStruct*) override { return 0; }
    std::int16_t SetManfData(std::int16_t, std::int16_t, std::span<const std::int16_t>) override {
        return 0;
    }
    std::int16_t GetManfData(std::int16_t, std::int16_t, std::span<std::int16_t>) override {
        return 0;
    }
};
}  // namespace

// One object serves the whole test while its PlatformId and FitMode change, so the gates must look
// at both on each call. SetValidationMode needs platform 10 with FitMode 0, PlayTone passes on 10
// in either fit mode, and the manufacturer data pass on 20.
TEST_F(FacadeTest, PlatformGatesAdmitOnlyTheirPlatform) {
    TOperationFactory::RegisterFamily(dtSorvel, [] { return std::make_unique<TGatedOperation>(); });
    // An assertion rather than an expectation, because the next line dereferences the object that
    // this call has to create.
    ASSERT_EQ(db::SetDllType(dtSorvel, channelLeft), 0);
    auto& o = *db::OperationOf(channelLeft);
    std::vector<std::int16_t> words(2);
    TDataLogStruct log{};
    o.PlatformId = 10;
    EXPECT_EQ(db::SetValidationMode(1), 0);
    EXPECT_EQ(db::PlayTone(1, 2, 3), 0);
    EXPECT_EQ(db::GetDataLog(&log), 0);
    EXPECT_EQ(db::GetManfData(0, 1, words), rcNotAvailable);
    o.FitMode = 1;
    EXPECT_EQ(db::SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(db::PlayTone(1, 2, 3), 0);
    o.FitMode = 0;
    o.PlatformId = 20;
    EXPECT_EQ(db::SetManfData(0, 1, words), 0);
    EXPECT_EQ(db::GetManfData(0, 1, words), 0);
    EXPECT_EQ(db::SetValidationMode(1), rcNotAvailable);
}

TEST_F(FacadeTest, SetDllTypeCreatesOnlyForKnownCodesAndAlwaysMovesTheSide) {
    testfamily::RegisterTestFamily(dtKestal6, 20);
    EXPECT_EQ(db::SetDllType(12, channelLeft), rcNoChip);
    EXPECT_EQ(db::OperationOf(channelLeft), nullptr);
    // 65536 + 8 keeps just 8 in its low 16 bits, so a code narrowed before the lookup would find
    // the registered family.
    EXPECT_EQ(db::SetDllType(65536 + dtKestal6, channelLeft), rcNoChip);  // no truncation to 8
    EXPECT_EQ(db::SetDllType(dtKestal4, channelLeft), rcNoChip);          // not built
    // Side 5 holds no ear, yet the answer is 0 and the current side moves there. Initialize then
    // finds no object, so an answer of 0 does not prove that an object was created.
    EXPECT_EQ(db::SetDllType(dtKestal6, 5), 0);
    EXPECT_EQ(db::Facade().CurrentSide, 5);
    EXPECT_EQ(db::Initialize(), rcNoChip);
    EXPECT_EQ(db::SetDllType(dtKestal6, channelRight), 0);
    EXPECT_EQ(db::GetDllType(channelRight), dtKestal6);
    EXPECT_EQ(db::GetDllType(channelLeft), rcNoChip);
    // An existing object keeps its class and takes the code.
    auto* before = db::OperationOf(channelRight);
    // The left ear was refused this same code above because it had no object. No family is
    // registered for it here either, which shows that the registration matters for creating an
    // object and not for relabelling one.
    EXPECT_EQ(db::SetDllType(dtKestal4, channelRight), 0);
    EXPECT_EQ(db::OperationOf(channelRight), before);
    EXPECT_EQ(db::GetDllType(channelRight), dtKestal4);
}

// The driver's code 7 is handed on to the caller, and the object is released although that code is
// not 0. The second call finds no object, so the driver still counts a single Close.
TEST_F(FacadeTest, ChipCloseTwiceAnswersNoChipTheSecondTime) {
    MakeEar(channelLeft);
    Driver().Results["Close"] = 7;
    EXPECT_EQ(db::ChipClose(), 7);
    EXPECT_EQ(db::OperationOf(channelLeft), nullptr);
    EXPECT_EQ(db::ChipClose(), rcNoChip);
    EXPECT_EQ(Driver().CallsOf("Close").size(), 1u);
}

// An exception from the driver ends as the answer 1 instead of leaving the export, and the release
// of the object must not depend on the driver call returning normally.
TEST_F(FacadeTest, ChipCloseThatThrowsAnswersOneAndStillFreesTheEar) {
    MakeEar(channelLeft);
    Driver().ThrowOnClose = true;
    EXPECT_EQ(db::ChipClose(), 1);
    EXPECT_EQ(db::OperationOf(channelLeft), nullptr);
}

TEST_F(FacadeTest, SetRLChannelInitializesUnlessSimulated) {
    MakeEar(channelLeft);
    Driver().Results["Set_RL_channel"] = 4;
    // The selection answers 4, and InitializeDriver is still called after it. Its own result does
    // not replace the 4.
    EXPECT_EQ(db::SetRLChannel(channelLeft), 4);
    EXPECT_EQ(Driver().Calls, (std::vector<std::string>{"Set_RL_channel(0)", "InitializeDriver"}));
    Driver().Calls.clear();
    // With the simulation interface the ear is still selected but the box is not opened, so one
    // call remains in the list.
    db::SetInterfaceType(typeSimulation, "host");
    EXPECT_EQ(db::SetRLChannel(channelLeft), 4);
    EXPECT_EQ(Driver().Calls, (std::vector<std::string>{"Set_RL_channel(0)"}));
    EXPECT_EQ(db::SetRLChannel(3), rcNoChip);
}

TEST_F(FacadeTest, SetRLChannelAnswersTheFirstFailureOfSelectionAndOpening) {
    struct Case {
        std::int32_t selection, opening, answer;
    };
    // A box that did not open after the selection leaves the ear as unreachable as a refusal.
    const Case cases[] = {{0, 0, 0}, {0, 7, 7}, {4, 7, 4}, {4, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selection) + "/" + std::to_string(c.opening));
        // There is no Clear between the cases: from the second pass on MakeEar finds the object
        // already there and keeps it, and both driver results are overwritten before the call.
        MakeEar(channelLeft);
        Driver().Results["Set_RL_channel"] = c.selection;
        Driver().Results["InitializeDriver"] = c.opening;
        EXPECT_EQ(db::SetRLChannel(channelLeft), c.answer);
    }
}

// The curve is first held in tenths of a dB; the export then adds 5, divides by 10 and cuts toward
// zero. So 123 gives 12.8 and then 12, 25 gives exactly 3, and -15 gives -1.0, which stays -1.
TEST_F(FacadeTest, GetFRArrayConvertsTenthsToWholeDbRoundedHalfUp) {
    MakeEar(channelLeft);
    Driver().Response[0] = 12.3f;  // 123 tenths -> 12
    Driver().Response[1] = -1.5f;  // -15 tenths -> Trunc(-1.0) = -1
    Driver().Response[2] = 0.45f;  // 4.5 -> 4 (half to even) -> 0
    Driver().Response[3] = 2.5f;   // 25 -> 3
    // The filler 99 differs from the expected results, so an entry that was not written would
    // show.
    std::vector<std::int16_t> points(65, 99);
    EXPECT_EQ(db::GetFRArray(60, points, channelLeft), 0);
    EXPECT_EQ(points[0], 12);
    EXPECT_EQ(points[1], -1);
    EXPECT_EQ(points[2], 0);
    EXPECT_EQ(points[3], 3);
    EXPECT_EQ(Driver().CallsOf("Get_FR_array(60)").size(), 1u);
    // The blocks are sent again afterwards.
    EXPECT_EQ(Driver().CallsOf("Set_params").size(), 1u);
}

// The conversion runs even when there is no object to fill the array, so the caller's own numbers
// are changed together with the rcNoChip answer. 125 becomes 130 / 10 = 13, and -16 becomes -11 /
// 10, cut to -1.
TEST_F(FacadeTest, GetFRArrayWithoutObjectStillConvertsTheCallersEntries) {
    std::vector<std::int16_t> points(65, 0);
    points[0] = 125;
    points[64] = -16;
    EXPECT_EQ(db::GetFRArray(50, points, 0), rcNoChip);
    EXPECT_EQ(points[0], 13);
    EXPECT_EQ(points[64], -1);
}

// The caller's array sets how many points are copied and converted, not the length of the curve.
// 1.0 dB is 10 tenths, which gives 1.5 and then 1; an empty array is accepted and answers 0.
TEST_F(FacadeTest, GetFRArrayNeverTouchesPastAShortOrEmptyArray) {
    MakeEar(channelLeft);
    Driver().Response.fill(1.0f);
    std::vector<std::int16_t> shortArray(10, 0);
    EXPECT_EQ(db::GetFRArray(50, shortArray, channelLeft), 0);  // ASan guards the bound
    for (auto v : shortArray) EXPECT_EQ(v, 1);
    EXPECT_EQ(db::GetFRArray(50, {}, channelLeft), 0);
}

TEST_F(FacadeTest, GetFRArrayWhoseDriverThrowsAnswersZeroWithTheOldCurve) {
    MakeEar(channelLeft);
    Driver().Response.fill(2.0f);
    std::vector<std::int16_t> points(65);
    db::GetFRArray(50, points, 0);
    Driver().ThrowOnResponse = true;
    Driver().Response.fill(9.0f);
    // The expected 2 is not a leftover that was converted again: the 2 already in the array would
    // become (2 + 5) / 10, cut to 0.
    EXPECT_EQ(db::GetFRArray(50, points, 0), 0);
    EXPECT_EQ(points[10], 2);
}

// The Side in the record picks the object whose block is changed, while the current side decides
// whether anything is sent to the instrument.
TEST_F(FacadeTest, SetParamOnTheOtherSideUpdatesBlocksWithoutSending) {
    MakeEar(channelLeft);
    auto& right = MakeEar(channelRight);
    // Creating the right ear made it the current one, so the left has to be selected again for the
    // record to address the other side.
    db::Facade().CurrentSide = channelLeft;
    Driver().Calls.clear();
    std::vector<TParamRec> recs = {{"MatrixGain", 30, -1, 0, channelRight}};
    EXPECT_EQ(db::SetParam(recs), 0);
    EXPECT_EQ(right.P().matrix_gain[0], 30);
    EXPECT_TRUE(Driver().Calls.empty());
    // The current side sends and answers the last send.
    db::Facade().CurrentSide = channelRight;
    Driver().Results["Set_config"] = 6;
    EXPECT_EQ(db::SetParam(recs), 6);
    EXPECT_EQ(Driver().Calls, (std::vector<std::string>{"Set_params(1)", "Set_config(1)"}));
}

// An empty list names no side, and side 4 has no object, so both end in rcNoChip.
TEST_F(FacadeTest, SetParamWithNoRecordsOrAnUnknownSideIsRefused) {
    MakeEar(channelLeft);
    EXPECT_EQ(db::SetParam({}), rcNoChip);
    std::vector<TParamRec> recs = {{"MatrixGain", 30, -1, 0, 4}};
    EXPECT_EQ(db::SetParam(recs), rcNoChip);
}

// number_of_programs is the highest program index, so 2 means programs 0, 1 and 2. With two
// reports for each, records 0 to 5 are filled, record 6 takes the end mark and record 7 keeps its
// filler.
TEST_F(FacadeTest, GuidedGainReportsEveryProgramThenTheEndMark) {
    auto& ear = MakeEar(channelLeft);
    ear.C().number_of_programs = 2;
    ear.P().gain1[1] = 19;
    // The array is input as well as output: the first record's Side picks the ear and its Pg of -1
    // asks for all programs in use. Index 5 is a filler that reveals an untouched record.
    std::vector<TParamRec> recs(8, TParamRec{"", 0, 5, -1, channelLeft});
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doLowGain, 3, recs), 0);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {1, 0},
                                                       {1, 1}, {2, 0}, {2, 1}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(recs[i].Name, "BEQGain");
        EXPECT_EQ(recs[i].Pg, expected[i].first);
        EXPECT_EQ(recs[i].Index, expected[i].second);
        EXPECT_EQ(recs[i].Side, channelLeft);
    }
    EXPECT_EQ(recs[2].Value, 20);  // 19 + 3 clamped to the upper bound
    EXPECT_EQ(recs[0].Value, 3);
    EXPECT_EQ(recs[6].Index, paramIndexEnd);
    EXPECT_EQ(recs[7].Index, 5);
    EXPECT_EQ(ear.P().gain1[1], 20);
    // Three programs were changed, but the block goes to the driver once, after the changes.
    EXPECT_EQ(Driver().Calls, (std::vector<std::string>{"Set_params(1)"}));
}

TEST_F(FacadeTest, GuidedGainIntoAFullArrayWritesNoEndMarkAndNothingBeyond) {
    auto& ear = MakeEar(channelLeft);
    // The highest index 3 gives four programs with two reports each, exactly the eight records
    // handed over, so no record is left for the end mark.
    ear.C().number_of_programs = 3;
    // Room for exactly the eight reports; the ninth slot past the array is a guard.
    std::vector<TParamRec> storage(9, TParamRec{"guard", 77, 77, 77, 77});
    for (std::size_t i = 0; i < 8; ++i) storage[i] = TParamRec{"", 0, 0, -1, channelLeft};
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doLowGain, 1, std::span(storage).first(8)), 0);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NE(storage[i].Index, paramIndexEnd);
    EXPECT_STREQ(storage[8].Name, "guard");
    EXPECT_EQ(storage[8].Index, 77);
    // A smaller array: a program whose reports it cannot hold is not changed either.
    std::vector<TParamRec> two(2, TParamRec{"", 0, 0, -1, channelLeft});
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doLowGain, 1, two), 0);
    // Program 0 was raised by both calls, from 0 to 1 and then to 2. The two records were used up
    // by it, so program 3 keeps the 1 from the first call.
    EXPECT_EQ(ear.P().gain1[0], 2);
    EXPECT_EQ(ear.P().gain1[3], 1) << "changed without a report";
}

// The first record alone is changed between the calls, and the answer changes with it. Side 3 and
// an empty array answer 1, while a valid side without an object answers rcNoChip; no end mark is
// written for side 3, as the kept Index 9 shows.
TEST_F(FacadeTest, GuidedGainSideChecksAndEmptyArray) {
    MakeEar(channelLeft);
    std::vector<TParamRec> recs(3, TParamRec{"", 0, 9, 0, 3});
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doLowGain, 1, recs), 1);
    EXPECT_EQ(recs[0].Index, 9);
    recs[0].Side = channelRight;
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doLowGain, 1, recs), rcNoChip);
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doLowGain, 1, {}), 1);
    EXPECT_TRUE(Driver().Calls.empty());
}

// Program 7 lies past the five slots. The answer is still 0, so a caller learns from the end mark
// in the first record that nothing was changed.
TEST_F(FacadeTest, GuidedGainForAProgramOutsideTheSlotsOnlyWritesTheEndMark) {
    auto& ear = MakeEar(channelLeft);
    std::vector<TParamRec> recs(3, TParamRec{"", 0, 0, 7, channelLeft});
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doLowGain, 1, recs), 0);
    EXPECT_EQ(recs[0].Index, paramIndexEnd);
    EXPECT_EQ(ear.P().gain1[0], 0);
}

// Both values start at their limits, the ratio at 0 and the matrix gain at 47, so a step of 1
// moves neither, yet both are still reported.
TEST_F(FacadeTest, SetLGainLowersRatiosThenRaisesMatrixGainWithinBounds) {
    auto& ear = MakeEar(channelLeft);
    ear.P().matrix_gain[0] = 47;
    std::vector<TParamRec> recs(5, TParamRec{"", 0, 0, 0, channelLeft});
    EXPECT_EQ(db::GuidedGain(&TChipOperation::doSetLGain, 1, recs), 0);
    EXPECT_STREQ(recs[0].Name, "Ratio");
    EXPECT_EQ(recs[0].Value, 0);
    EXPECT_STREQ(recs[2].Name, "MatrixGain");
    // The matrix gain is one value per program with no band, so its report carries the scalar
    // index instead of a band number.
    EXPECT_EQ(recs[2].Index, paramIndexScalar);
    EXPECT_EQ(recs[2].Value, 47);
    EXPECT_EQ(recs[3].Index, paramIndexEnd);
}

TEST_F(FacadeTest, FBCEnableMinusOneSwitchesTheCancellerOff) {
    auto& ear = MakeEar(channelLeft);
    ear.P().fbc[0] = 1;
    std::vector<TParamRec> recs(2, TParamRec{"", 0, 0, 0, channelLeft});
    // 0xFFFF is -1 once taken as a signed 16-bit number, the form in which a caller with a wider
    // integer may pass it.
    EXPECT_EQ(db::doFBCEnable(0xFFFF, recs), 0);
    EXPECT_EQ(ear.P().fbc[0], 0);
    EXPECT_EQ(recs[0].Value, 0);
    EXPECT_EQ(db::doFBCEnable(1, recs), 0);
    EXPECT_EQ(ear.P().fbc[0], 1);
}
