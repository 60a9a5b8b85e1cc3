// Devbridge.so over HI-PRO with an instrument on each ear: every action reaches only the ear it
// names, burns only what was read and changed, and a failure is answered. Each test compares
// the memories and the write journal of the instruments before and after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/Kestal6Instrument.h"
#include "devbridge/UnInterface.h"
#include "kestal16sim/Kestal16Control.h"
#include "testsupport/DevbridgeLibrary.h"

namespace {

using vt::bench::Bench;
using vt::bench::Kestal6Instrument;

// Must be the same number as the decimal text SetUp puts into the environment. kestal6Instrument
// stores it in the factory words, so the two have to change together.
constexpr std::uint16_t passCode = 0x2A5C;  // the factory code the facade is given below

// What an ear's instrument holds and was told to write.
struct EarState {
    // Each memory is flattened to one row of values, which is enough to tell that something
    // changed but not which entry. Both stay empty for an ear without an instrument.
    std::vector<std::int32_t> working, permanent;
    // Comparing the journal as well catches a write that stores the value already there, which
    // leaves both memories equal.
    std::vector<vt::bench::MemoryWrite> journal;
    // Compares the journal too, so EXPECT_EQ on two states demands that nothing was written in
    // between, not just that the values match.
    bool operator==(const EarState&) const = default;
};

template <class Rows>
void addRows(std::vector<std::int32_t>& out, const Rows& rows) {
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
}

// The order params, config, mda is arbitrary but has to stay fixed, because two states are
// compared position by position.
std::vector<std::int32_t> flat(const vt::bench::Kestal6Memory& m) {
    std::vector<std::int32_t> out;
    addRows(out, m.params);
    out.insert(out.end(), m.config.begin(), m.config.end());
    addRows(out, m.mda);
    return out;
}

// Keeps the values and drops the names, so an added or removed entry shows as a different length.
std::vector<std::int32_t> flat(const kestal16sim::Memory& m) {
    std::vector<std::int32_t> out;
    for (const auto& [name, v] : m.config) out.push_back(v);
    for (const auto& program : m.programs)
        for (const auto& [name, v] : program) out.push_back(v);
    for (const auto& [name, v] : m.mda) out.push_back(v);
    return out;
}

EarState stateOf(int ear) {
    auto instrument = Bench::instance().slot(ear);
    EarState s;
    // An empty slot gives three empty vectors, so two states of an ear without an instrument
    // compare equal.
    if (!instrument) return s;
    s.journal = instrument->journal();
    if (auto* k6 = dynamic_cast<Kestal6Instrument*>(instrument.get())) {
        // Held across both copies, so that working and permanent memory are taken under one lock.
        auto lock = k6->lock();
        s.working = flat(k6->working());
        s.permanent = flat(k6->permanent());
    } else if (auto* k16 = dynamic_cast<kestal16sim::Kestal16Instrument*>(instrument.get())) {
        s.working = flat(k16->working);
        s.permanent = flat(k16->permanent);
    }
    return s;
}

bool burned(const EarState& before, const EarState& after) {
    // Looks at permanent memory alone. A load into working memory does not count, and burning
    // values equal to the old ones goes unseen here; the tests compare whole states where that
    // matters.
    return before.permanent != after.permanent;
}

// A Kestal6 instrument whose factory words carry `product` (as a product id would).
std::shared_ptr<Kestal6Instrument> kestal6Instrument(std::uint16_t product) {
    auto chip = std::make_shared<Kestal6Instrument>();
    {
        auto lock = chip->lock();
        // The word the facade later answers as ProductID: the first test reads 222 back from the
        // right ear.
        chip->permanent().mda[0][5] = product;
        chip->permanent().mda[9][8] = passCode;
        // Comes after both factory words are set. The block then ends and releases the lock before
        // the power cycle.
        chip->permanent().seal();
    }
    chip->powerCycle();
    return chip;
}

// With gain 30 the sng50 row holds 30 and the sng80 row 20. The braces zero the other fields,
// ResGain among them, so the target asks for a fit and not for an undo.
TAutofitTarget flatTarget(float gain) {
    TAutofitTarget t{};
    std::fill(std::begin(t.sng50), std::end(t.sng50), gain);
    std::fill(std::begin(t.sng80), std::end(t.sng80), gain - 10.0F);
    t.MPO = 110;
    return t;
}

// Drives the loaded library through d while the instruments sit on the process-wide bench. Neither
// the bench nor the facade's objects belong to one test, so SetUp and TearDown have to put both
// back.
class EarSafety : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the
        // library.
        ASSERT_TRUE(d.lib) << d.lib.error();
        // Set before the first call into the library, so it is in place whenever the library reads
        // it.
        setenv("VELTARO_FACTORY_PASSCODE", "10844", 1);
        kestal16sim::reset();  // a Kestal16 instrument on each ear
        d.SetInterfaceType(typeHipro, "VeltaroFit");
    }
    void TearDown() override {
        // The ears are closed while their instruments are still on the bench; the reset afterwards
        // replaces them.
        closeEars();
        kestal16sim::reset();
        unsetenv("VELTARO_FACTORY_PASSCODE");
    }
    // The facade's objects live as long as the library: each round starts without any.
    void closeEars() {
        for (int side : {0, 1}) {
            // A negative type means the ear has no family and nothing to close. ChipClose takes no
            // ear, hence the selection before it.
            if (d.GetDllType(side) < 0) continue;
            select(side);
            d.ChipClose();
        }
    }
    void useKestal6Instruments() {
        // The two product numbers differ, so a value read from the wrong ear is recognised. The
        // pointers are kept so that a test can inject faults into an instrument that is already on
        // the bench.
        left = kestal6Instrument(111);
        right = kestal6Instrument(222);
        Bench::instance().insert(0, left);
        Bench::instance().insert(1, right);
    }
    std::int32_t select(int side) {
        // Recorded before the answer is known, so it follows the requested ear even when the
        // selection is refused. param relies on it to choose the width of a value.
        currentSide = side;
        return d.SetRLChannel(side);
    }
    void useInstruments(bool kestal6) {
        // The reset comes first in both cases, so a round never inherits instruments or edited
        // memories from the one before.
        kestal16sim::reset();
        if (kestal6) useKestal6Instruments();
    }
    // Both ears detected and read, the left one current.
    void startPair(bool kestal6) {
        useInstruments(kestal6);
        // The right ear goes first because the ear detected last stays current, and the tests
        // expect that to be the left one.
        detectAndRead(1);
        detectAndRead(0);
    }
    // A fatal assertion in a helper leaves only the helper, so the test itself goes on after a
    // failed detection. Pass expected when the detection is meant to answer an error code.
    void detect(int side, std::int32_t expected = 0) {
        currentSide = side;
        // The third field is ManfID. The zero asks for a fresh detection; the last test puts
        // ManfIDKeepSettings there to carry the settings over.
        TDetectRec rec{static_cast<std::int16_t>(side), 0, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), expected) << "ear " << side;
    }
    void detectAndRead(int side) {
        detect(side);
        // ReadParam names no ear and works on the current one, so the ear is selected explicitly
        // before the read.
        ASSERT_EQ(select(side), 0);
        ASSERT_EQ(d.ReadParam(), 0);
    }
    // A single value: an Int16 inside a Kestal6 block, an Int32 otherwise.
    std::int32_t param(const char* name) {
        std::int32_t* values = nullptr;
        std::int32_t count = 0;
        EXPECT_EQ(d.GetParam(name, &values, &count), 0);
        // The expectation above does not stop the function, so a missing value answers -999
        // instead of being dereferenced.
        if (values == nullptr) return -999;
        // find returning 0 means the name begins with Product. On a Kestal6 ear ProductID is
        // therefore read as four bytes and MatrixGain as two.
        const bool wide =
            d.GetDllType(currentSide) != dtKestal6 || std::string(name).find("Product") == 0;
        if (wide) return *values;
        std::int16_t v;
        // Copies the first two bytes instead of reading an Int16 through an Int32 pointer, which
        // the aliasing rules forbid.
        std::memcpy(&v, values, sizeof v);
        return v;
    }
    // Passes one record made of name, value, index, program and ear. The ear in the record decides
    // where the value goes, whichever ear is current.
    std::int32_t set(TParamRec record) { return d.SetParam(&record, 0); }

    vt::test::DevbridgeLibrary d;
    std::shared_ptr<Kestal6Instrument> left, right;
    int currentSide = 0;
};

// ---- family pattern, shown on Kestal6 and Kestal16 ear pairs

TEST_F(EarSafety, ManufacturerDataOfTheRecordsEarIsBurnedIntoThatEarOnly) {
    for (bool kestal6 : {true, false}) {
        SCOPED_TRACE(kestal6 ? "Kestal6" : "Kestal16");
        startPair(kestal6);
        const EarState left0 = stateOf(0), right0 = stateOf(1);

        // The left ear is current while the record names the right one. PgType is burned at once,
        // without a SaveParam, which is why permanent memory is compared right after it.
        EXPECT_EQ(set({"PgType", 5, -1, 0, 1}), 0) << "records of the right ear";
        EXPECT_EQ(stateOf(0), left0) << "the left instrument must not be touched";
        EXPECT_TRUE(burned(right0, stateOf(1))) << "the right instrument keeps the type";

        // The driver is back on the current ear: a write of the left reaches the left.
        const EarState right1 = stateOf(1);
        EXPECT_EQ(d.WriteParam(0), 0);
        // The journal is compared because the values written are those just read, so the memories
        // may well look the same after the write.
        EXPECT_NE(stateOf(0).journal, left0.journal);
        EXPECT_EQ(stateOf(1), right1);
        select(1);
        // Reads the instrument again, so that the product number below comes from its memory and
        // not from what the facade still held.
        EXPECT_EQ(d.ReadParam(), 0);
        EXPECT_EQ(param("ProductID"), kestal6 ? 222 : 1601) << "factory words kept";
        closeEars();
    }
}

TEST_F(EarSafety, AfterAFailedReadNothingIsBurnedAndTheFirstFailureIsAnswered) {
    useKestal6Instruments();
    // The right ear is read normally and serves as the control: its state has to stay equal
    // through the failures on the left.
    detectAndRead(1);
    detect(0);
    ASSERT_EQ(select(0), 0);
    {
        auto lock = left->lock();
        left->faults().noAnswer = true;
        left->faults().onlyCommand = 0;  // the parameter read, the first of three
    }
    EXPECT_NE(d.ReadParam(), 0) << "the later reads succeed; the first failure is the answer";
    // The faults are cleared before the record is set, so the refusal below can come only from the
    // earlier failed read and not from an instrument that is still silent.
    left->faults() = {};
    const EarState left0 = stateOf(0), right0 = stateOf(1);
    EXPECT_NE(set({"PgType", 5, -1, 0, 0}), 0) << "a block never read is refused";
    EXPECT_EQ(stateOf(0), left0) << "the factory words stay";
    EXPECT_EQ(stateOf(1), right0);

    // A complete read lifts the refusal, and the second half then tests the same rule for a
    // failing load.
    ASSERT_EQ(d.ReadParam(), 0);
    left->faults().noAnswer = true;
    left->faults().onlyCommand = 3;  // the parameter load
    const EarState left1 = stateOf(0);
    EXPECT_NE(d.WriteParam(0), 0) << "the configuration load after it would have answered 0";
    EXPECT_EQ(stateOf(0).working, left1.working) << "nothing loaded after the failure";
    left->faults() = {};
}

TEST_F(EarSafety, ReadingAManufacturerFieldMarksNothingForBurning) {
    for (bool kestal6 : {true, false}) {
        SCOPED_TRACE(kestal6 ? "Kestal6" : "Kestal16");
        startPair(kestal6);
        // The answers are dropped on purpose: the point is that asking for a manufacturer field
        // must not mark its block as changed.
        param("ManfID");
        param("ModelID");
        const EarState left0 = stateOf(0), right0 = stateOf(1);
        // A trial value stays inside the facade until WriteParam, so the instrument's state is
        // still the same two lines further down.
        EXPECT_EQ(set({"MatrixGain", 12, -1, 0, 0}), 0);
        EXPECT_EQ(set({"ManfID", param("ManfID"), -1, 0, 0}), 0) << "the value it holds";
        EXPECT_EQ(stateOf(0), left0) << "an unsaved trial value must not become permanent";
        EXPECT_EQ(stateOf(1), right0);
        closeEars();
    }
}

TEST_F(EarSafety, Kestal16WriteBackAndSendFailuresAreAnswered) {
    startPair(false);
    const EarState left0 = stateOf(0), right0 = stateOf(1);
    // setCode makes the server answer a code, which is handed on as 9. failCall below makes the
    // call itself fail, which comes out of the library as 1.
    kestal16sim::setCode("Lock", 9);
    EXPECT_EQ(set({"PgType", 5, -1, 0, 0}), 9);
    EXPECT_FALSE(burned(left0, stateOf(0)));
    kestal16sim::setCode("Lock", 0);
    kestal16sim::failCall("SetParams");
    EXPECT_EQ(d.SetAllParam(), 1) << "the programs did not reach the server";
    EXPECT_EQ(stateOf(1), right0);
}

// Fault caught: a burn after a load that failed part way makes a working memory permanent that
// holds some of the new blocks and some of the old.
TEST_F(EarSafety, Kestal16LoadThatFailedPartWayIsNotBurnedUntilALoadIsWhole) {
    startPair(false);
    ASSERT_EQ(set({"NoiseLevel", 6, -1, 0, 0}), 0);   // the config, the first block loaded
    ASSERT_EQ(set({"MatrixGain", 30, -1, 0, 0}), 0);  // program 0, the second
    ASSERT_EQ(d.SetAllParam(), 0);
    // Taken after SetAllParam, so the states already include whatever sending the values to the
    // server did.
    const EarState left0 = stateOf(0), right0 = stateOf(1);
    // With this fault the first block arrives and the second does not. The two assertions after
    // the write prove that state; without it the refusals below would show nothing.
    Bench::instance().failCall(vt::bench::Box::Hipro, "SetOutputBitStream", 2);
    EXPECT_NE(d.WriteParam(0), 0);
    ASSERT_EQ(kestal16sim::workingMemory(0).config["Noise_Level"], 6) << "the load began";
    ASSERT_NE(kestal16sim::workingMemory(0).programs[0]["Matrix_Gain"], 30);

    EXPECT_NE(d.SaveParam(), 0) << "the half-loaded working memory is refused";
    EXPECT_NE(set({"PgType", 5, -1, 0, 0}), 0) << "a program type is burned with all of it";
    EXPECT_EQ(stateOf(0).permanent, left0.permanent);
    select(1);
    EXPECT_EQ(d.SaveParam(), 0) << "the other ear's load is its own";
    select(0);

    // A write that succeeds from start to end replaces the half-loaded memory and allows burning
    // again.
    ASSERT_EQ(d.WriteParam(0), 0);
    ASSERT_EQ(d.SaveParam(), 0);
    EXPECT_EQ(kestal16sim::permanentMemory(0).programs[0]["Matrix_Gain"], 30) << "a whole load";
    // Only working memory is compared, because the right ear was saved above and its journal may
    // have grown.
    EXPECT_EQ(stateOf(1).working, right0.working);
}

// ---- Kestal16 fitting

TEST_F(EarSafety, Kestal16FitChangesOnlyTheFittedProgramAndUndoRestoresIt) {
    startPair(false);
    // A flat 40 dB at input 50 is a measured gain of -10. The target wants 30, so the level
    // correction has a difference of 40 to work on.
    kestal16sim::setFrequencyResponse(std::vector<float>(65, 40.0F));
    // A copy, not a reference, so later writes to the working memory leave it as it was.
    const auto before = kestal16sim::workingMemory(0).programs;
    const EarState right0 = stateOf(1);

    ASSERT_EQ(d.Autofit(flatTarget(30.0F), 1), 0);
    ASSERT_EQ(d.WriteParam(0), 0);
    const auto fitted = kestal16sim::workingMemory(0).programs;
    EXPECT_EQ(fitted[0], before[0]) << "program 0 is not the fit's work area";
    EXPECT_EQ(fitted[2], before[2]);
    EXPECT_NE(fitted[1], before[1]);

    TAutofitTarget undo = flatTarget(30.0F);
    // ResGain 1 turns the same call into an undo. Autofit changes values in the facade, so a
    // WriteParam has to follow before the instrument shows them.
    undo.ResGain = 1;
    ASSERT_EQ(d.Autofit(undo, 1), 0);
    ASSERT_EQ(d.WriteParam(0), 0);
    EXPECT_EQ(kestal16sim::workingMemory(0).programs, before) << "the values from before";
    EXPECT_EQ(stateOf(1), right0);
}

TEST_F(EarSafety, Kestal16FailedFitLeavesTheProgramAsItWasAndIsNotCorrected) {
    startPair(false);
    kestal16sim::setFrequencyResponse(std::vector<float>(65, 40.0F));
    const EarState left0 = stateOf(0), right0 = stateOf(1);
    const auto before = kestal16sim::workingMemory(0).programs;
    kestal16sim::setCode("AutoFit", 7);
    EXPECT_EQ(d.Autofit(flatTarget(30.0F), 1), 7);
    // Cleared before the next calls, so that what they answer reflects the state the failed fit
    // left behind.
    kestal16sim::setCode("AutoFit", 0);
    ASSERT_EQ(d.SetCurrentPg(1), 0);
    EXPECT_EQ(param("MatrixGain"), before[1].at("Matrix_Gain"))
        << "no level correction of a program that was not fitted";
    ASSERT_EQ(d.WriteParam(0), 0);
    EXPECT_EQ(kestal16sim::workingMemory(0).programs, before)
        << "the work area's thresholds and gains stay out of program 1";
    EXPECT_EQ(stateOf(0).permanent, left0.permanent);
    EXPECT_EQ(stateOf(1), right0);
}

TEST_F(EarSafety, Kestal16RefusedProgramSwitchKeepsTheProgramItWasOn) {
    startPair(false);
    ASSERT_EQ(d.SetCurrentPg(1), 0);
    // Gives program 1 a value of its own in the facade, so that reading it later tells which
    // program is current.
    ASSERT_EQ(set({"MatrixGain", 9, -1, 1, 0}), 0);
    const EarState left0 = stateOf(0), right0 = stateOf(1);
    kestal16sim::setCode("SetActiveProgram", 6);
    EXPECT_EQ(d.SetCurrentPg(2), 6);
    kestal16sim::setCode("SetActiveProgram", 0);
    // Had the facade moved to program 2 despite the refusal, this would answer that program's gain
    // instead of 9.
    EXPECT_EQ(param("MatrixGain"), 9) << "still program 1's values, as on the server";
    EXPECT_EQ(stateOf(0), left0);
    EXPECT_EQ(stateOf(1), right0);
}

TEST_F(EarSafety, Kestal16RecordTheServerDidNotTakeIsAnsweredAsAFailure) {
    struct Case {
        const char* fault;
        std::function<void()> inject;
    };
    const Case cases[] = {
        {"the ear's read failed", [] { kestal16sim::setCode("Read", 9); }},
        {"the server refused the entry",
         [] { kestal16sim::failCall("ParamsDictionary.SetValue:Matrix_Gain"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        useInstruments(false);
        detectAndRead(1);
        detect(0);
        ASSERT_EQ(select(0), 0);
        // Injected after detection and selection, so that those succeed and the fault meets the
        // read or the record.
        c.inject();
        // The answer is left unchecked: what both cases share is that the record after it must be
        // refused.
        d.ReadParam();
        kestal16sim::setCode("Read", 0);
        const EarState left0 = stateOf(0), right0 = stateOf(1);
        EXPECT_NE(set({"MatrixGain", 25, -1, 0, 0}), 0);
        EXPECT_EQ(stateOf(0), left0);
        EXPECT_EQ(stateOf(1), right0);
        closeEars();
    }
}

TEST_F(EarSafety, Kestal16RefusedSideSelectionAtDetectionReachesNeitherInstrument) {
    useInstruments(false);
    // The left ear is detected and read first, so it is the one that stray calls would reach if
    // the refused selection were ignored.
    detectAndRead(0);
    const EarState left0 = stateOf(0);
    kestal16sim::setCode("SetRLChannel", 5);
    currentSide = 1;
    TDetectRec rec{1, 0, 0, 0, 0};
    EXPECT_EQ(d.Detect(&rec), 5) << "the right ear was never selected";
    kestal16sim::setCode("SetRLChannel", 0);

    // A caller that goes on all the same reaches the right instrument or nothing: the refused
    // selection is not taken for one that happened.
    d.ReadParam();
    set({"PgType", 5, -1, 0, 1});
    set({"MatrixGain", 5, -1, -1, 1});
    d.WriteParam(0);
    d.SaveParam();
    EXPECT_EQ(stateOf(0), left0) << "the left instrument holds what it held";
    // A value of 5 on the right proves that the calls after the refusal went there. The record
    // carried program -1 and reached program 0 as well.
    EXPECT_EQ(kestal16sim::permanentMemory(1).programs[0].at("Matrix_Gain"), 5);
}

// ---- one-sided fit mode, with each family as the carrier

TEST_F(EarSafety, FitModeEarTouchesNoInstrumentAndKeepsItsOwnValuesAndProgram) {
    for (bool kestal6 : {true, false}) {
        SCOPED_TRACE(kestal6 ? "Kestal6 carrier" : "Kestal16 carrier");
        useInstruments(kestal6);
        // The carrier is on the left: a server given no ear talks to channel 0.
        detectAndRead(0);
        // Keeps the instrument alive while its slot is empty. Once it is back, any stray write to
        // this ear shows in its state.
        auto absent = Bench::instance().slot(1);
        Bench::instance().remove(1);
        detect(1, kestal16sim::codeNoInstrument);
        Bench::instance().insert(1, absent);  // must stay untouched all the same
        // Type 101 puts the ear in fit mode: it gets values of its own and borrows the other ear's
        // instrument.
        ASSERT_EQ(d.SetDllType(101, 1), 0);
        ASSERT_EQ(select(0), 0);
        ASSERT_EQ(d.SetCurrentPg(1), 0);
        const std::int32_t carrierGain = param("MatrixGain");
        std::int16_t carrierPg = -1;
        ASSERT_EQ(d.GetCurrentPg(&carrierPg), 0);
        std::int32_t carrierPrograms = -1;
        ASSERT_EQ(d.GetProgramNo(&carrierPrograms), 0);
        // In the Kestal16 round left still points to the instrument of the round before, which is
        // no longer on the bench, so it is not asked.
        const int audioProgram = kestal6 ? left->activeProgram() : 0;
        // Taken after the carrier is fully prepared; from here to the comparison no call may
        // change either instrument.
        const EarState carrier0 = stateOf(0), other0 = stateOf(1);

        ASSERT_EQ(select(1), 0);
        EXPECT_EQ(set({"PgType", 5, -1, 0, 1}), 0);
        EXPECT_EQ(set({"ProductID", 4321, -1, 0, 1}), 0);
        EXPECT_EQ(set({"MatrixGain", 3, -1, 1, 1}), 0);
        EXPECT_EQ(d.SetCurrentPg(2), 0);
        EXPECT_EQ(d.WriteParam(0), 0);
        EXPECT_EQ(d.SaveParam(), 0);
        EXPECT_EQ(d.ReadParam(), 0);
        std::vector<std::int16_t> points(65, 0);
        EXPECT_EQ(d.GetFRArray(50, points.data(), 64, 1), 0);
        EXPECT_EQ(d.Autofit(flatTarget(30.0F), 1), 0);
        EXPECT_EQ(d.Mute(), 0);
        EXPECT_EQ(d.AudioOn(), 0);
        EXPECT_EQ(d.SetProgramNo(1), 0);
        std::int32_t programs = -1;
        EXPECT_EQ(d.GetProgramNo(&programs), 0);
        EXPECT_EQ(programs, 1) << "the fit ear's own count";
        if (kestal6) {
            EXPECT_EQ(left->activeProgram(), audioProgram) << "the carrier plays on";
        }
        EXPECT_EQ(stateOf(0), carrier0) << "nothing of the fit ear reaches the carrier";
        EXPECT_EQ(stateOf(1), other0);

        ASSERT_EQ(select(0), 0);
        EXPECT_EQ(param("MatrixGain"), carrierGain) << "the carrier's own values";
        std::int16_t pg = -1;
        ASSERT_EQ(d.GetCurrentPg(&pg), 0);
        EXPECT_EQ(pg, carrierPg) << "the carrier's program is its own";
        std::int32_t programs2 = -1;
        ASSERT_EQ(d.GetProgramNo(&programs2), 0);
        EXPECT_EQ(programs2, carrierPrograms);
        // Sends the carrier's values to the server, loads them and reads them back, so the last
        // check sees the instrument's memory and not a value left in the facade.
        ASSERT_EQ(d.SetAllParam(), 0);
        ASSERT_EQ(d.WriteParam(0), 0);
        ASSERT_EQ(d.ReadParam(), 0);
        EXPECT_EQ(param("MatrixGain"), carrierGain) << "its next write carries its own values";
        closeEars();
    }
}

// ---- detection

TEST_F(EarSafety, DetectionAnswersTheMappedFamilysSetUp) {
    useKestal6Instruments();
    // The detector asks through the extension box; the Kestal6 driver has no extension
    // library to open it with.
    d.SetInterfaceType(typeExtension, "VeltaroFit");
    TDetectRec rec{0, 0, 0, 0, 0};
    EXPECT_NE(d.Detect(&rec), 0);
    // The record names the recognised family although setting it up failed, so a caller can tell
    // which driver was meant.
    EXPECT_EQ(std::int16_t{rec.DllType}, dtKestal6);
}

TEST_F(EarSafety, FailingDetectorSetUpKeepsTheSettingsOfTheOldFamily) {
    useKestal6Instruments();
    detectAndRead(0);
    // Stays in the facade, not in the instrument, so finding 7 later proves that the settings were
    // carried over and not read again.
    ASSERT_EQ(set({"MatrixGain", 7, -1, 0, 0}), 0);
    const EarState left0 = stateOf(0);
    kestal16sim::failCall("Create_G_Kestal16", 10);
    TDetectRec rec{0, 0, ManfIDKeepSettings, 0, 0};
    EXPECT_EQ(d.Detect(&rec), 2);
    EXPECT_EQ(d.GetDllType(0), dtKestal6) << "the old family is set up again";
    EXPECT_EQ(param("MatrixGain"), 7) << "with the settings kept";
    EXPECT_EQ(stateOf(0).permanent, left0.permanent);
}

}  // namespace
