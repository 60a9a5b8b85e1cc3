// TBrannicOperation over a recording fake of the Brannic driver.
#include <gtest/gtest.h>

#include "FakeOutsideDriver.h"
#include "FamilyTestSupport.h"
#include "UBrannicChip.h"
#include "brannic/BrannicRecords.h"

namespace {

using namespace vt::test;
using devbridge::TBrannicOperation;
namespace F = BrannicField;
namespace W = BrannicWord;

// The operation under test runs against function objects of the fake, so its driver calls land in
// fake.calls and its records in the fake's byte blocks.
class BrannicFamily : public ::testing::Test {
protected:
    // The record sizes given here fix how many bytes the fake copies on each Get and Set call. The
    // empty prefix makes it log the plain names, "Read" and not a family's "..._read".
    BrannicFamily()
        : fake("", sizeof(Brannic_Params), sizeof(Brannic_Config)), op(fake.plainTable()) {
        facadeWithInterface(typeSimulation);
        config().Word[W::number_of_programs] = 4;
    }
    Brannic_Params& params() { return op.ParamsAs<Brannic_Params>(); }
    Brannic_Config& config() { return op.ConfigAs<Brannic_Config>(); }

    // Must stay declared before op: members are built in this order, and op is built from a table
    // whose functions point back into the fake.
    FakeOutsideDriver fake;
    TBrannicOperation op;
};

TEST_F(BrannicFamily, VocabularyNamesTheirFieldsLabelsAndRanges) {
    // In the rows with labels the fifth value is one more than the third, as 7 and 8 for InputMux;
    // the rows without labels have 0 and -1 there. InputMux thus counts from 0 to 7, and its label
    // 7 is "Reserved".
    checkVocabulary(op, {
                            {"InputMux", 1, 7, 0, 8, "TC", "Reserved"},
                            {"PreGain", 2, 7, 0, 8, "0dB", "30dB"},
                            {"Ratio", 2, 6, 0, 7, "1:1", "4.0:1"},
                            {"LTH", 1, 6, 0, 7, "45dB", "75dB"},
                            {"LowCut", 1, 6, 0, 7, "200Hz", "3000Hz"},
                            {"HighCut", 1, 6, 0, 7, "off", "1250Hz"},
                            {"MPO", 1, 6, 0, 7, "0dB", "-24dB"},
                            {"FBCEnable", 1, 1, 0, 2, "off", "on"},
                            {"NoiseRDC", 1, 1, 0, 2, "off", "on"},
                            {"BEQGain", 12, 15, 0, 16, "0", "30"},
                            {"MicCal", 1, 31, 0, 32, "0", "-3.1"},
                            {"CalInput", 1, 1, 0, 2, "Preamp 0", "Preamp 1"},
                            {"VCSwitch", 1, 1, 0, 2, "VC Disabled", "VC Enabled"},
                            {"VCRange", 1, 4, 0, 5, "50dB", "10dB"},
                            {"ToneLevel", 1, 3, 0, 4, "60dB", "78dB"},
                            {"T3POS", 1, 0, 0, -1},
                            {"Mic_Expansion", 1, 0, 0, -1},
                            {"PowerOnDelay", -2, 0, 0, -1},
                            {"DirSpacing", -2, 0, 0, -1},
                            {"AlgVerMajor", -2, 0, 0, -1},
                        });
}

// Written with a record for program 2 and read back with program 4 current, under the name
// Mic_Expansion: both names reach the same single word of the config, so the program makes no
// difference.
TEST_F(BrannicFamily, NoiseReductionIsOneWordForAllPrograms) {
    TParamRec r{"NoiseRDC", 1, -1, 2, 0};
    op.SetParam({&r, 1});
    EXPECT_EQ(config().Word[W::NoiseRDC], 1);
    void* a = nullptr;
    std::int32_t count = 0;
    op.CurrentPg = 4;
    op.GetParam("Mic_Expansion", a, count);
    EXPECT_EQ(int16At(a), 1);
}

TEST_F(BrannicFamily, PgTypeIsReconciledWithTheInput) {
    // The answer depends on both values: input 6 keeps a stored 8 but turns a stored 3 into 1, and
    // a stored 4 becomes 0 under input 1 but stays 4 under input 2.
    struct Case {
        std::int16_t input, stored, expected;
    } cases[] = {{6, 8, 8}, {6, 3, 1}, {1, 0, 0}, {1, 4, 0},
                 {0, 1, 4}, {2, 4, 4}, {4, 2, 5}, {3, 9, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " type " << c.stored);
        // Empties the log so that the last check of the loop speaks for this read alone: it must
        // not call the driver.
        fake.clear();
        // The word holds four bits per program, the lowest for program 0, so a value below 16 sets
        // that program's type and leaves the others 0.
        config().Long[BrannicLong::ProgramTypes] = c.stored;
        params().Field[F::InputMux][0] = c.input;
        void* a = nullptr;
        std::int32_t count = 0;
        op.GetParam("PgType", a, count);
        EXPECT_EQ(int32At(a), c.expected);
        // Answered only: a read that rewrote the word would send it with the next write.
        EXPECT_EQ(config().Long[BrannicLong::ProgramTypes], c.stored);
        EXPECT_TRUE(fake.calls.empty());
    }
}

// The type word is also the product's identity word: a caller that sets the product sets every
// program's type with it, whatever program its record names.
TEST_F(BrannicFamily, AProductPGRecordReplacesTheWholeWordAndAPgTypeRecordItsProgramOnly) {
    // Each hex digit is the number of its program, so a change to one program shows in its own
    // digit.
    config().Long[BrannicLong::ProgramTypes] = 0x43210;
    // The record names program 4, yet all five digits change; the PgType record after it replaces
    // just the second digit from the right, the one of program 1.
    TParamRec product{"ProductPG", 0x55555, -1, 4, 0};
    op.SetParam({&product, 1});
    EXPECT_EQ(config().Long[BrannicLong::ProgramTypes], 0x55555);
    TParamRec type{"PgType", 2, -1, 1, 0};
    op.SetParam({&type, 1});
    EXPECT_EQ(config().Long[BrannicLong::ProgramTypes], 0x55525) << "program 1 only";
    // Both records change the config in memory; sending it is left to a later write.
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(BrannicFamily, CallsUseThePlainNamesAndTheFamilysConstants) {
    op.ReadParam();
    op.AudioOn();
    op.WriteParam(-1);
    op.SetPlatformId(0);
    // The whole log is compared, so the order counts: a read fetches params and config after the
    // driver's Read. The platform id is 9 although 0 was passed in.
    const std::vector<FakeCall> expected = {{"Read", {-1}},      {"Get_params", {1}},
                                            {"Get_config", {1}}, {"Audio_on", {0}},
                                            {"Load", {-1}},      {"Set_platform_id", {9}}};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(op.PlatformId, 9);
    TPA* detail = nullptr;
    op.GetParamDetail("InputMux", detail);
    EXPECT_EQ(labelAt(*detail, 7), "Reserved");
}

TEST_F(BrannicFamily, FrequencyResponseHasNoExceptionGuard) {
    // The fake logs the call and then throws; the exception has to come out of GetFRArray instead
    // of being turned into a return code.
    fake.throws.insert("Get_IntFR_array");
    std::vector<std::int16_t> points(65);
    EXPECT_THROW(op.GetFRArray(50, points, 0), std::runtime_error);
}

// Fits program 1. The driver works in slot 0 of the record, and its result is then carried to slot
// 1, except for the fields whose old value must survive.
TEST_F(BrannicFamily, AutofitKeepsCutsAndCalibrationAndSetsFeedbackCancelling) {
    auto c = fake.record<Brannic_Config>(fake.config);
    c.Word[W::number_of_programs] = 1;
    c.Word[W::VCSwitch] = 1;
    fake.setRecord(fake.config, c);
    auto p = fake.record<Brannic_Params>(fake.params);
    p.Field[F::LowCut][1] = 4;
    p.Field[F::MicCal][1] = 9;
    fake.setRecord(fake.params, p);
    std::vector<Brannic_Params> sent;
    // Runs inside the fake's AutoFit on the block last sent to it. It keeps a copy of what arrived
    // before changing it, so the input and the output of the fit can be checked separately.
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        auto w = fake.record<Brannic_Params>(bytes);
        sent.push_back(w);
        w.Field[F::LowCut][0] = 6;
        w.Field[F::MicCal][0] = 30;
        w.Field[F::CalInput][0] = 1;
        w.Field[F::Ratio0][0] = 5;
        fake.setRecord(bytes, w);
    };
    op.PlatformId = 9;
    TAutofitTarget target{};
    op.Autofit(target, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Field[F::LTH][0], 1);
    EXPECT_EQ(sent[0].Field[F::FBCEnable][0], 0);
    // The driver wrote 6 here and 30 into MicCal, but program 1 keeps its own 4 and 9. CalInput
    // and Ratio0 do end with the driver's values, 1 and 5.
    EXPECT_EQ(params().Field[F::LowCut][1], 4);
    EXPECT_EQ(params().Field[F::MicCal][1], 9);
    EXPECT_EQ(params().Field[F::CalInput][1], 1);
    EXPECT_EQ(params().Field[F::Ratio0][1], 5);
    // Feedback cancelling went to the driver as 0, as checked above, and is on for the fitted
    // program afterwards.
    EXPECT_EQ(params().Field[F::FBCEnable][1], 1);
    EXPECT_EQ(config().Word[W::VCSwitch], 1);
    // The fifth call is the fit itself; its first argument is the platform id set above.
    EXPECT_EQ(fake.calls[4], (FakeCall{"AutoFit", {9, 0}}));
}

TEST_F(BrannicFamily, FeedbackValueIsStoredUnchanged) {
    auto records = gainRecords(18, 0);
    op.doFBCEnable(1, records);
    // The value goes into the params as given and the caller's record keeps it too.
    EXPECT_EQ(params().Field[F::FBCEnable][0], 1);
    EXPECT_EQ(records[0].Value, 1);
    EXPECT_EQ(records[1].Index, -2);
}

}  // namespace
