/*
 * Exercises an operation of the test family: locating parameters by name, storing records, moving
 * blocks, fitting, detection and manufacturer words. The ear keeps its own parameter,
 * configuration and MDA blocks while the fake driver holds the instrument's copies, and tests
 * compare the two together with the recorded calls. A test that needs the instrument's contents in
 * the ear first uses ReadEar, which also empties the call list.
 */
#include <cstring>

#include "FacadeFixture.h"

namespace db = devbridge;

namespace {
// GetParam hands out a 32-bit pointer even when it points at a 16-bit field in a block. Copying
// two bytes keeps the neighbouring field out of the value and needs no alignment.
std::int16_t valueAt(void* address) {
    std::int16_t v;
    std::memcpy(&v, address, 2);
    return v;
}
}  // namespace

TEST_F(FacadeTest, GetParamLocatesSingleAndMultiElementNames) {
    auto& ear = MakeEar(channelLeft);
    ear.CurrentPg = 1;
    ear.P().gain3[1] = 14;
    ear.P().matrix_gain[1] = 33;
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    // Names match without regard to case. The bands are stored in separate arrays, so they are
    // gathered for the current program into ElementBuf as 32-bit values; a single value such as
    // MatrixGain is addressed directly in its block.
    EXPECT_EQ(db::GetParam("beqgain", &address, &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(reinterpret_cast<void*>(address), ear.ElementBuf.data());
    EXPECT_EQ(address[2], 14);
    EXPECT_EQ(db::GetParam("MatrixGain", &address, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(reinterpret_cast<void*>(address), &ear.P().matrix_gain[1]);
    // The answer is 0 for an unknown name too, so a caller has to look at the count or the null
    // address before using the result.
    EXPECT_EQ(db::GetParam("NoSuchName", &address, &count), 0);
    EXPECT_EQ(count, paramIndexEnd);
    EXPECT_EQ(address, nullptr);
    // Recognised but not supported: like an unknown name.
    EXPECT_EQ(db::GetParam("PowerOnDelay", &address, &count), 0);
    EXPECT_EQ(count, paramIndexEnd);
    EXPECT_EQ(db::GetParam(nullptr, &address, &count), 0);
    EXPECT_EQ(count, paramIndexEnd);
}

TEST_F(FacadeTest, ProgramOutsideTheFiveSlotsHasNoAddress) {
    auto& ear = MakeEar(channelLeft);
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    // The number is kept as given, even 40000, which does not fit in 16 bits. The check against
    // the five slots comes when a name is located; PgType still gets an address there, with the
    // value 0.
    for (std::int32_t pg : {5, 7, -3, 40000}) {
        EXPECT_EQ(db::SetCurrentPg(pg), 0);
        EXPECT_EQ(ear.CurrentPg, pg);
        EXPECT_EQ(db::GetParam("MatrixGain", &address, &count), 0) << pg;
        EXPECT_EQ(address, nullptr) << pg;
        EXPECT_EQ(db::GetParam("PgType", &address, &count), 0) << pg;
        EXPECT_EQ(*address, 0);
    }
    // Configuration fields do not depend on the program.
    ear.C().vc_enable = 1;
    EXPECT_EQ(db::GetParam("VCEnable", &address, &count), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(valueAt(address), 1);
}

// The calls share one detail, and whatever a name does not set stays from the call before, so
// their order matters. The gains 0 to 47 make 48 labels, the first one for the highest gain.
TEST_F(FacadeTest, GetParamDetailFillsLabelsAndRange) {
    MakeEar(channelLeft);
    TPA* detail = nullptr;
    EXPECT_EQ(db::GetParamDetail("MatrixGain", &detail), 0);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->Max, 47);
    EXPECT_EQ(detail->Min, 0);
    EXPECT_EQ(TPALabelCount(*detail), 48);
    EXPECT_STREQ(detail->Labels[0], "47dB");
    // Labels only: the range stays as the last name left it.
    EXPECT_EQ(db::GetParamDetail("BEQFR", &detail), 0);
    EXPECT_EQ(TPALabelCount(*detail), 4);
    EXPECT_EQ(detail->Max, 47);
    // A name without labels leaves the detail alone.
    EXPECT_EQ(db::GetParamDetail("ManfID", &detail), 0);
    EXPECT_EQ(TPALabelCount(*detail), 4);
    // So does a name the family does not know, which a caller must not take for a range.
    EXPECT_EQ(db::GetParamDetail("Nonsense", &detail), rcNotAvailable);
    EXPECT_EQ(detail->Max, 47);
}

TEST_F(FacadeTest, SetParamAppliesRecordsAcrossProgramsAndSkipsUnknownNames) {
    auto& ear = MakeEar(channelLeft);
    ear.C().number_of_programs = 2;
    // Pg -1 with two as the highest program stores into slots 0 to 2, and element 3 is the fourth
    // band, gain4. The unknown name is passed over without spoiling the answer or the records
    // after it.
    std::vector<TParamRec> recs = {
        {"BEQGain", 7, 3, -1, channelLeft},
        {"Nonsense", 5, -1, 0, channelLeft},
        {"MatrixGain", 0x10021, -1, 1, channelLeft},  // low 16 bits stored
        {"BEQGain", 5, -1, 0, channelLeft},           // element -1 addresses ElementBuf, not a band
    };
    // No record names program 4, so finding it unchanged afterwards shows that storing into other
    // programs leaves the current one as it was.
    ear.CurrentPg = 4;
    EXPECT_EQ(ear.SetParam(recs), 0);
    EXPECT_EQ(ear.CurrentPg, 4);
    for (int p = 0; p <= 2; ++p) EXPECT_EQ(ear.P().gain4[p], 7) << p;
    EXPECT_EQ(ear.P().gain4[3], 0);
    EXPECT_EQ(ear.P().matrix_gain[1], 0x21);
    EXPECT_EQ(ear.P().gain1[0], 0);
}

TEST_F(FacadeTest, SetParamStaysInsideTheSlotsWhatEverTheProgramNumbers) {
    auto& ear = MakeEar(channelLeft);
    ear.C().number_of_programs = 30000;  // an instrument reporting nonsense
    // No record names this field, so a changed pattern would reveal a store that ran past the
    // matrix gains. Pg -1 must stop at the fifth slot despite the count of 30000, and programs 5
    // and 9 are dropped.
    ear.P().VcPosition = 0x1111;
    std::vector<TParamRec> recs = {{"MatrixGain", 3, -1, -1, channelLeft},
                                   {"MatrixGain", 9, -1, 5, channelLeft},
                                   {"PgType", 5, -1, 9, channelLeft}};
    EXPECT_EQ(ear.SetParam(recs), 0);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(ear.P().matrix_gain[p], 3);
    EXPECT_EQ(ear.P().VcPosition, 0x1111);
}

TEST_F(FacadeTest, ProgramTypeIsStoredWithItsInputAndWrittenToTheInstrument) {
    auto& ear = MakeEar(channelLeft);
    Driver().Instrument[0].Config.number_of_programs = 3;
    // Brings the program count of 3 into the ear's blocks and empties the call list, so the list
    // compared below begins with SetParam.
    ReadEar(channelLeft);
    std::vector<TParamRec> recs = {{"PgType", 5, -1, 2, channelLeft}};
    EXPECT_EQ(ear.SetParam(recs), 0);
    // Word 7 holds four bits per program, so program 2 sits in bits 8 to 11. Storing the type also
    // sets the matching input of that program.
    EXPECT_EQ((ear.M().words[7] >> 8) & 0xF, 5);
    EXPECT_EQ(ear.P().input_mux[2], 13);
    EXPECT_EQ(Driver().Calls,
              (std::vector<std::string>{"Set_RL_channel(0)", "ReadMDA", "Set_MDA(1)", "LoadMDA",
                                        "LockMDA", "Audio_on(0)"}));
    EXPECT_FALSE(ear.MDAChanged);
}

// A read that rewrote the word would send it with the next write: the instrument's own word lost.
TEST_F(FacadeTest, ProgramTypeThatDoesNotFitTheInputIsAnsweredWithoutChangingTheWord) {
    // Program 0 owns the lowest four bits of 0x551C, which are 12. That type does not go with
    // input 7, so the answer is 1. A second read would expose a change made by the first.
    auto& ear = MakeEar(channelLeft);
    ear.P().input_mux[0] = 7;
    ear.M().words[7] = 0x551C;
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(db::GetParam("PgType", &address, &count), 0);
        EXPECT_EQ(*address, 1);
        EXPECT_EQ(count, 1);
    }
    EXPECT_EQ(ear.M().words[7], 0x551C);
    EXPECT_TRUE(Driver().CallsOf("Set_MDA").empty());
}

TEST_F(FacadeTest, ProductAndManufacturerNamesMarkTheMDABlock) {
    auto& ear = MakeEar(channelLeft);
    ReadEar(channelLeft);
    std::vector<TParamRec> recs = {{"ProductSN", 305419896, -1, 0, channelLeft}};
    EXPECT_EQ(ear.SetParam(recs), 0);
    // 305419896 is 0x12345678: the upper half 0x1234 = 4660 goes to word 9 and the lower half
    // 0x5678 = 22136 to word 10.
    EXPECT_EQ(ear.M().words[9], 4660);
    EXPECT_EQ(ear.M().words[10], 22136);
    EXPECT_EQ(Driver().CallsOf("Set_MDA").size(), 1u);
    recs = {{"ManfID", 12, -1, 0, channelLeft}};
    EXPECT_EQ(ear.SetParam(recs), 0);
    EXPECT_EQ(ear.M().words[3], 12);
    EXPECT_EQ(Driver().CallsOf("Set_MDA").size(), 2u);
    // Outside SetParam locating the name does not send anything.
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    db::GetParam("ManfID", &address, &count);
    ear.M().words[9] = 1;
    ear.M().words[10] = -1;
    db::GetParam("ProductSN", &address, &count);
    // The lower word counts as unsigned, so -1 stands for 65535 and the result is 1 * 65536 +
    // 65535.
    EXPECT_EQ(*address, 131071);
    EXPECT_EQ(Driver().CallsOf("Set_MDA").size(), 2u);
}

TEST_F(FacadeTest, ReadParamFetchesBlocksOnlyAfterASuccessfulRead) {
    auto& ear = MakeEar(channelLeft);
    Driver().Instrument[0].Params.matrix_gain[0] = 21;
    Driver().Instrument[0].MDA.words[3] = 5;
    // ReadMDA is the last of the three reads, so its failure must also hold back the parameters,
    // although their own read succeeded.
    Driver().Results["ReadMDA"] = 3;
    EXPECT_EQ(db::ReadParam(), 3);
    EXPECT_EQ(ear.P().matrix_gain[0], 0);
    Driver().Results.clear();
    Driver().Calls.clear();
    EXPECT_EQ(db::ReadParam(), 0);
    EXPECT_EQ(ear.P().matrix_gain[0], 21);
    EXPECT_EQ(ear.M().words[3], 5);
    EXPECT_EQ(Driver().Calls,
              (std::vector<std::string>{"ReadParams", "ReadConfig", "ReadMDA", "Get_params(1)",
                                        "Get_config(1)", "Get_MDA(21930)"}));
    // Another pass code in the instrument: the MDA block keeps its contents.
    Driver().Instrument[0].MDA.words[3] = 9;
    Driver().Results["Get_MDA"] = 4;
    EXPECT_EQ(db::ReadParam(), 0);
    EXPECT_EQ(ear.M().words[3], 5);
}

TEST_F(FacadeTest, ProgramCountAndResponsesGoThroughTheDriver) {
    auto& ear = MakeEar(channelLeft);
    Driver().Instrument[0].Config.number_of_programs = 3;
    std::int32_t count = 0;
    EXPECT_EQ(db::GetProgramNo(&count), 0);
    EXPECT_EQ(count, 3);
    // The low 16 bits of 0x10001 are stored, which makes 1.
    EXPECT_EQ(db::SetProgramNo(0x10001), 0);
    EXPECT_EQ(Driver().Instrument[0].Config.number_of_programs, 1);
    std::vector<std::int32_t> many(200, 5);
    EXPECT_EQ(db::SetMicResponse(many), 0);  // at most 97 values kept
    EXPECT_EQ(ear.ResponseBuf[96], 5);
    std::int16_t pg = 0;
    EXPECT_EQ(db::GetCurrentPg(&pg), 0);
    EXPECT_EQ(pg, 2);
}

// With 2 as the highest program, -1 fits three programs and so calls AutoFit three times. The
// inputs are set in the instrument only, so finding them in the ear shows that Autofit reads the
// blocks itself and keeps each program's own input.
TEST_F(FacadeTest, AutofitFitsEachProgramThroughSlotZeroAndRestoresVolumeControl) {
    auto& ear = MakeEar(channelLeft);
    auto& instrument = Driver().Instrument[0];
    instrument.Config.number_of_programs = 2;
    instrument.Config.vc_enable = 1;
    for (int p = 0; p < 3; ++p) {
        instrument.Params.input_mux[p] = static_cast<std::int16_t>(p + 1);
        instrument.Params.exp_tk[p] = static_cast<std::int16_t>(10 + p);
    }
    db::SetInterfaceType(typeMicrocard, nullptr);
    TAutofitTarget target{};
    EXPECT_EQ(db::Autofit(target, -1), 0);
    EXPECT_EQ(Driver().CallsOf("AutoFit(20)").size(), 3u);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(ear.P().gain2[p], 9) << p;
        EXPECT_EQ(ear.P().matrix_gain[p], 10) << p;
        EXPECT_EQ(ear.P().fbc[p], 1) << p;
        EXPECT_EQ(ear.P().input_mux[p], p + 1) << p;
    }
    EXPECT_EQ(ear.P().exp_tk[0], 10);  // slot 0's remembered value
    EXPECT_EQ(ear.C().vc_enable, 1);
    EXPECT_EQ(instrument.Config.vc_enable, 1);
    EXPECT_EQ(Driver().CallsOf("Get_FR_array").size(), 0u);  // correction is HI-PRO only
    // Undo: the parameters as they were before the fit.
    target.ResGain = 1;
    EXPECT_EQ(db::Autofit(target, -1), 0);
    EXPECT_EQ(ear.P().gain2[1], 0);
}

// The lowest integer as a program overflowed the family's program range; any program the
// instrument lacks turned the volume control off and rewrote the blocks, then answered success.
TEST_F(FacadeTest, AutofitOfAProgramTheInstrumentLacksIsRefusedUntouched) {
    auto& ear = MakeEar(channelLeft);
    auto& instrument = Driver().Instrument[0];
    instrument.Config.vc_enable = 1;
    ear.P().matrix_gain[0] = 12;
    TAutofitTarget target{};
    Driver().Calls.clear();
    // -1 asks for all programs, so -2 is the first refused number below the range and 5 the first
    // past the slots. The refusal has to come before the first driver call.
    for (std::int32_t pg : {INT32_MIN, -2, 5, 40000, INT32_MAX}) {
        EXPECT_NE(db::Autofit(target, pg), 0) << pg;
        EXPECT_TRUE(Driver().Calls.empty()) << pg;
        EXPECT_EQ(ear.P().matrix_gain[0], 12) << pg;
        EXPECT_EQ(instrument.Config.vc_enable, 1) << pg;
    }
}

TEST_F(FacadeTest, AutofitUndoBeforeAnyFitKeepsTheParameters) {
    auto& ear = MakeEar(channelLeft);
    ear.P().matrix_gain[0] = 12;
    TAutofitTarget target{};
    target.ResGain = 1;
    EXPECT_EQ(db::Autofit(target, -1), 0);
    EXPECT_EQ(ear.P().matrix_gain[0], 12) << "a blank undo copy would zero every gain";
    EXPECT_TRUE(Driver().CallsOf("Set_params").empty());
}

TEST_F(FacadeTest, AutofitLevelCorrectionOnHiproTouchesOnlyTheLastProgram) {
    auto& ear = MakeEar(channelLeft);
    Driver().Instrument[0].Config.number_of_programs = 1;
    db::SetInterfaceType(typeHipro, nullptr);
    // Curve 50 dB at the three points: B = 0; target A = 13 -> d = 13 > M = 10.
    Driver().Response.fill(0.0f);
    // Curve points 4, 28 and 47 are compared with target entries 1, 4 and 7.
    Driver().Response[4] = Driver().Response[28] = Driver().Response[47] = 50.0f;
    TAutofitTarget target{};
    target.sng50[1] = target.sng50[4] = target.sng50[7] = 13.0f;
    EXPECT_EQ(db::Autofit(target, -1), 0);
    // The needed reduction of 13 is more than the fitted matrix gain of 10, so that drops to 0 and
    // half of the remaining 3 goes to the band gain. Program 0 keeps its fitted 10 and 9.
    EXPECT_EQ(ear.P().matrix_gain[1], 0);
    EXPECT_EQ(ear.P().gain1[1], 9 + 2);  // h = Round(3 / 2) = 2 (half to even)
    EXPECT_EQ(ear.P().matrix_gain[0], 10);
    EXPECT_EQ(ear.P().gain1[0], 9);
    EXPECT_EQ(Driver().CallsOf("Get_FR_array(50)").size(), 1u);
}

TEST_F(FacadeTest, DetectMapsTheDriversRecordIntoTheCallers) {
    auto& ear = MakeEar(channelLeft);
    Driver().DetectPlatform = 23;
    Driver().DetectManfID = 44;
    // The number is 5 * 65536 + 3, and its upper half 5 becomes the product id.
    Driver().DetectReserve2 = 0x00050000 + 3;  // above 65536: upper half
    Driver().DetectReserve3 = 2;
    Driver().DetectReserve4 = 5;
    TDetectRec rec{};
    EXPECT_EQ(ear.Detect(rec), 0);
    EXPECT_EQ(ear.PlatformId, 23);
    EXPECT_EQ(rec.ManfID, 44);
    // The unary plus makes a temporary copy, so the expectation does not bind a reference to the
    // record's member.
    EXPECT_EQ(+rec.ProductID, 5);
    EXPECT_EQ(+rec.ProductSN, 2 * 65536 + 5);
    Driver().DetectReserve3 = 70000;
    Driver().DetectReserve4 = 3 * 65536 + 1;
    EXPECT_EQ(ear.Detect(rec), 0);
    // A third value above 65536 is taken as it is instead of being shifted, and the fourth adds
    // its upper half: 70000 + 3.
    EXPECT_EQ(+rec.ProductSN, 70003);
    Driver().Results["Detect"] = 9;
    EXPECT_EQ(ear.Detect(rec), 9);
}

TEST_F(FacadeTest, ManufacturerDataWordsAreWrittenAndReadInsideTheBlockOnly) {
    auto& ear = MakeEar(channelLeft);
    std::vector<std::int16_t> words = {5, -3};
    // Index 0 is word 6 of the MDA block. The block is read from the instrument before the two
    // words are replaced, so the other words sent back are the instrument's own.
    EXPECT_EQ(db::SetManfData(0, 2, words), 0);
    EXPECT_EQ(ear.M().words[6], 5);
    EXPECT_EQ(ear.M().words[7], -3) << "signed words, such as -10 dB HL";
    EXPECT_EQ(Driver().Calls,
              (std::vector<std::string>{"Set_RL_channel(0)", "ReadMDA", "Get_MDA(21930)",
                                        "Set_MDA(1)", "LoadMDA", "LockMDA", "Audio_on(0)"}));
    ear.M().words[11] = 42;
    std::vector<std::int16_t> out(6, -9);
    EXPECT_EQ(db::GetManfData(5, 1, out), 0);
    EXPECT_EQ(out[0], 42);
    Driver().Calls.clear();
    // The block holds words 0 to 5 from the first one; the caller's array bounds the count.
    struct Case {
        std::int32_t Index, Count;
        std::size_t Words;
    };
    for (const Case& c :
         {Case{5, 2, 6}, Case{-1, 1, 6}, Case{0, 3, 2}, Case{0, -1, 6}, Case{0, 1, 0}}) {
        std::vector<std::int16_t> buffer(c.Words, 1);
        EXPECT_EQ(db::SetManfData(c.Index, c.Count, buffer), rcNoChip) << c.Index << "," << c.Count;
        EXPECT_EQ(db::GetManfData(c.Index, c.Count, buffer), rcNoChip) << c.Index << "," << c.Count;
    }
    EXPECT_TRUE(Driver().Calls.empty());
    EXPECT_EQ(ear.M().words[11], 42);
}
