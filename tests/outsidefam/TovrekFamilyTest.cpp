// TTovrekOperation over a recording fake of the Tovrek driver's table.
#include <gtest/gtest.h>

#include "FakeOutsideDriver.h"
#include "FamilyTestSupport.h"
#include "UTovrekChip.h"
#include "tovrek/TovrekRecords.h"

namespace {

using namespace vt::test;
using devbridge::TTovrekOperation;

// The fixture pairs an operation object with a recording fake driver. Writes through params() and
// config() change the operation's own blocks and reach no driver, while records set in the fake
// are seen once the operation fetches them. A test therefore has to choose which side to prepare:
// a plain read or SetParam works on the own blocks, whereas Autofit starts from what the driver
// holds.
class TovrekFamily : public ::testing::Test {
protected:
    // The fake gets the driver's name prefix and both record sizes, and the operation gets the
    // table made from it. The simulation interface is the default here; the level correction test
    // replaces it.
    TovrekFamily()
        : fake("Tovrek_", sizeof(Tovrek_Params), sizeof(Tovrek_Config)), op(fake.plainTable()) {
        facadeWithInterface(typeSimulation);
        config().number_of_programs = 3;
    }
    Tovrek_Params& params() { return op.ParamsAs<Tovrek_Params>(); }
    Tovrek_Config& config() { return op.ConfigAs<Tovrek_Config>(); }
    // The address starts as null, so a name that GetParam leaves unresolved gives -999, a value no
    // test expects, instead of a read through null. The answer is read as 32 bits, which suits
    // PgType, ProductID and ProductSN.
    std::int32_t get(const char* name) {
        void* a = nullptr;
        std::int32_t count = 0;
        op.GetParam(name, a, count);
        return a == nullptr ? -999 : int32At(a);
    }

    // The fake must stay declared before the operation: members are constructed in declaration
    // order, and the operation's constructor takes the table that comes from the fake.
    FakeOutsideDriver fake;
    TTovrekOperation op;
};

TEST_F(TovrekFamily, VocabularyNamesTheirFieldsLabelsAndRanges) {
    // In rows with labels the number before the labels is one more than the top value: InputMux
    // runs to 15 and has 16. BEQFR is the exception, with a top value of 47 but 12 labels, and
    // carries an extra false. Rows without labels have -1 there.
    checkVocabulary(
        op, {
                {"InputMux", 1, 15, 0, 16, "TC",
                 "Adaptive on/off for Omni/Dir Mic module (uses AI1 and AI3)"},
                {"PreGain", 1, 3, 0, 4, "18dB", "27dB"},
                {"Ratio", 4, 15, 0, 16, "1:1", "4:1"},
                {"LTH", 4, 6, 0, 7, "40dB", "70dB"},
                {"MPO", 1, 11, 0, 12, "No limit", "-20dB"},
                {"FBCEnable", 1, 1, 0, 2, "off", "on"},
                {"NoiseRDC", 1, 3, 0, 4, "off", "high"},
                {"TimeConst", 1, 8, 0, 9, "Single mode - Basic A", "DCD mode - Basic/Fast/Reach C"},
                {"MatrixGain", 1, 47, 0, 48, "47dB", "0dB"},
                {"BEQGain", 12, 20, 0, 21, "0", "40"},
                {"BEQFR", 1, 47, 0, 12, "250Hz", "7250Hz", false},
                {"PowerOnDelay", 1, 3, 0, 4, "3 sec", "15 sec"},
                {"ProgramSwitchMode", 1, 1, 0, 2, "momentary (pushbutton)"},
                {"VCSwitch", 1, 6, 0, 7, "No VC", "User Defined (Non-Linear)"},
                {"VCLevel", 1, 0, 0, -1},
                {"DirSpacing", 1, 7, 0, 8, "5mm", "14mm"},
                {"MicCal", 1, 0, 0, -1},
                {"CalInput", 1, 0, 0, -1},
                {"ManfID", 1, 0, 0, -1},
                {"MemoryMelodiesIndex", -2, 0, 0, -1},
                {"OutMode", 1, 1, 0, 2, "switching output on, aux output off"},
                {"ToneFrequency", 1, 3, 0, 4, "500Hz", "2000Hz"},
                {"ToneLevel", 1, 3, 0, 4, "60dB", "78dB"},
                {"ProgramSwitchTone", 1, 1, 0, 2, "off", "on"},
                {"LowBattWarning", 1, 1, 0, 2, "off", "on"},
                {"AlgVerMajor", 1, 0, 0, -1},
                {"AlgVerMinor", 1, 0, 0, -1},
                {"VCRange", 1, 4, 0, 5, "50dB", "10dB"},
            });
    // PgType is checked by its detail record instead of a table row; its top value 10 must have a
    // label of its own.
    TPA* detail = nullptr;
    op.GetParamDetail("PgType", detail);
    EXPECT_EQ(detail->Max, 10);
    EXPECT_EQ(labelAt(*detail, 10), "tinnitus_t_");
}

TEST_F(TovrekFamily, ValuesLandInTheirFieldsOfTheCurrentProgram) {
    op.CurrentPg = 2;
    // A record holds name, value, element index and program. Index 3 of Ratio is CD_ratio and
    // index 11 of BEQGain is BEQ12_gain, so indexes count from zero while the BEQ fields count
    // from one. DirSpacing lands in the configuration, which has one value for the programs
    // together.
    TParamRec records[] = {{"Ratio", 9, 3, 2, 0},
                           {"LTH", 4, 0, 2, 0},
                           {"Ratio", 5, 4, 2, 0},
                           {"DirSpacing", 6, 0, 2, 0},
                           {"BEQGain", 17, 11, 2, 0}};
    op.SetParam(records);
    EXPECT_EQ(params().CD_ratio[2], 9);
    EXPECT_EQ(params().CA_threshold[2], 4);
    EXPECT_EQ(params().BEQ12_gain[2], 17);
    EXPECT_EQ(config().Dir_Spacing, 6);
    // The third record names index 4, one past Ratio's last element. Its 5 must be dropped and not
    // spill into a neighbouring slot, and the 9 must stay in slot 2 alone.
    for (int p : {0, 1, 3, 4})
        EXPECT_EQ(params().CD_ratio[p], 0) << "element 4 of Ratio has no address";
    EXPECT_TRUE(fake.calls.empty()) << "nothing reaches the driver before a write";
}

// A stored type that contradicts the program's input is answered with the type that fits the
// input. Input 1 with type 4 answers 0, but input 1 with type 2 answers 2. Input 7 accepts type 8
// as it stands and turns type 3 into 1. Inputs 2 and 5 return what is stored.
TEST_F(TovrekFamily, PgTypeIsReconciledWithTheInput) {
    struct Case {
        std::int16_t input, stored, expected;
    } cases[] = {{1, 2, 2}, {1, 4, 0}, {0, 1, 4},  {2, 4, 4},
                 {7, 3, 1}, {7, 8, 8}, {13, 0, 5}, {5, 9, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " type " << c.stored);
        fake.clear();
        op.CurrentPg = 1;
        // Each program's type takes four bits, program 0 lowest, so program 1 is shifted by 4. The
        // 3 in the digit of program 4 shows whether a read disturbs a neighbour: type 4 gives
        // 0x30040, and that must remain.
        config().MANF_reserve_1 = 0x30000 | (c.stored << 4);
        params().input_mux[1] = c.input;
        EXPECT_EQ(get("PgType"), c.expected);
        // Answered only: a read that rewrote the word would send it with the next write.
        EXPECT_EQ(config().MANF_reserve_1, 0x30000 | (c.stored << 4)) << "a read changes no word";
        EXPECT_TRUE(fake.calls.empty());
    }
}

TEST_F(TovrekFamily, SetParamPgTypeSelectsItsInput) {
    // Types 1 and 8 both select input 7, which is why a read needs the stored type to tell them
    // apart. Types 9 and 10 give input 1, as type 0 does.
    struct Case {
        std::int16_t type, input;
    } cases[] = {{0, 1}, {1, 7}, {4, 0}, {5, 13}, {8, 7}, {9, 1}, {10, 1}};
    for (const auto& c : cases) {
        TParamRec r{"PgType", c.type, -1, 3, 0};
        op.SetParam({&r, 1});
        // Program 3 has its digit at bit 12, four bits for each program below it.
        EXPECT_EQ((config().MANF_reserve_1 >> 12) & 0xF, c.type);
        EXPECT_EQ(params().input_mux[3], c.input) << c.type;
    }
}

// The serial number is split over two words, high half first: 1 and 2 read as 1 * 65536 + 2 =
// 65538, and writing 131075 stores 2 and 3. The product ID is the whole word while its upper half
// is zero, as with 4711; with 0x20005 the upper half, 2, is the answer.
TEST_F(TovrekFamily, ProductFieldsComeFromTheManufacturerWords) {
    config().MANF_reserve_2 = 4711;
    config().MANF_reserve_3 = 1;
    config().MANF_reserve_4 = 2;
    EXPECT_EQ(get("ProductID"), 4711);
    EXPECT_EQ(get("ProductSN"), 65538);
    config().MANF_reserve_2 = 0x20005;
    EXPECT_EQ(get("ProductID"), 2);
    TParamRec sn{"ProductSN", 131075, -1, 0, 0};
    op.SetParam({&sn, 1});
    EXPECT_EQ(config().MANF_reserve_3, 2);
    EXPECT_EQ(config().MANF_reserve_4, 3);
    // The type word is also the product's identity word: the record replaces every program's
    // type, whatever program it names; a "PgType" record changes its own program's only.
    config().MANF_reserve_1 = 0x43210;
    TParamRec pg{"ProductPG", 0x55555, -1, 4, 0};
    op.SetParam({&pg, 1});
    EXPECT_EQ(config().MANF_reserve_1, 0x55555);
    TParamRec type{"PgType", 2, -1, 1, 0};
    op.SetParam({&type, 1});
    EXPECT_EQ(config().MANF_reserve_1, 0x55525) << "program 1 only";
}

// The order of calls is part of the check: a read fetches the parameters before the configuration,
// and a full send follows the same order. SaveParam goes out as the lock call, and the argument of
// WriteParam is passed on unchanged.
TEST_F(TovrekFamily, CallsUseThePrefixedNamesAndTheFamilysConstants) {
    op.ReadParam();
    op.AudioOn();
    op.WriteParam(2);
    op.SaveParam();
    // The argument 0 is ignored: the driver is sent 7, and PlatformId keeps 7.
    op.SetPlatformId(0);
    op.SetAllParam();
    const std::vector<FakeCall> expected = {
        {"Tovrek_Read", {-1}},           {"Tovrek_Get_params", {1}}, {"Tovrek_Get_config", {1}},
        {"Tovrek_Audio_on", {0}},        {"Tovrek_Load", {2}},       {"Tovrek_Lock", {}},
        {"Tovrek_Set_platform_id", {7}}, {"Tovrek_Set_params", {1}}, {"Tovrek_Set_config", {1}}};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(op.PlatformId, 7);
    EXPECT_EQ(op.DllType, dtTovrek);

    fake.clear();
    // With the driver's read answering 2, both methods return that code, but only ReadParamOnly
    // goes on to fetch the configuration.
    fake.codes["Tovrek_Read"] = 2;
    EXPECT_EQ(op.ReadParam(), 2);
    EXPECT_EQ(op.ReadParamOnly(), 2);
    EXPECT_EQ(fake.calls,
              (std::vector<FakeCall>{
                  {"Tovrek_Read", {-1}}, {"Tovrek_Read", {-1}}, {"Tovrek_Get_config", {1}}}))
        << "a failed read leaves both blocks; the read-only path refreshes the configuration";
}

// The refusal comes before any driver call, so the null log pointer is never used.
TEST_F(TovrekFamily, WhatThePlatformLacksIsNotAvailable) {
    EXPECT_EQ(op.SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(op.PlayTone(1, 1, 1), rcNotAvailable);
    EXPECT_EQ(op.GetDataLog(nullptr), rcNotAvailable);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(TovrekFamily, FrequencyResponseCopiesWhatTheCallerHoldsWithoutAGuard) {
    // Each point holds its own index, so a copied value tells which position it came from.
    for (std::size_t i = 0; i < fake.intFR.size(); ++i)
        fake.intFR[i] = static_cast<std::int16_t>(i);
    // The filler -1 marks what the copy leaves alone. The copy stops at the shorter of the two
    // lengths: ten points for the small vector, and 65 for the large one, whose element 65 stays
    // -1.
    std::vector<std::int16_t> small(10, -1), large(100, -1);
    EXPECT_EQ(op.GetFRArray(60, small, 0), 0);
    EXPECT_EQ(small[9], 9);
    EXPECT_EQ(op.GetFRArray(60, large, 0), 0);
    EXPECT_EQ(large[64], 64);
    EXPECT_EQ(large[65], -1);
    fake.throws.insert("Tovrek_Get_IntFR_array");
    EXPECT_THROW(op.GetFRArray(50, large, 0), std::runtime_error);
}

TEST_F(TovrekFamily, AutofitPreparesSlotZeroAndCopiesTheFit) {
    // The starting records go into the fake because Autofit fetches them: the 9 in BEQ4_gain[1] is
    // set there and nowhere else, yet it is found in the operation's block afterwards.
    auto c = fake.record<Tovrek_Config>(fake.config);
    c.number_of_programs = 3;
    c.VC_MAP = 1;
    fake.setRecord(fake.config, c);
    auto p = fake.record<Tovrek_Params>(fake.params);
    p.input_mux[2] = 5;
    p.preamp_gain[2] = 3;
    p.time_const[2] = 4;
    p.BEQ4_gain[1] = 9;
    fake.setRecord(fake.params, p);
    std::vector<Tovrek_Params> sent;
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        auto w = fake.record<Tovrek_Params>(bytes);
        // The block is captured before the edits, so it shows what the operation prepared. The
        // local record is a copy, and the edits count only once setRecord puts them back.
        sent.push_back(w);
        w.CB_ratio[0] = 6;
        w.MPO_level[0] = 4;
        w.FBC_Enable[0] = 0;
        fake.setRecord(bytes, w);
    };
    op.PlatformId = 7;
    TAutofitTarget target{};
    EXPECT_EQ(op.Autofit(target, 2), 0);
    ASSERT_EQ(sent.size(), 1u);
    // The driver fits slot 0, so program 2's input, preamplifier gain and time constant are moved
    // there first. Threshold 2, and noise reduction and feedback cancelling at 0, are the fit's
    // own starting values.
    EXPECT_EQ(sent[0].input_mux[0], 5);
    EXPECT_EQ(sent[0].preamp_gain[0], 3);
    EXPECT_EQ(sent[0].time_const[0], 4);
    EXPECT_EQ(sent[0].CC_threshold[0], 2);
    EXPECT_EQ(sent[0].Noise_Reduction[0], 0);
    EXPECT_EQ(sent[0].FBC_Enable[0], 0);
    // The fitted slot 0 is copied to program 2. FBC_Enable is the exception: the fit returned 0,
    // but the program ends with 1. Program 1 keeps its 9.
    EXPECT_EQ(params().CB_ratio[2], 6);
    EXPECT_EQ(params().MPO_level[2], 4);
    EXPECT_EQ(params().FBC_Enable[2], 1);
    EXPECT_EQ(params().BEQ4_gain[1], 9);
    EXPECT_EQ(config().VC_MAP, 1);
    for (const auto& name : fake.names())
        EXPECT_NE(name, "Tovrek_Get_FR_array") << "no level correction off HI-PRO";
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), FakeCall{"Tovrek_AutoFit", {7, 0}}),
              1);

    // A failure while sending the prepared block ends up as Autofit's result, and program 1's band
    // gain is still intact afterwards.
    fake.codes["Tovrek_Set_params"] = 3;
    EXPECT_EQ(op.Autofit(target, 1), 3) << "the prepared block's code";
    EXPECT_EQ(params().BEQ4_gain[1], 9);
}

// The correction runs under the HI-PRO interface, here with a flat measured response of 50. The
// matrix gain falls from 10 to its lowest value 0 and the bands take up the rest: BEQ2 goes from 5
// to 7, while the same rise of 2 would take BEQ1 from 19 to 21, so it stops at its top value 20.
TEST_F(TovrekFamily, LevelCorrectionUnderHiproMovesGainFromTheMatrixToTheBands) {
    facadeWithInterface(typeHipro);
    auto c = fake.record<Tovrek_Config>(fake.config);
    c.number_of_programs = 0;
    fake.setRecord(fake.config, c);
    fake.fr.assign(65, 50.0f);
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        auto w = fake.record<Tovrek_Params>(bytes);
        w.matrix_gain[0] = 10;
        w.BEQ1_gain[0] = 19;
        w.BEQ2_gain[0] = 5;
        fake.setRecord(bytes, w);
    };
    TAutofitTarget target{};
    target.sng50[1] = target.sng50[4] = target.sng50[7] = 14;
    EXPECT_EQ(op.Autofit(target, 0), 0);
    EXPECT_EQ(params().matrix_gain[0], 0);
    EXPECT_EQ(params().BEQ1_gain[0], 20);
    EXPECT_EQ(params().BEQ2_gain[0], 7);
}

TEST_F(TovrekFamily, GuidedGainStepsTheirFieldsWithinBounds) {
    // The number is the highest program index, not a count: 1 means programs 0 and 1, and the loop
    // below finds records for both.
    config().number_of_programs = 1;
    params().CA_ratio[0] = 14;
    params().matrix_gain[1] = 47;
    auto lower = gainRecords(20, -1);
    op.doSetLGain(2, lower);
    // Each program fills five records, four for Ratio and then one for MatrixGain, so program 1
    // starts at record 5.
    for (int pg = 0; pg < 2; ++pg) {
        for (int i = 0; i < 4; ++i)
            EXPECT_STREQ(lower[static_cast<std::size_t>(5 * pg + i)].Name, "Ratio");
        EXPECT_STREQ(lower[static_cast<std::size_t>(5 * pg + 4)].Name, "MatrixGain");
        EXPECT_EQ(lower[static_cast<std::size_t>(5 * pg + 4)].Pg, pg);
    }
    // The step of 2 lowers the ratios and raises the matrix value. CA goes from 14 to 12, CB is
    // held at 0, and a matrix value already at 47 stays there.
    EXPECT_EQ(params().CA_ratio[0], 12);
    EXPECT_EQ(params().CB_ratio[0], 0);
    EXPECT_EQ(params().matrix_gain[1], 47);
    EXPECT_EQ(fake.calls.back(), (FakeCall{"Tovrek_Set_params", {1}}));

    // doFBCEnable stores the given value, whereas doMPO adds a step to the present one: 10 plus 4
    // is held at 11. MPO has a single element, so its record carries index -1.
    auto feedback = gainRecords(5, 1);
    op.doFBCEnable(5, feedback);
    EXPECT_EQ(params().FBC_Enable[1], 5);
    auto mpo = gainRecords(5, 0);
    params().MPO_level[0] = 10;
    op.doMPO(4, mpo);
    EXPECT_EQ(params().MPO_level[0], 11);
    EXPECT_EQ(mpo[0].Index, -1);
    // Only the upper channels are stepped by doHHGain: CC rises from 0 to 3 and CB keeps its 0.
    auto high = gainRecords(5, 0);
    op.doHHGain(3, high);
    EXPECT_EQ(params().CC_ratio[0], 3);
    EXPECT_EQ(params().CB_ratio[0], 0);
}

}  // namespace
