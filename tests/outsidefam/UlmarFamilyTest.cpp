// TUlmarOperation and TBrannicNROperation over recording fakes of their drivers.
#include <gtest/gtest.h>

#include "FakeOutsideDriver.h"
#include "FamilyTestSupport.h"
#include "UBrannicNRChip.h"
#include "UUlmarChip.h"
#include "brannicnr/BrannicNRRecords.h"
#include "ulmar/UlmarRecords.h"

namespace {

using namespace vt::test;
using devbridge::TBrannicNROperation;
using devbridge::TUlmarOperation;

// One fixture serves both drivers, as they differ here in operation class and record types alone.
// Its members are public because checkProgramTypes, a free function, works on the fake, the
// operation and the parameters from outside. As the operation and the fake hold separate records,
// tests that fetch from the driver set the fake's copy first.
template <class Op, class P, class C>
class UlmarFormatFamily : public ::testing::Test {
public:
    // The 4 goes into the operation's own configuration. The autofit tests set the number in the
    // fake's record as well, since a fetch replaces this one.
    UlmarFormatFamily() : fake("", sizeof(P), sizeof(C)), op(fake.plainTable()) {
        facadeWithInterface(typeSimulation);
        config().number_of_programs = 4;
    }
    // The operation's type depends on a template argument, so the word template is required before
    // ParamsAs; without it the angle bracket would be parsed as a comparison.
    P& params() { return op.template ParamsAs<P>(); }
    C& config() { return op.template ConfigAs<C>(); }
    // The value is read as 16 bits, the width of the fields asked for here. PgType is a 32-bit
    // answer, so checkProgramTypes reads it by itself and not through this helper.
    std::int16_t get(const char* name) {
        void* a = nullptr;
        std::int32_t count = 0;
        op.GetParam(name, a, count);
        return int16At(a);
    }

    // Declared before the operation because the operation is constructed from the fake's table.
    FakeOutsideDriver fake;
    Op op;
};

using UlmarFamily = UlmarFormatFamily<TUlmarOperation, Ulmar_Params, Ulmar_Config>;
using BrannicNRFamily = UlmarFormatFamily<TBrannicNROperation, BrannicNR_Params, BrannicNR_Config>;

// Only rows that hold for both drivers belong here. FBCEnable and NoiseRDC have different ranges,
// and Mic_Expansion is kept per program by one driver and once for the whole device by the other,
// so each test lists those itself.
const std::vector<VocabularyRow> sharedRows = {
    {"InputMux", 1, 5, 0, 6, "IN0 (DAI)", "AI1 + AI0 (Mic1 + DAI)"},
    {"PreGain", 2, 7, 0, 8, "0dB", "30dB"},
    {"Ratio", 2, 6, 0, 7, "1:1", "4.0:1"},
    {"LTH", 1, 6, 0, 7, "45dB", "75dB"},
    {"LowCut", 1, 6, 0, 7, "200Hz", "3000Hz"},
    {"HighCut", 1, 6, 0, 7, "off", "1250Hz"},
    {"MPO", 1, 6, 0, 7, "0dB", "-24dB"},
    {"MatrixGain", 1, 47, 0, 48, "47dB", "0dB"},
    {"BEQGain", 12, 15, 0, 16, "0", "30"},
    {"MicCal", 1, 31, 0, 32, "0", "-3.1"},
    {"CalInput", 1, 1, 0, 2, "Preamp 0", "Preamp 1"},
    {"VCSwitch", 1, 1, 0, 2, "VC Disabled", "VC Enabled"},
    {"OutMode", 1, 1, 0, 2, "switching output on, aux output off",
     "switching output off, aux output on"},
    {"ToneLevel", 1, 3, 0, 4, "60dB", "78dB"},
    {"VCRange", 1, 4, 0, 5, "50dB", "10dB"},
    {"T3POS", 1, 0, 0, -1},
    {"TimeConst", 1, 0, 0, -1},
    {"PowerOnDelay", -2, 0, 0, -1},
    {"ProgramSwitchMode", -2, 0, 0, -1},
    {"DirSpacing", -2, 0, 0, -1},
    {"AlgVerMajor", -2, 0, 0, -1},
    {"MemoryMelodiesIndex", -2, 0, 0, -1},
};

TEST_F(UlmarFamily, VocabularyNamesTheirFieldsLabelsAndRanges) {
    checkVocabulary(op, sharedRows);
    // The quotation marks around 2000Hz are part of the label text and must match. FBCEnable runs
    // to 6 here because it selects a notch, not just on or off.
    checkVocabulary(op, {{"FBCEnable", 1, 6, 0, 7, "off", "\"2000Hz\""},
                         {"NoiseRDC", 1, 1, 0, 2, "off", "on"},
                         {"Mic_Expansion", 1, 0, 0, -1}});
    TParamRec r{"MicCal", 20, -1, 2, 0};
    op.SetParam({&r, 1});
    EXPECT_EQ(params().Mic_Cal[2], 20);
    // NoiseRDC has no field of its own here: the value is stored in Mic_Expansion of program 3.
    TParamRec noise{"NoiseRDC", 1, -1, 3, 0};
    op.SetParam({&noise, 1});
    EXPECT_EQ(params().Mic_Expansion[3], 1);
}

TEST_F(BrannicNRFamily, VocabularyNamesTheirFieldsLabelsAndRanges) {
    checkVocabulary(op, sharedRows);
    checkVocabulary(op, {{"FBCEnable", 1, 1, 0, 2, "off", "on"},
                         {"NoiseRDC", 1, 3, 0, 4, "off", "High"},
                         {"Mic_Expansion", 1, 0, 0, -1}});
    // Mic_Expansion is a configuration word here, so selecting program 3 does not change the
    // answer. NoiseRDC is kept per program, which is why CurrentPg goes back to 0 before it is
    // read.
    config().Mic_Expansion = 1;
    params().Noise_Reduction[0] = 2;
    op.CurrentPg = 3;
    EXPECT_EQ(get("Mic_Expansion"), 1);  // one word for every program
    op.CurrentPg = 0;
    EXPECT_EQ(get("NoiseRDC"), 2);
    // T3POS also belongs to the configuration, whatever program the record names.
    TParamRec pos{"T3POS", 2, -1, 0, 0};
    op.SetParam({&pos, 1});
    EXPECT_EQ(config().T3_POS, 2);
}

// SetPlatformId is given 0 but sends 18 and keeps it in PlatformId. WriteParam hands its -1 on to
// the load call.
TEST_F(UlmarFamily, CallsUseThePlainNamesAndPlatform18) {
    op.ReadParam();
    op.AudioOn();
    op.WriteParam(-1);
    op.SaveParam();
    op.SetPlatformId(0);
    const std::vector<FakeCall> expected = {
        {"Read", {-1}}, {"Get_params", {1}}, {"Get_config", {1}},      {"Audio_on", {0}},
        {"Load", {-1}}, {"Lock", {}},        {"Set_platform_id", {18}}};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(op.PlatformId, 18);
}

TEST_F(BrannicNRFamily, CallsUseThePlainNamesAndPlatform16) {
    // The driver refuses with 3. That code is returned, yet PlatformId already holds 16, so the
    // member does not tell whether the driver accepted it.
    fake.codes["Set_platform_id"] = 3;
    EXPECT_EQ(op.SetPlatformId(0), 3);
    EXPECT_EQ(fake.calls, (std::vector<FakeCall>{{"Set_platform_id", {16}}}));
    EXPECT_EQ(op.PlatformId, 16);
}

// Program types: Ulmar keeps them in MANF_reserve_5, BrannicNR in MANF_reserve_1.
template <class Fixture, class Word>
void checkProgramTypes(Fixture& t, Word word) {
    // Input 1 accepts types 0 and 8 and turns 5 into 0; input 0 turns 1 into 4, and input 4 turns
    // 2 into 5. Inputs 2, 3 and 5 answer the stored type.
    struct Case {
        std::int16_t input, stored, expected;
    } cases[] = {{1, 0, 0}, {1, 5, 0}, {1, 8, 8}, {0, 1, 4},
                 {2, 4, 4}, {4, 2, 5}, {3, 9, 9}, {5, 7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " type " << c.stored);
        t.fake.clear();
        // The callable returns a reference to the family's own word, so the same expression sets
        // the type here and checks below that the read left it alone. Program 0 has the lowest
        // digit, so the plain value is its type.
        word() = c.stored;
        t.params().input_mux[0] = c.input;
        void* a = nullptr;
        std::int32_t count = 0;
        t.op.GetParam("PgType", a, count);
        EXPECT_EQ(int32At(a), c.expected);
        // Answered only: the word may be a factory word, and the next write would send it.
        EXPECT_EQ(word(), c.stored);
        EXPECT_TRUE(t.fake.calls.empty());
    }
}

TEST_F(UlmarFamily, PgTypeIsReconciledWithTheInput) {
    // The reference return type has to be written out; a lambda that deduced its type would return
    // a copy, and the helper could not assign to it.
    checkProgramTypes(*this, [&]() -> std::int32_t& { return config().MANF_reserve_5; });
    // Types and product identity are in separate words here, so a ProductPG record replaces
    // MANF_reserve_1 and the types 0, 1, 2 and 3 survive in MANF_reserve_5.
    config().MANF_reserve_5 = 0x3210;
    TParamRec pg{"ProductPG", 0x7777, -1, 0, 0};
    op.SetParam({&pg, 1});
    EXPECT_EQ(config().MANF_reserve_1, 0x7777);
    EXPECT_EQ(config().MANF_reserve_5, 0x3210);
}

TEST_F(BrannicNRFamily, PgTypeIsReconciledWithTheInput) {
    // The identity word and the program types are one word for this driver, so the ProductPG
    // record below also gives programs 0 to 3 type 7.
    checkProgramTypes(*this, [&]() -> std::int32_t& { return config().MANF_reserve_1; });
    TParamRec pg{"ProductPG", 0x7777, -1, 0, 0};
    op.SetParam({&pg, 1});
    EXPECT_EQ(config().MANF_reserve_1, 0x7777);  // the whole word, program types included
}

// A given 1 is stored as 3, while 0 and 2 are stored as they come. The record is rewritten too, so
// the caller learns the stored value and not the one it passed.
TEST_F(UlmarFamily, FeedbackNotchOneIsThe3500HzNotch) {
    struct Case {
        std::int16_t given, stored;
    };
    for (const Case c : {Case{1, 3}, Case{0, 0}, Case{2, 2}}) {
        auto records = gainRecords(18, 0);
        op.doFBCEnable(c.given, records);
        EXPECT_EQ(params().FB_Notch[0], c.stored);
        EXPECT_EQ(records[0].Value, c.stored);
    }
}

// FBC_Enable is an on/off field here, so 1 must not be translated as it is for the notch field of
// the other driver.
TEST_F(BrannicNRFamily, FeedbackValueIsStoredUnchanged) {
    auto records = gainRecords(18, 0);
    op.doFBCEnable(1, records);
    EXPECT_EQ(params().FBC_Enable[0], 1);
    EXPECT_EQ(records[0].Value, 1);
}

// After SetAllParam the operation's copy of the ID differs from the instrument's: the copy reads 0
// and the instrument still has 0x2A. A new ReadParam brings the two together again.
TEST_F(BrannicNRFamily, ManfIdReadsZeroAfterSetAllParamWhileTheInstrumentKeepsItsOwn) {
    auto c = fake.record<BrannicNR_Config>(fake.config);
    c.MANF_ID = 0x2A;
    fake.setRecord(fake.config, c);
    ASSERT_EQ(op.ReadParam(), 0);
    EXPECT_EQ(get("ManfID"), 0x2A);
    // The second pass is the harder one. It starts with 0 already in the operation's copy, so
    // sending that copy as it stands would wipe the instrument's 0x2A.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(op.SetAllParam(), 0);
        EXPECT_EQ(get("ManfID"), 0);
        EXPECT_EQ(fake.record<BrannicNR_Config>(fake.config).MANF_ID, 0x2A) << "call " << i;
    }
    ASSERT_EQ(op.ReadParam(), 0);
    EXPECT_EQ(get("ManfID"), 0x2A);
}

TEST_F(UlmarFamily, FrequencyResponseSurvivesADriverException) {
    fake.intFR.assign(65, 7);
    std::vector<std::int16_t> points(65);
    EXPECT_EQ(op.GetFRArray(50, points, 0), 0);
    fake.throws.insert("Get_IntFR_array");
    // The filler -1 makes the outcome clear: a 7 afterwards can only be the earlier response,
    // delivered again with result 0 although the driver threw.
    std::vector<std::int16_t> again(65, -1);
    EXPECT_EQ(op.GetFRArray(50, again, 0), 0);
    EXPECT_EQ(again[10], 7);
}

// The same driver exception reaches the caller here, so code that uses this operation has to
// expect it.
TEST_F(BrannicNRFamily, FrequencyResponseHasNoExceptionGuard) {
    fake.throws.insert("Get_IntFR_array");
    std::vector<std::int16_t> points(65);
    EXPECT_THROW(op.GetFRArray(50, points, 0), std::runtime_error);
}

TEST_F(UlmarFamily, AutofitStartsFromFixedCutsAndKeepsTheProgramsOwn) {
    auto c = fake.record<Ulmar_Config>(fake.config);
    c.number_of_programs = 1;
    c.VC_MAP = 1;
    fake.setRecord(fake.config, c);
    // These are program 1's own values in the driver. Cuts 4 and 5 must outlive the fit, whereas
    // notch 3 must not.
    auto p = fake.record<Ulmar_Params>(fake.params);
    p.Low_Cut[1] = 4;
    p.High_Cut[1] = 5;
    p.FB_Notch[1] = 3;
    fake.setRecord(fake.params, p);
    std::vector<Ulmar_Params> sent;
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        auto w = fake.record<Ulmar_Params>(bytes);
        // Captured before the edits, so the checks on the sent block see the operation's starting
        // values and not the fit's results.
        sent.push_back(w);
        w.Low_Cut[0] = 6;
        w.CRL[0] = 5;
        w.Mic_Cal[0] = 30;
        fake.setRecord(bytes, w);
    };
    op.PlatformId = 18;
    TAutofitTarget target{};
    op.Autofit(target, 1);
    ASSERT_EQ(sent.size(), 1u);
    // The fit starts from threshold 1, cuts 1 and 2, and no notch, not from program 1's cuts.
    EXPECT_EQ(sent[0].threshold[0], 1);
    EXPECT_EQ(sent[0].Low_Cut[0], 1);
    EXPECT_EQ(sent[0].High_Cut[0], 2);
    EXPECT_EQ(sent[0].FB_Notch[0], 0);
    // The fit returned a low cut of 6, but program 1 keeps its 4. Its notch is reset from 3 to 0,
    // and the fitted CRL 5 and Mic_Cal 30 are taken over.
    EXPECT_EQ(params().Low_Cut[1], 4);
    EXPECT_EQ(params().High_Cut[1], 5);
    EXPECT_EQ(params().FB_Notch[1], 0);
    EXPECT_EQ(params().CRL[1], 5);
    EXPECT_EQ(params().Mic_Cal[1], 30);
    EXPECT_EQ(config().VC_MAP, 1);
}

TEST_F(BrannicNRFamily, AutofitKeepsCutsNoiseReductionAndCalibrationInput) {
    auto c = fake.record<BrannicNR_Config>(fake.config);
    c.number_of_programs = 1;
    fake.setRecord(fake.config, c);
    auto p = fake.record<BrannicNR_Params>(fake.params);
    p.Noise_Reduction[1] = 2;
    p.Cal_Input[1] = 1;
    fake.setRecord(fake.params, p);
    // Noise reduction and calibration input come back as 0 to show that program 1's own 2 and 1
    // are kept. The MPO level 4 shows that the rest of the fit is still copied.
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        auto w = fake.record<BrannicNR_Params>(bytes);
        w.Noise_Reduction[0] = 0;
        w.Cal_Input[0] = 0;
        w.MPO_level[0] = 4;
        fake.setRecord(bytes, w);
    };
    op.PlatformId = 16;
    TAutofitTarget target{};
    op.Autofit(target, 1);
    EXPECT_EQ(params().Noise_Reduction[1], 2);
    EXPECT_EQ(params().Cal_Input[1], 1);
    EXPECT_EQ(params().MPO_level[1], 4);
    // Feedback cancelling is switched on by the operation itself; the fake's fit does not touch
    // that field.
    EXPECT_EQ(params().FBC_Enable[1], 1);
}

}  // namespace
