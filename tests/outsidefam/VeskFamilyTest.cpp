// TVeskOperation over a recording fake of VeskDriver.
#include <gtest/gtest.h>

#include "FakeOutsideDriver.h"
#include "FamilyTestSupport.h"
#include "UVeskChip.h"

namespace {

using namespace vt::test;
using devbridge::TVeskOperation;
namespace F = VeskField;

// Same arrangement as the Vesk3 fixture, but number_of_programs is left for each test to set. That
// number is the highest program index, not a count: the autofit tests set 2 and get three fits,
// for programs 0 to 2.
class VeskFamily : public ::testing::Test {
protected:
    VeskFamily() : fake("Vesk_", sizeof(Vesk_Params), sizeof(Vesk_Config)), op(fake.veskTable()) {
        facadeWithInterface(typeSimulation);
    }
    Vesk_Params& params() { return op.ParamsAs<Vesk_Params>(); }
    Vesk_Config& config() { return op.ConfigAs<Vesk_Config>(); }

    // Comes before op because op is constructed from this object's table.
    FakeOutsideDriver fake;
    TVeskOperation op;
};

TEST_F(VeskFamily, VocabularyNamesTheirFieldsLabelsAndRanges) {
    config().number_of_programs = 3;
    // The numbers after a name read as element count, highest value, lowest value and number of
    // labels, with -1 for no labels. Crossover runs from 0 to 6 and has 7 labels; inputmux runs
    // from 1 to 3 and has 3. Names the family lacks answer a count of -2.
    checkVocabulary(op, {
                            {"PgType", 1, 0, 0, 1, "universal", "universal"},
                            {"Crossover", 1, 6, 0, 7, "1000HZ", "7000HZ"},
                            {"inputmux", 1, 3, 1, 3, "INPUT1", "MIC"},
                            {"PreGain", 1, 7, 0, 8, "0dB", "30dB"},
                            {"Ratio", 2, 6, 0, 7, "1:1", "4.0:1"},
                            {"LTH", 2, 6, 0, 7, "40dB", "70dB"},
                            {"MPO", 1, 6, 0, 7, "No limit", "-20dB"},
                            {"FBCEnable", 1, 6, 0, 7, "off", "\"2000Hz\""},
                            {"NoiseRDC", 2, 3, 0, 4, "off", "high"},
                            {"TimeConst", 2, 15, 0, 16, "Basic 3/50ms",
                             "Basic 400/15000ms - Fast 3/100ms - Reach 18dB/300ms"},
                            {"MatrixGain", 1, 47, 0, 48, "47dB", "0dB"},
                            {"BEQGain", 10, 6, 0, 7, "0", "15"},
                            {"BEQFR", 1, 47, 0, 10, "1000Hz", "6500Hz", false},
                            {"ProgramSwitchMode", 1, 1, 0, 2, "momentary (pushbutton)"},
                            {"VCSwitch", 1, 2, 0, 3, "No VC", "Non-linear Mode"},
                            {"VCLevel", 1, 0, 0, -1},
                            {"ManfID", 1, 0, 0, -1},
                            {"AlgVerMajor", 1, 0, 0, -1},
                            {"AlgVerMinor", 1, 0, 0, -1},
                            {"ProductID", 1, 0, 0, -1},
                            {"ProductSN", 1, 0, 0, -1},
                            {"ProductPG", 1, 0, 0, -1},
                            {"ToneLevel", -2, 0, 0, -1},
                            {"OutMode", -2, 0, 0, -1},
                            {"NoSuchName", -2, 0, 0, -1},
                        });
}

TEST_F(VeskFamily, PerProgramNamesAddressTheCurrentProgramsElements) {
    // The two channels are separate rows of Field, each indexed by program. GetParam has to bring
    // them together as two neighbouring 32-bit elements, which is why the second is read 4 bytes
    // further on.
    params().Field[F::Ratio1][2] = 4;
    params().Field[F::Ratio2][2] = 5;
    op.CurrentPg = 2;
    void* address = nullptr;
    std::int32_t count = 0;
    op.GetParam("Ratio", address, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(int32At(address), 4);
    EXPECT_EQ(int32At(static_cast<char*>(address) + 4), 5);
    // Elements count from 0, so 2 is the first one past the end.
    std::int32_t element = 2;
    EXPECT_FALSE(op.FindParam("Ratio", element)) << "Ratio has two channels";
}

TEST_F(VeskFamily, PgTypeAlwaysReadsUniversalAndSetsNothing) {
    config().number_of_programs = 3;
    // A copy of the whole record, so the comparison below also notices a write to some field other
    // than the program type.
    const Vesk_Params before = params();
    TParamRec r{"PgType", 4, -1, -1, 0};
    op.SetParam({&r, 1});
    EXPECT_EQ(std::memcmp(&before, &params(), sizeof before), 0);
    void* address = nullptr;
    std::int32_t count = 0;
    op.GetParam("PgType", address, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(int32At(address), 0);
}

// Pins the driver calls behind each operation and what a failure does to the rest of the sequence.
// Planted codes outlive fake.clear(), which drops the recorded calls only; the 5 planted for
// Vesk_read therefore still applies to ReadParamOnly further down.
TEST_F(VeskFamily, ReadsAndWritesCallTheDriverInItsOrder) {
    EXPECT_EQ(op.ReadParam(), 0);
    EXPECT_EQ(fake.calls,
              (std::vector<FakeCall>{
                  {"Vesk_read", {65535}}, {"Vesk_get_params", {1}}, {"Vesk_get_config", {1}}}));
    fake.clear();
    fake.codes["Vesk_read"] = 5;
    EXPECT_EQ(op.ReadParam(), 5);
    EXPECT_EQ(fake.names(), std::vector<std::string>{"Vesk_read"})
        << "a failed read refreshes nothing";
    fake.clear();
    // Unlike ReadParam, this one still fetches the configuration after the failed read, yet it
    // answers the read's code. The parameters are not fetched.
    EXPECT_EQ(op.ReadParamOnly(), 5);
    EXPECT_EQ(fake.names(), (std::vector<std::string>{"Vesk_read", "Vesk_get_config"}));
    fake.clear();
    fake.codes["Vesk_set_config"] = 9;
    // The parameters go out before the configuration, so a failure of the second call is answered
    // when the first has already been sent.
    EXPECT_EQ(op.SetAllParam(), 9);
    EXPECT_EQ(fake.names(), (std::vector<std::string>{"Vesk_set_params", "Vesk_set_config"}));
    fake.clear();
    // Only the low 16 bits reach the driver: 0x1FFFE arrives as 0xFFFE.
    op.WriteParam(0x1FFFE);
    op.SaveParam();
    op.AudioOn();
    // The 7 is not passed on; the driver and the PlatformId member both end up with 0.
    op.SetPlatformId(7);
    EXPECT_EQ(fake.calls, (std::vector<FakeCall>{{"Vesk_load", {0xFFFE}},
                                                 {"Vesk_lock", {}},
                                                 {"Vesk_audio_on", {}},
                                                 {"Vesk_set_platform_id", {0}}}));
    EXPECT_EQ(op.PlatformId, 0);
    EXPECT_EQ(op.TestTone(1, 2, 3), -1);
}

TEST_F(VeskFamily, MuteSwitchesAudioOnFirstAndTakesTwoAsMuted) {
    fake.codes["Vesk_mute"] = 2;
    // The driver's 2 counts as success and becomes 0, while another code such as 8 is answered as
    // it is.
    EXPECT_EQ(op.Mute(), 0);
    EXPECT_EQ(fake.names(), (std::vector<std::string>{"Vesk_audio_on", "Vesk_mute"}));
    fake.clear();
    fake.codes["Vesk_mute"] = 8;
    EXPECT_EQ(op.Mute(), 8);
    fake.clear();
    fake.codes["Vesk_audio_on"] = 4;
    // Vesk_mute would still answer 8 here, but the failed audio call ends the sequence first, so
    // its 4 is the answer and mute is never called.
    EXPECT_EQ(op.Mute(), 4);
    EXPECT_EQ(fake.names(), std::vector<std::string>{"Vesk_audio_on"});
}

TEST_F(VeskFamily, DetectMapsTheDriversDetectData) {
    Vesk_Detect_data d{};
    d.Platform_ID = 3;
    d.MANF_ID = 12;
    // 0x00050000 is 5 * 65536, so the product number is 5.
    d.Product = 0x00050000;  // above 65536: the upper half
    d.SerialHigh = 1;
    d.SerialLow = 9029;
    fake.setRecord(fake.detect, d);
    TDetectRec rec{};
    ASSERT_EQ(op.Detect(rec), 0);
    EXPECT_EQ(op.PlatformId, 3);
    EXPECT_EQ(rec.ManfID, 12);
    EXPECT_EQ(std::int32_t{rec.ProductID}, 5);
    // SerialHigh is the upper word: 1 * 65536 + 9029 = 74565.
    EXPECT_EQ(std::int32_t{rec.ProductSN}, 74565);
    fake.codes["Vesk_detect"] = 2;
    // A fresh record, so that the ManfID of 0 checked below shows that a failed detection fills
    // nothing in.
    TDetectRec untouched{};
    EXPECT_EQ(op.Detect(untouched), 2);
    EXPECT_EQ(untouched.ManfID, 0);
}

// The reverse of detection: the serial number is split over two words, 74565 / 65536 = 1 with 9029
// left over, and reading ProductSN must join them again.
TEST_F(VeskFamily, IdentityWordsGoToTheirConfigurationWords) {
    config().number_of_programs = 0;
    TParamRec r[] = {
        {"ProductSN", 74565, -1, 0, 0}, {"ProductID", 4660, -1, 0, 0}, {"ProductPG", 77, -1, 0, 0}};
    op.SetParam(r);
    EXPECT_EQ(std::int32_t{config().SerialHigh}, 1);
    EXPECT_EQ(std::int32_t{config().SerialLow}, 9029);
    EXPECT_EQ(std::int32_t{config().ProductID}, 4660);
    EXPECT_EQ(std::int32_t{config().ProductPG}, 77);
    void* address = nullptr;
    std::int32_t count = 0;
    op.GetParam("ProductSN", address, count);
    EXPECT_EQ(int32At(address), 74565);
}

TEST_F(VeskFamily, FrequencyResponseIsCopiedInTenthsAsTheDriverGaveIt) {
    // Gives every point its own value, with the first one negative, so a shift, a scaling or a
    // lost sign would show. Point 9 is 9 * 10 - 15 = 75.
    for (int i = 0; i < 65; ++i)
        fake.intFR[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 10 - 15);
    // Shorter than the 65 points of the fake, so the copy has to stop at the caller's buffer.
    std::vector<std::int16_t> points(10, 0);
    EXPECT_EQ(op.GetFRArray(60, points, 1), 0);
    EXPECT_EQ(points[0], -15);
    EXPECT_EQ(points[9], 75);
    EXPECT_EQ(fake.calls, (std::vector<FakeCall>{{"Vesk_get_IntFR_array", {60}}}));
    fake.throws.insert("Vesk_get_IntFR_array");
    EXPECT_THROW(op.GetFRArray(60, points, 1), std::runtime_error) << "no guard in this family";
}

// Follows a whole fit of several programs. The driver fits slot 0 only, so each program is
// prepared there, fitted and copied back to its own slot; the curve correction then runs once, on
// the last program.
TEST_F(VeskFamily, AutofitFitsEachProgramAndCorrectsOnlyTheLastOnHipro) {
    facadeWithInterface(typeHipro);
    // Planted in the fake and not through config(), because Autofit starts by fetching the
    // configuration and later the parameters from the driver, which would overwrite the held
    // copies.
    auto c = fake.record<Vesk_Config>(fake.config);
    c.number_of_programs = 2;
    c.VCSwitch = 2;
    fake.setRecord(fake.config, c);
    auto p = fake.record<Vesk_Params>(fake.params);
    for (int pg = 0; pg < 4; ++pg) {
        // Gives each program a different input, so the parameters sent for a fit show which
        // program they were taken from.
        p.Field[F::InputMux][pg] = static_cast<std::int16_t>(pg + 1);
    }
    fake.setRecord(fake.params, p);
    std::vector<Vesk_Params> sentForFit;
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        Vesk_Params w = fake.record<Vesk_Params>(bytes);
        // Keeps the parameters as they were when the fit was called, before the lines below play
        // the part of the driver and change slot 0.
        sentForFit.push_back(w);
        w.Field[F::MatrixGain][0] = 1;
        for (int b = 0; b < F::BEQBands; ++b) w.Field[F::BEQGain1 + b][0] = 5;
        w.Field[F::NoiseRDC1][0] = 3;
        fake.setRecord(bytes, w);
    };
    // Response of 50 dB in at points 4, 28 and 47: d = 4 with a flat 10 dB target.
    fake.intFR.assign(65, 560);
    TAutofitTarget target{};
    for (float& g : target.sng50) g = 10.0f;
    ASSERT_EQ(op.Autofit(target, -1), 0);

    ASSERT_EQ(sentForFit.size(), 3u);
    EXPECT_EQ(sentForFit[1].Field[F::InputMux][0], 2) << "slot 0 prepared from program 1";
    // These values were not planted, so they come from the preparation of slot 0. The fit then
    // sets NoiseRDC to 3, and that is the value the program must keep.
    EXPECT_EQ(sentForFit[1].Field[F::Crossover][0], 1);
    EXPECT_EQ(sentForFit[1].Field[F::LTH1][0], 2);
    EXPECT_EQ(sentForFit[1].Field[F::NoiseRDC1][0], 2);
    // Fitted programs 0 to 2; the last one corrected: M 1, d 4 -> M 0 and bands + 2, at most 6.
    EXPECT_EQ(params().Field[F::MatrixGain][1], 1);
    EXPECT_EQ(params().Field[F::NoiseRDC1][1], 3) << "nothing forced after the copy-back";
    // 1 - 4 = -3 is below the lowest gain value, so it stops at 0 and the remaining 3 goes to the
    // bands as Round(3 / 2) = 2. A band of 5 would become 7 and is held at 6. Program 1 shows the
    // uncorrected values, 1 and 5.
    EXPECT_EQ(params().Field[F::MatrixGain][2], 0);
    EXPECT_EQ(params().Field[F::BEQGain1][2], 6);
    EXPECT_EQ(params().Field[F::BEQGain1][1], 5);
    EXPECT_EQ(params().Field[F::MatrixGain][3], 0) << "program 3 is outside the range";
    // Autofit sends the configuration twice, near the start and after the fits, so this checks
    // that the planted word comes through both.
    EXPECT_EQ(config().VCSwitch, 2);

    // After the opening reads, each of the three programs takes a send, a fit and a fetch. The
    // fitted parameters and the configuration are sent before the curve is read, because the curve
    // must describe the fitted state; the last send carries the correction.
    const std::vector<std::string> expected = {
        "Vesk_get_config", "Vesk_set_config", "Vesk_get_params",      "Vesk_set_params",
        "Vesk_AutoFit",    "Vesk_get_params", "Vesk_set_params",      "Vesk_AutoFit",
        "Vesk_get_params", "Vesk_set_params", "Vesk_AutoFit",         "Vesk_get_params",
        "Vesk_set_params", "Vesk_set_config", "Vesk_get_IntFR_array", "Vesk_set_params"};
    EXPECT_EQ(fake.names(), expected);
    EXPECT_EQ(fake.calls[4].args, (std::vector<std::int64_t>{0, 0}));
}

TEST_F(VeskFamily, AFailedCurveLeavesTheFittedGainAndIsAnswered) {
    // Without its curve the correction would read an empty buffer: d = 60, MatrixGain 0 (the
    // largest gain, 47 dB) and every band at its top, answered as success.
    struct Case {
        const char* name;
        bool raises;
        std::int16_t code, answer;
    } cases[] = {{"code", false, 5, 5}, {"raise", true, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        facadeWithInterface(typeHipro);
        // The operation and the fake are shared by both cases, and the planted failure of the
        // first would otherwise still be there in the second.
        fake.codes.clear();
        fake.throws.clear();
        auto config0 = fake.record<Vesk_Config>(fake.config);
        config0.number_of_programs = 0;
        fake.setRecord(fake.config, config0);
        fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
            Vesk_Params w = fake.record<Vesk_Params>(bytes);
            w.Field[F::MatrixGain][0] = 30;
            for (int b = 0; b < F::BEQBands; ++b) w.Field[F::BEQGain1 + b][0] = 2;
            fake.setRecord(bytes, w);
        };
        fake.intFR.assign(65, 0);
        if (c.raises)
            fake.throws.insert("Vesk_get_IntFR_array");
        else
            fake.codes["Vesk_get_IntFR_array"] = c.code;
        TAutofitTarget target{};
        for (float& g : target.sng50) g = 10.0f;
        EXPECT_EQ(op.Autofit(target, 0), c.answer);
        // Read from the fake, so it is what the driver was last sent: the fitted 30 and 2, with no
        // correction on top.
        const auto held = fake.record<Vesk_Params>(fake.params);
        EXPECT_EQ(held.Field[F::MatrixGain][0], 30);
        for (int b = 0; b < F::BEQBands; ++b) EXPECT_EQ(held.Field[F::BEQGain1 + b][0], 2) << b;
    }
}

TEST_F(VeskFamily, AutofitAnswersTheFirstFailureAndAFailedProgramKeepsItsValues) {
    facadeWithInterface(typeSimulation);
    auto c = fake.record<Vesk_Config>(fake.config);
    c.number_of_programs = 2;
    fake.setRecord(fake.config, c);
    auto p = fake.record<Vesk_Params>(fake.params);
    for (int pg = 0; pg < 4; ++pg) p.Field[F::MatrixGain][pg] = 30;
    fake.setRecord(fake.params, p);
    // Counts the fits, both to choose the next code and to show below that a failure does not end
    // the loop.
    int fits = 0;
    // Each fit's code is set by the fit before it: program 1 fails with 7, program 2 with 9.
    fake.onAutoFit = [&](std::vector<std::uint8_t>& bytes) {
        ++fits;
        Vesk_Params w = fake.record<Vesk_Params>(bytes);
        w.Field[F::MatrixGain][0] = 12;
        fake.setRecord(bytes, w);
        // Takes effect from the next fit, so program 0 succeeds, program 1 gets 7 and program 2
        // gets 9.
        fake.codes["Vesk_AutoFit"] = fits == 1 ? 7 : 9;
    };
    TAutofitTarget target{};
    // The first failure is kept: the later 9 does not replace it, although program 2 is still
    // tried.
    EXPECT_EQ(op.Autofit(target, -1), 7);
    EXPECT_EQ(fits, 3);
    const auto held = fake.record<Vesk_Params>(fake.params);
    EXPECT_EQ(held.Field[F::MatrixGain][0], 12);
    EXPECT_EQ(held.Field[F::MatrixGain][1], 30) << "the scratch copy of a failed fit";
    EXPECT_EQ(held.Field[F::MatrixGain][2], 30);
}

TEST_F(VeskFamily, AutofitUndoBeforeAnyFitKeepsTheParameters) {
    params().Field[F::MatrixGain][0] = 9;
    TAutofitTarget undo{};
    // ResGain 1 asks for the values from before the last fit, and here there has been none. The
    // request succeeds without a driver call.
    undo.ResGain = 1;
    EXPECT_EQ(op.Autofit(undo, -1), 0);
    EXPECT_EQ(params().Field[F::MatrixGain][0], 9) << "a blank undo copy would zero every gain";
    EXPECT_TRUE(fake.names().empty());
}

TEST_F(VeskFamily, GuidedGainReportsEachChangedElementAndEndsTheList) {
    config().number_of_programs = 3;
    // One below 6, the highest Ratio value, so there is still room for one step up.
    params().Field[F::Ratio2][1] = 5;
    params().Field[F::Ratio1][1] = 3;
    auto records = gainRecords(18, 1);
    EXPECT_EQ(op.doLHGain(2, records), 0);
    EXPECT_STREQ(records[0].Name, "Ratio");
    EXPECT_EQ(records[0].Value, 6);
    EXPECT_EQ(records[0].Index, 1);
    // An Index of -2 marks the end of the list. The caller's array is longer than the changes, so
    // a reader has to stop here.
    EXPECT_EQ(records[1].Index, -2);
    EXPECT_EQ(params().Field[F::Ratio1][1], 3) << "channel 1 untouched";

    records = gainRecords(18, 0);
    op.doSetLGain(1, records);
    EXPECT_EQ(records[0].Index, 0);
    EXPECT_EQ(records[1].Index, 1);
    EXPECT_STREQ(records[2].Name, "MatrixGain");
    // MatrixGain has a single element and is reported with Index -1, while the two channels of
    // Ratio are reported as 0 and 1.
    EXPECT_EQ(records[2].Index, -1);
    EXPECT_EQ(records[3].Index, -2);

    records = gainRecords(18, 0);
    op.doOptimise(1, records);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records[static_cast<std::size_t>(i)].Index, i + 1);
    EXPECT_EQ(records[4].Index, -2);
    EXPECT_EQ(fake.names().back(), "Vesk_set_params");
}

// Uses no fixture, since the operation has to be built without a fake table for its calls to reach
// the real binding.
TEST(VeskFamilyBinding, ADriverNotInTheProcessFailsEachCallWithAnError) {
    // This test program does not load VeskDriver: the bound calls throw, and detection's set-up
    // turns that into its failure code.
    TVeskOperation unbound;
    EXPECT_THROW(unbound.Initialize(), std::runtime_error);
    EXPECT_THROW(unbound.ReadParam(), std::runtime_error);
}

}  // namespace
