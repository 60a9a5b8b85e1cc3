// TVesk3Operation over a recording fake of QuorthVesk3.
#include <gtest/gtest.h>

#include "FakeOutsideDriver.h"
#include "FamilyTestSupport.h"
#include "UVesk3Chip.h"
#include "quorthvesk3/Vesk3Records.h"

namespace {

using namespace vt::test;
using devbridge::TVesk3Operation;
namespace F = Vesk2Field;

// Fixture that puts the operation on top of the fake's function table, so a test can plant driver
// records, run a call and then read which driver functions were reached. Params and config are the
// operation's own held copies; the driver's side is in fake.params and fake.config.
class Vesk3Family : public ::testing::Test {
protected:
    Vesk3Family()
        : fake("Vesk3_", sizeof(Vesk3_Params), sizeof(Vesk3_Config)), op(fake.veskTable()) {
        facadeWithInterface(typeSimulation);
        config().number_of_programs = 3;
    }
    Vesk3_Params& params() { return op.ParamsAs<Vesk3_Params>(); }
    Vesk3_Config& config() { return op.ConfigAs<Vesk3_Config>(); }
    // Goes through the same GetParam call as a client: it picks the program through CurrentPg,
    // which stays changed afterwards, and reads the answer as a 32-bit value at the returned
    // address.
    std::int32_t pgType(std::int32_t pg) {
        op.CurrentPg = pg;
        void* address = nullptr;
        std::int32_t count = 0;
        op.GetParam("PgType", address, count);
        return int32At(address);
    }

    // Must stay declared before op, because members are built in declaration order and op takes
    // its table from the fake.
    FakeOutsideDriver fake;
    TVesk3Operation op;
};

TEST_F(Vesk3Family, VocabularyDiffersFromVesk2WhereTheDriverDoes) {
    config().ToneLevel = 3;
    // A count of -2 is the answer for a name the family does not have. ToneLevel has a count of 1
    // here and -2 in the Vesk family, so the two vocabularies cannot be swapped.
    checkVocabulary(op, {
                            {"MPO", 1, 6, 0, 7, "No limit", "-20dB"},
                            {"ToneLevel", 1, 3, 0, 4, "60dB", "78dB"},
                            {"ToneFrequency", 1, 3, 0, 4, "500Hz", "2000Hz"},
                            {"LowBattWarning", 1, 1, 0, 2, "off", "on"},
                            {"OutMode", 1, 1, 0, 2},
                            {"Mic_Expansion", -2, 0, 0, -1},
                            {"PowerOnDelay", -2, 0, 0, -1},
                        });
    void* address = nullptr;
    std::int32_t count = 0;
    op.GetParam("ToneLevel", address, count);
    EXPECT_EQ(int16At(address), 3);
}

// A read answers the type the input implies and writes nothing: neither the type word nor the
// driver changes.
TEST_F(Vesk3Family, PgTypeIsReconciledWithTheInput) {
    // Each input has one stored type that it keeps and one that is answered differently: input 2
    // keeps 4 but turns 3 into 4, and input 1 keeps 7 but turns 2 into 0.
    struct Case {
        std::int16_t input, stored, expected;
    } cases[] = {{2, 4, 4}, {2, 3, 4}, {4, 0, 8}, {4, 8, 8},
                 {0, 3, 3}, {0, 1, 4}, {1, 7, 7}, {1, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " type " << c.stored);
        fake.clear();
        // Each program's type takes four bits, so program 1 sits in bits 4 to 7: type 3 is stored
        // as 0x30.
        config().ProgramTypes = c.stored << 4;
        params().Field[F::InputMux][1] = c.input;
        EXPECT_EQ(pgType(1), c.expected);
        // Answered only: a read that rewrote the word would send it with the next write.
        EXPECT_EQ((config().ProgramTypes >> 4) & 0xF, c.stored);
        EXPECT_TRUE(fake.calls.empty());
    }
}

TEST_F(Vesk3Family, SetParamPgTypeWritesTheTypeWordAndInput) {
    TParamRec r{"PgType", 3, -1, 1, 0};
    op.SetParam({&r, 1});
    // Type 3 for program 1 is 3 << 4 = 0x30, and the other programs' bits stay 0. Input 0 is one
    // that keeps type 3 when the type is read back.
    EXPECT_EQ(std::int32_t{config().ProgramTypes}, 0x30);
    EXPECT_EQ(params().Field[F::InputMux][1], 0);
}

// The type word is also the product's identity word: a caller that sets the product sets every
// program's type with it, whatever program its record names.
TEST_F(Vesk3Family, AProductPGRecordReplacesTheWholeWordAndAPgTypeRecordItsProgramOnly) {
    for (const std::int16_t pg : {std::int16_t{1}, std::int16_t{-1}}) {
        // Set again on each pass, so that the second record cannot pass on the word left by the
        // first.
        config().ProgramTypes = 0x3210;
        TParamRec product{"ProductPG", 0x9999, -1, pg, 0};
        op.SetParam({&product, 1});
        EXPECT_EQ(std::int32_t{config().ProgramTypes}, 0x9999) << "record of program " << pg;
    }
    TParamRec type{"PgType", 2, -1, 1, 0};
    op.SetParam({&type, 1});
    // Only the second hex digit from the right belongs to program 1, so type 2 turns 0x9999 into
    // 0x9929.
    EXPECT_EQ(std::int32_t{config().ProgramTypes}, 0x9929) << "program 1 only";
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Vesk3Family, MuteAnswersTheDriversCodeUnchanged) {
    fake.codes["Vesk3_mute"] = 2;
    // Here 2 is handed on and audio is not switched on first, while the Vesk family answers 0 for
    // the same code.
    EXPECT_EQ(op.Mute(), 2);
    EXPECT_EQ(fake.names(), std::vector<std::string>{"Vesk3_mute"});
    op.SetPlatformId(0);
    // The driver gets 6 although the caller passed 0.
    EXPECT_EQ(fake.calls.back(), (FakeCall{"Vesk3_set_platform_id", {6}}));
}

TEST_F(Vesk3Family, AutofitCorrectsWithTheSinglePrecisionCurve) {
    facadeWithInterface(typeHipro);
    auto c = fake.record<Vesk3_Config>(fake.config);
    c.number_of_programs = 0;
    fake.setRecord(fake.config, c);
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        auto w = fake.record<Vesk3_Params>(bytes);
        w.Field[F::MatrixGain][0] = 45;
        for (int b = 0; b < F::BEQBands; ++b) w.Field[F::BEQGain1 + b][0] = 1;
        fake.setRecord(bytes, w);
    };
    fake.fr.assign(65, 60.0f);  // (180 - 150) / 3 = 10; target 5: d = -5
    TAutofitTarget target{};
    // The target is flat, so the expected correction does not depend on which target points are
    // used.
    for (float& g : target.sng50) g = 5.0f;
    op.Autofit(target, 0);
    // M 45, d -5: 50 > 47, so M 47 and the bands lower by Round(3 / 2) = 2, at least 0.
    EXPECT_EQ(params().Field[F::MatrixGain][0], 47);
    EXPECT_EQ(params().Field[F::BEQGain1][0], 0);
    auto names = fake.names();
    // The curve was planted in fr only, and the two searches pin that the correction reads it
    // through the single precision call.
    EXPECT_NE(std::find(names.begin(), names.end(), "Vesk3_get_FR_array"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Vesk3_get_IntFR_array"), names.end());
}

TEST_F(Vesk3Family, DetectReadsTheWordsOfItsLongerRecord) {
    Vesk3_Detect_data d{};
    d.Platform_ID = 6;
    d.MANF_ID = 3;
    d.Product = 77;
    d.SerialHigh = 0x20000;
    d.SerialLow = 0x30000;
    fake.setRecord(fake.detect, d);
    TDetectRec rec{};
    ASSERT_EQ(op.Detect(rec), 0);
    EXPECT_EQ(op.PlatformId, 6);
    EXPECT_EQ(std::int32_t{rec.ProductID}, 77);
    // A word above 65536 counts by its upper half: 0x20000 gives 2 and 0x30000 gives 3, so the
    // serial number is 2 * 65536 + 3 = 131075.
    EXPECT_EQ(std::int32_t{rec.ProductSN}, 0x20000 + 3) << "both words above 65536";
}

}  // namespace
