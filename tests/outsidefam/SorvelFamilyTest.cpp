// TSorvelOperation over a recording fake of the Sorvel driver.
#include <gtest/gtest.h>

#include <memory>

#include "FakeOutsideDriver.h"
#include "FamilyTestSupport.h"
#include "USorvelChip.h"
#include "sorvel/SorvelRecords.h"

namespace {

using namespace vt::test;
using devbridge::TSorvelOperation;
namespace F = SorvelField;
namespace W = SorvelWord;

// The order of the members matters: op is built from the fake's function table, so fake must be
// constructed first and destroyed last. The fake answers 0 for an export unless a test puts a code
// in fake.codes.
class SorvelFamily : public ::testing::Test {
protected:
    SorvelFamily()
        : fake("Sorvel_", sizeof(Sorvel_Params), sizeof(Sorvel_Config)), op(fake.plainTable()) {
        facadeWithInterface(typeSimulation);
        config().Word[W::number_of_programs] = 4;
    }
    // These two reach the operation's own records. The driver's copies are fake.params and
    // fake.config, and a test has to choose the side it means: Autofit, for instance, takes its
    // program count from the driver's copy.
    Sorvel_Params& params() { return op.ParamsAs<Sorvel_Params>(); }
    Sorvel_Config& config() { return op.ConfigAs<Sorvel_Config>(); }

    FakeOutsideDriver fake;
    TSorvelOperation op;
};

TEST_F(SorvelFamily, VocabularyNamesTheirFieldsLabelsAndRanges) {
    // Each row gives the name, the count, the highest and lowest value, the number of labels, and
    // the first and last label. With a minimum of 0 the label count is the maximum plus one, as in
    // Ratio with 15 and 16. Rows with -1 labels must leave the detail of the preceding MatrixGain
    // call in place, and a count of -2 marks a name answered as unknown.
    checkVocabulary(
        op, {
                {"PgType", 1, 10, 0, 11, "universal", "tinnitus_t_"},
                {"InputMux", 1, 15, 0, 16, "MIC1", "Open"},
                {"Ratio", 8, 15, 0, 16, "1:1", "4:1"},
                {"LTH", 8, 7, 0, 8, "40dB", "75dB"},
                {"MPO", 8, 11, 0, 12, "No limit", "-20dB"},
                {"TimeConst", 1, 8, 0, 9, "Single mode - Basic A", "DCD mode - Basic/Fast/Reach C"},
                {"BEQGain", 12, 20, 0, 21, "0", "40"},
                {"PowerOnDelay", 1, 3, 0, 4, "3 sec", "15 sec"},
                {"VCSwitch", 1, 2, 0, 3, "VC Disabled", "Digital VC Enabled"},
                {"ADSense", 1, 3, 0, 4, "Low", "Highest"},
                {"ToneLevel", 1, 3, 0, 4, "60dB", "75dB"},
                {"EnableHPmode", 1, 1, 0, 2, "Disabled", "Enabled"},
                {"ADSens", 1, 0, 0, -1},
                {"POL", 1, 0, 0, -1},
                {"OutMode", -2, 0, 0, -1},
                {"MemoryMelodiesIndex", -2, 0, 0, -1},
            });
}

TEST_F(SorvelFamily, VersionFourInstrumentsHaveFourteenInputs) {
    config().Word[W::AlgVerMajor] = 4;
    TPA* detail = nullptr;
    op.GetParamDetail("InputMux", detail);
    EXPECT_EQ(detail->Max, 13);
    EXPECT_EQ(TPALabelCount(*detail), 14);
    EXPECT_EQ(labelAt(*detail, 7), "NULL");
    EXPECT_EQ(labelAt(*detail, 9), "NULL");
    // The same operation is asked again after the version word changes, so the label list has to
    // be picked on each call and not once at construction.
    config().Word[W::AlgVerMajor] = 5;
    op.GetParamDetail("InputMux", detail);
    EXPECT_EQ(detail->Max, 15);
    EXPECT_EQ(TPALabelCount(*detail), 16);
}

TEST_F(SorvelFamily, PgTypeRulesFollowTheAlgorithmVersion) {
    // The type answered depends on version, input and stored type together. Input 4 with stored
    // type 3 gives 8 in versions 3 and 5 but stays 3 in version 4, while input 7 gives 8 in
    // version 4 and stays 3 in version 5.
    struct Case {
        std::int16_t version, input, stored, expected;
    } cases[] = {{4, 7, 3, 8}, {5, 7, 3, 3}, {4, 4, 3, 3}, {5, 4, 3, 8},   {3, 4, 3, 8},
                 {3, 1, 2, 2}, {5, 1, 2, 4}, {0, 0, 8, 0}, {0, 13, 1, 10}, {0, 12, 6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "version " << c.version << " input " << c.input << " type " << c.stored);
        fake.clear();
        config().Word[W::AlgVerMajor] = c.version;
        // The word holds four bits per program, so program 2 starts at bit 8: a stored type of 3
        // becomes 0x300. The input goes in column 2 and CurrentPg is 2, so all three speak of the
        // same program.
        config().Long[SorvelLong::ProgramTypes] = c.stored << 8;
        params().Field[F::InputMux][2] = c.input;
        op.CurrentPg = 2;
        void* a = nullptr;
        std::int32_t count = 0;
        op.GetParam("PgType", a, count);
        EXPECT_EQ(int32At(a), c.expected);
        // Shifting without a mask compares everything from bit 8 up, so a write to a higher
        // program's bits would show as well.
        EXPECT_EQ(config().Long[SorvelLong::ProgramTypes] >> 8, c.stored)
            << "a read writes nothing";
        EXPECT_TRUE(fake.calls.empty());
    }
}

// The type word is also the product's identity word: a caller that sets the product sets every
// program's type with it, whatever program its record names.
TEST_F(SorvelFamily, AProductPGRecordReplacesTheWholeWordAndAPgTypeRecordItsProgramOnly) {
    config().Word[W::number_of_programs] = 3;
    for (const std::int16_t pg : {std::int16_t{1}, std::int16_t{-1}}) {
        // Restored on each round, so the second record has to replace the word itself and cannot
        // pass on what the first one left.
        config().Long[SorvelLong::ProgramTypes] = 0x3210;
        TParamRec product{"ProductPG", 0x9999, -1, pg, 0};
        op.SetParam({&product, 1});
        EXPECT_EQ(config().Long[SorvelLong::ProgramTypes], 0x9999) << "record of program " << pg;
    }
    TParamRec type{"PgType", 2, -1, 1, 0};
    op.SetParam({&type, 1});
    // Program 1 owns bits 4 to 7. Writing 2 there turns 0x9999 into 0x9929 and leaves the other
    // three digits alone.
    EXPECT_EQ(config().Long[SorvelLong::ProgramTypes], 0x9929) << "program 1 only";
}

TEST_F(SorvelFamily, SetParamPgTypeWithoutAPairSelectsInputZero) {
    // Starts from an input other than 0, so the 0 checked below must have been written by
    // SetParam.
    params().Field[F::InputMux][0] = 5;
    TParamRec r{"PgType", 12, -1, 0, 0};
    op.SetParam({&r, 1});
    EXPECT_EQ(config().Long[SorvelLong::ProgramTypes] & 0xF, 12);
    EXPECT_EQ(params().Field[F::InputMux][0], 0);
}

TEST_F(SorvelFamily, AutofitFixesNoiseReductionAndFeedbackCancelling) {
    // The count goes into the driver's copy, because Autofit works from that and not from the 4
    // the fixture put in the operation's record. The record is copied out, changed and put back,
    // since the fake holds plain bytes.
    auto c = fake.record<Sorvel_Config>(fake.config);
    c.Word[W::number_of_programs] = 2;
    fake.setRecord(fake.config, c);
    std::vector<Sorvel_Params> sent;
    // Keeps a snapshot of the parameter record at each AutoFit call, which shows what had been
    // sent by then and not just the final state.
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        sent.push_back(fake.record<Sorvel_Params>(bytes));
    };
    TAutofitTarget target{};
    op.Autofit(target, -1);
    // Program -1 asks for all programs. A count of 2 stands for programs 0 to 2, hence three fits.
    ASSERT_EQ(sent.size(), 3u);
    for (int ch = 0; ch < F::Channels; ++ch) EXPECT_EQ(sent[2].Field[F::LTH1 + ch][0], 2);
    for (int pg = 0; pg <= 2; ++pg) {
        EXPECT_EQ(params().Field[F::NoiseRDC][pg], 2);
        EXPECT_EQ(params().Field[F::FBCEnable][pg], 1);
    }
    // Column 3 lies past the last program, so the fixed settings must not reach it.
    EXPECT_EQ(params().Field[F::NoiseRDC][3], 0);
}

TEST_F(SorvelFamily, AFailedCorrectionCurveLeavesTheFittedGainAndIsAnswered) {
    facadeWithInterface(typeHipro);
    auto c = fake.record<Sorvel_Config>(fake.config);
    // A count of 0 still leaves program 0, the one fitted here.
    c.Word[W::number_of_programs] = 0;
    fake.setRecord(fake.config, c);
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        auto w = fake.record<Sorvel_Params>(bytes);
        w.Field[F::MatrixGain][0] = 30;
        fake.setRecord(bytes, w);
    };
    // Only the reading of the curve fails; the AutoFit before it has already put 30 into the
    // driver's record. Autofit must pass on the 4 and keep that 30.
    fake.codes["Sorvel_Get_FR_array"] = 4;
    TAutofitTarget target{};
    for (float& g : target.sng50) g = 10.0f;
    EXPECT_EQ(op.Autofit(target, 0), 4);
    EXPECT_EQ(fake.record<Sorvel_Params>(fake.params).Field[F::MatrixGain][0], 30)
        << "not 0, the largest gain";
}

TEST_F(SorvelFamily, GuidedMPOReportsEightRecordsPerProgram) {
    config().Word[W::number_of_programs] = 1;
    auto records = gainRecords(72, -1);
    op.doMPO(1, records);
    // Two programs with eight records each fill entries 0 to 15: entry 11, for example, has Index
    // 3 and Pg 1. The entry after them gets Index -2 as the end mark.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(records[static_cast<std::size_t>(i)].Index, i % 8);
        EXPECT_EQ(records[static_cast<std::size_t>(i)].Pg, i / 8);
    }
    EXPECT_EQ(records[16].Index, -2);
    // Five records cannot hold the eight of one program, so the end mark goes straight into record
    // 0 and no partial set is written.
    auto tooFew = gainRecords(5, -1);
    op.doMPO(1, tooFew);
    EXPECT_EQ(tooFew[0].Index, -2) << "nothing is written past the array";
    EXPECT_EQ(params().Field[F::MPO1][0], 1) << "a program it cannot report keeps its MPO";
}

TEST_F(SorvelFamily, ValidationModeAndTonePassTheirValuesThrough) {
    fake.codes["Sorvel_PlayTone"] = 3;
    EXPECT_EQ(op.PlayTone(3, 5, 1000), 3);
    EXPECT_EQ(op.SetValidationMode(1), 0);
    EXPECT_EQ(fake.calls, (std::vector<FakeCall>{{"Sorvel_PlayTone", {3, 5, 1000}},
                                                 {"Sorvel_SetValidationMode", {1}}}));
}

TEST_F(SorvelFamily, FrequencyResponseGuardKeepsTheLastCurve) {
    fake.intFR.assign(65, 123);
    std::vector<std::int16_t> points(65);
    op.GetFRArray(50, points, 0);
    // The first call succeeded and left a curve to fall back on. Now the export throws, and the
    // caller gets 0 and the earlier curve in place of the exception.
    fake.throws.insert("Sorvel_Get_IntFR_array");
    // The buffer is longer than a curve and filled with -7, so index 64 shows the last point
    // written and index 65 shows that writing stopped there.
    std::vector<std::int16_t> again(100, -7);
    EXPECT_EQ(op.GetFRArray(50, again, 0), 0);
    EXPECT_EQ(again[64], 123);
    EXPECT_EQ(again[65], -7) << "65 points at most";
}

// A log record with the given event words.
std::vector<std::uint8_t> logWith(std::int32_t clock, std::int32_t count,
                                  std::vector<std::int32_t> words) {
    // Starts zeroed, so words not given stay 0. Surplus words are cut at SorvelLogEvents, while
    // the count is stored as given, which lets a test claim more events than there are.
    Sorvel_DataLog log{};
    log.Clock = clock;
    log.EventNum = count;
    for (std::size_t i = 0; i < words.size() && i < SorvelLogEvents; ++i) log.Events[i] = words[i];
    std::vector<std::uint8_t> bytes(sizeof log);
    std::memcpy(bytes.data(), &log, sizeof log);
    return bytes;
}

TEST_F(SorvelFamily, DataLogIsDecodedIntoTheCallersRecord) {
    op.CurrentPg = 3;
    fake.dataLog =
        logWith(1234, 3, {(1 << 17) | (2 << 15) | (5 << 10), 777, (2 << 17) | 17, (4 << 17) | 99});
    fake.codes["Sorvel_Get_DataLog"] = 6;
    std::vector<TDataLogEvent> events(500);
    TDataLogStruct rec{};
    rec.Events = events.data();
    EXPECT_EQ(op.GetDataLog(&rec), 6) << "filled whatever the driver answered";
    EXPECT_EQ(fake.calls, (std::vector<FakeCall>{{"Sorvel_Get_DataLog", {1}}}));
    EXPECT_EQ(rec.TotalHours, 1234);
    EXPECT_EQ(rec.TotalNum, 3);
    EXPECT_EQ(rec.StartupNum, 1);
    EXPECT_EQ(rec.VCNum, 1);
    EXPECT_EQ(rec.LowBatNum, 1);
    EXPECT_EQ(rec.PBNum, 0);
    EXPECT_EQ(events[0].EventKind, 1);
    EXPECT_EQ(events[0].EventProgram, 2);
    EXPECT_EQ(events[0].EventVC, 5);
    EXPECT_EQ(events[0].EventTime, 777);
    EXPECT_EQ(events[1].EventTime, 17);
    EXPECT_EQ(events[2].EventKind, 4);
}

TEST_F(SorvelFamily, DataLogPutsBackOnlyTheBlocksReadFromThisInstrument) {
    op.CurrentPg = 3;
    fake.dataLog = logWith(10, 0, {});
    fake.setRecord(fake.params, Sorvel_Params{});
    TDataLogStruct rec{};
    // Before any read the driver's copies are empty: MatrixGain 0 is the largest gain.
    EXPECT_EQ(op.GetDataLog(&rec), 0);
    EXPECT_EQ(fake.names(), std::vector<std::string>{"Sorvel_Get_DataLog"});
    EXPECT_TRUE(fake.loadedParams.empty()) << "zero blocks went into the instrument";

    Sorvel_Params read{};
    for (int pg = 0; pg < 5; ++pg) {
        read.Field[F::MatrixGain][pg] = 30;
        for (int ch = 0; ch < F::Channels; ++ch) read.Field[F::MPO1 + ch][pg] = 5;
    }
    fake.setRecord(fake.params, read);
    auto c = fake.record<Sorvel_Config>(fake.config);
    // A count of 4 covers programs 0 to 4, the five columns filled above.
    c.Word[W::number_of_programs] = 4;
    fake.setRecord(fake.config, c);
    ASSERT_EQ(op.ReadParam(), 0);
    fake.setRecord(fake.params, Sorvel_Params{});  // the log read empties the driver's copies

    fake.codes["Sorvel_Get_DataLog"] = 6;
    fake.clear();
    EXPECT_EQ(op.GetDataLog(&rec), 6);
    EXPECT_EQ(fake.names(), std::vector<std::string>{"Sorvel_Get_DataLog"})
        << "a failed log read loads nothing";

    fake.codes.erase("Sorvel_Get_DataLog");
    fake.clear();
    EXPECT_EQ(op.GetDataLog(&rec), 0);
    // The order carries the result: Load writes the driver's copies into the instrument, so both
    // records must be sent before it, and the sound comes back on last.
    EXPECT_EQ(fake.names(),
              (std::vector<std::string>{"Sorvel_Get_DataLog", "Sorvel_Set_params",
                                        "Sorvel_Set_config", "Sorvel_Load", "Sorvel_Audio_on"}));
    const auto held = fake.record<Sorvel_Params>(fake.loadedParams);
    for (int pg = 0; pg < 5; ++pg) {
        EXPECT_EQ(held.Field[F::MatrixGain][pg], 30) << pg;
        EXPECT_EQ(held.Field[F::MPO1 + 7][pg], 5) << pg;
    }
}

TEST_F(SorvelFamily, DataLogStaysWithinTheRecordAndTheCallersCapacity) {
    // Every word an event, a count far beyond them, and a power-on in the very last word: the
    // decoding must neither read past the 500 words nor write past 500 entries.
    std::vector<std::int32_t> words(500, 3 << 17);
    words[499] = 1 << 17;
    fake.dataLog = logWith(1, 100000, words);
    // Allocated at exactly 500 entries, so a write past the end would leave the allocation and not
    // land in spare room.
    auto events = std::make_unique<TDataLogEvent[]>(500);
    TDataLogStruct rec{};
    rec.Events = events.get();
    op.GetDataLog(&rec);
    EXPECT_EQ(rec.TotalNum, 500);
    // The 499 words of kind 3 and the one power-on add up to 500. The power-on would need word 501
    // for its time, so its time stays 0.
    EXPECT_EQ(rec.PBNum, 499);
    EXPECT_EQ(rec.StartupNum, 1);
    EXPECT_EQ(events[499].EventTime, 0) << "its time word is missing";

    fake.dataLog = logWith(1, -5, words);
    op.GetDataLog(&rec);
    EXPECT_EQ(rec.TotalNum, 0);
}

}  // namespace
