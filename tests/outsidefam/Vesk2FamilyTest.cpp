// TVesk2Operation over a recording fake of VeskDriver: the Vesk_ exports with the Vesk2_ records.
#include <gtest/gtest.h>

#include "FakeOutsideDriver.h"
#include "FamilyTestSupport.h"
#include "UVesk2Chip.h"

namespace {

using namespace vt::test;
using devbridge::TVesk2Operation;
namespace F = Vesk2Field;

// The fake is built with two pairs of record sizes, since the driver table also offers exports for
// the second record format; config2 is the fake's configuration in that format. The operation
// works on its own blocks, and a test that needs the driver to agree with them must store the
// record in the fake as well.
class Vesk2Family : public ::testing::Test {
protected:
    Vesk2Family()
        : fake("Vesk_", sizeof(Vesk_Params), sizeof(Vesk_Config), sizeof(Vesk2_Params),
               sizeof(Vesk2_Config)),
          op(fake.veskTable()) {
        facadeWithInterface(typeSimulation);
        config().number_of_programs = 3;
    }
    Vesk2_Params& params() { return op.ParamsAs<Vesk2_Params>(); }
    Vesk2_Config& config() { return op.ConfigAs<Vesk2_Config>(); }
    // Reads the current program's type and checks that it is a single value. The check has to be
    // an EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one.
    std::int32_t pgType() {
        void* address = nullptr;
        std::int32_t count = 0;
        op.GetParam("PgType", address, count);
        EXPECT_EQ(count, 1);
        return int32At(address);
    }

    // The operation is constructed from the fake's table, so the fake has to be declared first.
    FakeOutsideDriver fake;
    TVesk2Operation op;
};

TEST_F(Vesk2Family, VocabularyNamesTheirFieldsLabelsAndRanges) {
    checkVocabulary(op, {
                            {"InputMux", 1, 7, 0, 8, "TC", "Reserved"},
                            {"PreGain", 1, 3, 0, 4, "18dB", "27dB"},
                            {"Ratio", 4, 15, 0, 16, "1:1", "4:1"},
                            {"LTH", 4, 6, 0, 7, "40dB", "70dB"},
                            {"MPO", 1, 6, 0, 7, "NO limit", "-20dB"},
                            {"FBCEnable", 1, 1, 0, 2, "off", "on"},
                            {"NoiseRDC", 1, 3, 0, 4, "off", "high"},
                            {"TimeConst", 1, 15, 0, 16, "Single mode - Basic A", "Reserved"},
                            {"BEQGain", 12, 15, 0, 16, "0", "39"},
                            {"BEQFR", 1, 47, 0, 12, "250Hz", "7250Hz", false},
                            {"Mic_Expansion", 1, 0, 0, -1},
                            {"VCSwitch", 1, 1, 0, 2, "No VC", "Linear mode"},
                            {"DirSpacing", 1, 7, 0, 8, "5mm", "14mm"},
                            {"OutMode", 1, 1, 0, 2},
                            {"ProgramSwitchTone", 1, 1, 0, 2, "off", "on"},
                            {"ToneLevel", -2, 0, 0, -1},
                            {"LowBattWarning", -2, 0, 0, -1},
                        });
    // PgType has no row above. Its range and last label are checked through the detail record.
    TPA* detail = nullptr;
    op.GetParamDetail("PgType", detail);
    EXPECT_EQ(detail->Max, 10);
    EXPECT_EQ(labelAt(*detail, 10), "tinnitus_t_");
}

// Equal addresses prove that both names reach the same storage; equal values could be chance. A
// write under either name therefore changes the other.
TEST_F(Vesk2Family, MicExpansionAndNoiseRDCShareOneField) {
    params().Field[F::NoiseRDC][0] = 2;
    void* a = nullptr;
    void* b = nullptr;
    std::int32_t count = 0;
    op.GetParam("Mic_Expansion", a, count);
    op.GetParam("NoiseRDC", b, count);
    EXPECT_EQ(a, b);
    config().OutMode = 1;
    op.GetParam("OutMode", a, count);
    EXPECT_EQ(int16At(a), 1);
}

TEST_F(Vesk2Family, ProgramTypesShareTheManfIDAndProductPGWords) {
    // The ManfID supplies the upper two digits of the type word and ProductPG the lower two: 0x12
    // and 0x34 make 0x1234. Program 0 has the lowest digit, so program 2 has type 2.
    config().ManfID = 0x12;
    config().ProductPG = 0x34;
    EXPECT_EQ(op.ProgramTypeWord(), 0x1234);
    op.CurrentPg = 2;
    params().Field[F::InputMux][2] = 2;  // an input without a rule keeps the type
    EXPECT_EQ(pgType(), 2);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Vesk2Family, PgTypeIsReconciledWithTheInput) {
    // Input 0 answers 4 whatever is stored. Input 1 keeps type 3 but turns 5 into 0, and input 4
    // keeps 8 but turns 2 into 1. Input 6 has no rule and returns the stored 9.
    struct Case {
        std::int16_t input, stored, expected;
    } cases[] = {{0, 2, 4}, {0, 4, 4}, {1, 3, 3}, {1, 5, 0}, {4, 8, 8}, {4, 2, 1}, {6, 9, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " type " << c.stored);
        fake.clear();
        op.SetProgramTypeWord(c.stored);
        params().Field[F::InputMux][0] = c.input;
        EXPECT_EQ(pgType(), c.expected);
        EXPECT_EQ(op.ProgramTypeWord() & 0xF, c.stored) << "a read changes no type word";
        EXPECT_TRUE(fake.calls.empty()) << "a read sends nothing";
    }
}

TEST_F(Vesk2Family, ReadingAProgramTypeNeverRewritesTheManfID) {
    // Programs 2 and 3 keep their types in the ManfID word: 200 = 0xC8 holds type 8 for
    // program 2, which a TC input would have reconciled to 4, making the ManfID 196.
    config().ManfID = 200;
    config().ProductPG = 0x11;
    // The fake gets the same configuration first; otherwise the later check of its ManfID would
    // compare 200 with whatever it held before.
    fake.setRecord(fake.config2, config());
    op.CurrentPg = 2;
    params().Field[F::InputMux][2] = 0;
    EXPECT_EQ(pgType(), 4);
    EXPECT_EQ(config().ManfID, 200);
    EXPECT_EQ(config().ProductPG, 0x11);
    EXPECT_EQ(fake.record<Vesk2_Config>(fake.config2).ManfID, 200) << "nothing reached the driver";
    EXPECT_TRUE(fake.calls.empty());
}

// Setting a type also sets the input that goes with it, so a later read finds the two in agreement
// and answers the same type.
TEST_F(Vesk2Family, SetParamPgTypeSetsTypeAndInput) {
    TParamRec r{"PgType", 1, -1, 0, 0};
    op.SetParam({&r, 1});
    EXPECT_EQ(op.ProgramTypeWord() & 0xF, 1);
    EXPECT_EQ(params().Field[F::InputMux][0], 4) << "Cardioid";
    fake.clear();
    EXPECT_EQ(pgType(), 1);
    EXPECT_TRUE(fake.calls.empty());

    // Type 5 falls back to input 1, and a read with input 1 turns 5 into 0, so the type just set
    // is not the one answered. The call list is not cleared in between, so this SetParam is shown
    // to send nothing either.
    TParamRec unmapped{"PgType", 5, -1, 0, 0};
    op.SetParam({&unmapped, 1});
    EXPECT_EQ(params().Field[F::InputMux][0], 1) << "a type without a pair gives input 1";
    EXPECT_EQ(pgType(), 0);
    EXPECT_TRUE(fake.calls.empty());

    // The name is matched without regard to case, and program -1 addresses all four programs: each
    // digit becomes 8 and each input 4.
    TParamRec all{"pgtype", 8, -1, -1, 0};
    op.SetParam({&all, 1});
    EXPECT_EQ(op.ProgramTypeWord(), 0x8888);
    for (int pg = 0; pg < 4; ++pg) EXPECT_EQ(params().Field[F::InputMux][pg], 4);
}

TEST_F(Vesk2Family, IdentityWordsUseTheirOwnWidths) {
    // The serial number is split into 16-bit halves: 74565 is 1 * 65536 + 9029. The product ID
    // 0x00030000 reads back as its upper half, 3, and ProductPG keeps 0x22 of 0x10022.
    TParamRec r[] = {{"ProductSN", 74565, -1, 0, 0},
                     {"ProductID", 0x00030000, -1, 0, 0},
                     {"ProductPG", 0x10022, -1, 0, 0}};
    op.SetParam(r);
    EXPECT_EQ(config().SerialHigh, 1);
    EXPECT_EQ(std::int32_t{config().SerialLow}, 9029);
    EXPECT_EQ(config().ProductPG, 0x22) << "the low 16 bits";
    void* address = nullptr;
    std::int32_t count = 0;
    op.GetParam("ProductID", address, count);
    EXPECT_EQ(int32At(address), 3);
    op.GetParam("ProductSN", address, count);
    EXPECT_EQ(int32At(address), 74565);
}

TEST_F(Vesk2Family, RecordsTravelThroughTheVesk2Exports) {
    op.ReadParam();
    op.SetAllParam();
    // The program number has no export of its own in the list below; it is set and read through
    // the configuration record.
    op.SetProgramNo(2);
    std::int32_t n = 0;
    op.GetProgramNo(&n);
    EXPECT_EQ(n, 2);
    // The one-sided fit mode hands blocks to the driver through the same exports.
    op.SendBlock(TBlockKind::Params, op.Params);
    op.SendBlock(TBlockKind::Config, op.Config);
    // The order matters as much as the names: parameters go before the configuration in both
    // directions. The read itself still uses the Vesk_ name, while the blocks go through the
    // Vesk2_ names.
    const std::vector<std::string> expected = {
        "Vesk_read",        "Vesk2_get_params", "Vesk2_get_config", "Vesk2_set_params",
        "Vesk2_set_config", "Vesk2_get_config", "Vesk2_set_config", "Vesk2_get_config",
        "Vesk2_set_params", "Vesk2_set_config"};
    EXPECT_EQ(fake.names(), expected);
}

// The caller's number is respected here, unlike the families that send a fixed one. Only -1 is
// replaced, by 5, and the replacement is what PlatformId keeps.
TEST_F(Vesk2Family, PlatformIdIsTheCallersWithMinusOneForFive) {
    op.SetPlatformId(-1);
    EXPECT_EQ(op.PlatformId, 5);
    op.SetPlatformId(6);
    EXPECT_EQ(op.PlatformId, 6);
    EXPECT_EQ(fake.calls, (std::vector<FakeCall>{{"Vesk_set_platform_id", {5}},
                                                 {"Vesk_set_platform_id", {6}}}));
}

TEST_F(Vesk2Family, AutofitSwitchesFeedbackCancellingOnInEveryFittedProgram) {
    auto c = fake.record<Vesk2_Config>(fake.config2);
    // The fixture left 3 in the operation's own configuration, so exactly two fits below show that
    // Autofit goes by the 1 it fetched. Program -1 asks for programs 0 to that number.
    c.number_of_programs = 1;
    c.VCSwitch = 1;
    fake.setRecord(fake.config2, c);
    std::vector<Vesk2_Params> sent;
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        sent.push_back(fake.record<Vesk2_Params>(bytes));
    };
    TAutofitTarget target{};
    op.PlatformId = 6;
    op.Autofit(target, -1);
    ASSERT_EQ(sent.size(), 2u);
    // Each channel's threshold starts the fit at 2, in slot 0.
    for (int ch = 0; ch < F::Channels; ++ch) EXPECT_EQ(sent[0].Field[F::LTH1 + ch][0], 2);
    // The fake returns the block unedited, so the 1 is the operation's doing. Program 2 lies
    // beyond the highest program and keeps 0.
    EXPECT_EQ(params().Field[F::FBCEnable][0], 1);
    EXPECT_EQ(params().Field[F::FBCEnable][1], 1);
    EXPECT_EQ(params().Field[F::FBCEnable][2], 0);
    EXPECT_EQ(config().VCSwitch, 1);
    // Four driver calls come before the first fit, the first of them the fetch of the
    // configuration. The fit is given the platform number 6.
    EXPECT_EQ(fake.calls[4], (FakeCall{"Vesk_AutoFit", {6, 0}}));
    EXPECT_EQ(fake.names().front(), "Vesk2_get_config");
}

TEST_F(Vesk2Family, GuidedGainOfTheUpperChannels) {
    // Ratio elements 2 and 3 are the upper channels. One starts with room for the step and goes
    // from 3 to 4; the other is already at 15 and stays there, yet still gets a record.
    params().Field[F::Ratio1 + 2][0] = 3;
    params().Field[F::Ratio1 + 3][0] = 15;
    auto records = gainRecords(18, 0);
    op.doHHGain(1, records);
    EXPECT_EQ(records[0].Index, 2);
    EXPECT_EQ(records[0].Value, 4);
    EXPECT_EQ(records[1].Index, 3);
    EXPECT_EQ(records[1].Value, 15) << "bounded at 15";
    // Two channels fill two records; the third has index -2 in place of a channel.
    EXPECT_EQ(records[2].Index, -2);
    EXPECT_EQ(fake.names().back(), "Vesk2_set_params");
}

}  // namespace
