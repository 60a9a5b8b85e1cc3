// The Kestal8 family over a recording fake of its driver: vocabulary, program types by algorithm
// version, product words, the driver calls of each operation, the autofit with its correction,
// the guided-gain table, and the data log.
#include <algorithm>
#include <string>
#include <vector>

#include "Kestal8FakeDriver.h"
#include "VocabularyChecks.h"

namespace db = devbridge;

using Calls = std::vector<std::string>;
using I2 = kestal8::I2;

namespace {

using Prm = Kestal8_Params;
using ProgramField = I2 (Prm::*)[5];
using ConfigField = I2 Kestal8_Config::*;

// A row is either a list of per-program arrays or a single configuration member. The field lookup
// in the test picks the configuration whenever the list is empty, so a row with neither would
// dereference a null member pointer.
struct TVocabularyRow {
    const char* Name;
    std::vector<ProgramField> Program;  // element order
    ConfigField Config = nullptr;
    int Labels = 0;
    const char* First = nullptr;
    const char* Last = nullptr;
};

TVocabularyRow program(const char* name, std::vector<ProgramField> fields, int labels,
                       const char* first, const char* last) {
    return {name, std::move(fields), nullptr, labels, first, last};
}
// The label arguments may be left out for plain numbers such as the volume position and the
// version words, which then expect no labels.
TVocabularyRow config(const char* name, ConfigField field, int labels = 0,
                      const char* first = nullptr, const char* last = nullptr) {
    return {name, {}, field, labels, first, last};
}

const std::vector<TVocabularyRow>& vocabulary() {
    using K = Kestal8_Config;
    // The table is built once, on the first call, and later calls return the same rows.
    static const std::vector<TVocabularyRow> rows = {
        program("InputMux", {&Prm::input_mux}, 16, "MIC1", "Open"),
        program("PreGain", {&Prm::preamp_gain0, &Prm::preamp_gain1}, 8, "0dB", "30dB"),
        program("Ratio",
                {&Prm::C1_Ratio, &Prm::C2_Ratio, &Prm::C3_Ratio, &Prm::C4_Ratio, &Prm::C5_Ratio,
                 &Prm::C6_Ratio, &Prm::C7_Ratio, &Prm::C8_Ratio},
                16, "1:1", "4:1"),
        program("LTH",
                {&Prm::C1_TK, &Prm::C2_TK, &Prm::C3_TK, &Prm::C4_TK, &Prm::C5_TK, &Prm::C6_TK,
                 &Prm::C7_TK, &Prm::C8_TK},
                8, "40dB", "75dB"),
        program("MPO",
                {&Prm::C1_MPO, &Prm::C2_MPO, &Prm::C3_MPO, &Prm::C4_MPO, &Prm::C5_MPO, &Prm::C6_MPO,
                 &Prm::C7_MPO, &Prm::C8_MPO},
                12, "No limit", "-20dB"),
        program("FBCEnable", {&Prm::FBC_Enable}, 2, "off", "on"),
        program("NoiseRDC", {&Prm::Noise_Reduction}, 5, "off", "Highest (17dB)"),
        program("TimeConst", {&Prm::TimeConstants}, 9, "0", "8"),
        program("MatrixGain", {&Prm::matrix_gain}, 48, "47dB", "0dB"),
        program("BEQGain",
                {&Prm::BEQ1_gain, &Prm::BEQ2_gain, &Prm::BEQ3_gain, &Prm::BEQ4_gain,
                 &Prm::BEQ5_gain, &Prm::BEQ6_gain, &Prm::BEQ7_gain, &Prm::BEQ8_gain,
                 &Prm::BEQ9_gain, &Prm::BEQ10_gain, &Prm::BEQ11_gain, &Prm::BEQ12_gain},
                21, "0", "40"),
        config("AutoSave", &K::AutoSave_Enable, 2, "Use program_StartUp and VC_Startup",
               "Autosave digital VC position and Program to power up to."),
        config("ATC", &K::ATC, 2, "Disable Auto Telecoil Switch", "Enable Auto Telecoil Switch"),
        config("EnableHPmode", &K::EnableHPmode, 2, "Disabled", "Enabled"),
        config("NoiseLevel", &K::Noise_Level, 8, "30dB SPL", "65dB SPL"),
        config("PowerOnLevel", &K::POL, 4, "Mute", "-30dB"),
        config("PowerOnDelay", &K::POD, 4, "3 sec", "15 sec"),
        config("ADSense", &K::AD_Sens, 4, "Low", "Highest"),
        config("CalInput", &K::Cal_Input, 2, "Preamp 0", "Preamp 1"),
        config("DirSpacing", &K::Dir_Spacing, 8, "5mm", "14mm"),
        config("MicCal", &K::Mic_Cal, 32, "0", "-3.1"),
        config("PGMStartup", &K::PGM_Startup, 5, "0", "4"),
        config("ProgramSwitchMode", &K::Switch_Mode, 3, "Momentary", "Multi-Function PB"),
        config("ProgramPromptMode", &K::Program_Prompt_Mode, 3, "Off", "Voice Prompts"),
        config("LowBattWarning", &K::Warning_Prompt_Mode, 3, "off", "Voice Prompts"),
        config("ToneFrequency", &K::Tone_Frequency, 4, "500Hz", "2000Hz"),
        config("ToneLevel", &K::Tone_Level, 4, "60dB", "75dB"),
        config("VCEnable", &K::VC_Enable, 2, "Disabled", "Enabled"),
        config("VCAnalogRange", &K::VC_Analog_Range, 5, "50dB", "10dB"),
        config("VCDigitalNumSteps", &K::VC_Digital_Numsteps, 6, "5", "30"),
        config("VCStartUp", &K::VC_Digital_Startup, 31, "VC Position 0 (max volume)", "30"),
        config("VCDigitalStepSize", &K::VC_Digital_Stepsize, 6, "1dB", "6dB"),
        config("VCMode", &K::VC_Mode, 4, "Analog VC Enabled", "Single push button VC"),
        config("VCLevel", &K::VC_pos),
        config("VC_Prompt_Mode", &K::VC_Prompt_Mode, 5, "Off",
               "Beep on press with Voice Prompt for Volume Level*"),
        config("AlgVerMajor", &K::AlgVer_Major),
        config("AlgVerMinor", &K::AlgVer_Minor),
        config("ManfID", &K::MANF_ID),
    };
    return rows;
}

// The target asks for the same gain at each audiometric point, with the 80 curve 10 below the 50
// curve. Members not set here are zero, ResGain among them, which requests a fit rather than an
// undo.
TAutofitTarget flatTarget(float sng50) {
    TAutofitTarget t{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = sng50;
        t.sng80[i] = sng50 - 10.0F;
    }
    t.MPO = 110;
    return t;
}

}  // namespace

// The test plants values in the operation's records, reads them by name, checks the labels, sets
// new values and inspects the same fields. The exact driver calls are compared as well, because
// this family sends the same two blocks whichever name was set.
TEST_F(Kestal8FamilyTest, EveryNameReadsDescribesAndSetsItsOwnDriverField) {
    constexpr int pg = 2;
    // Programs are numbered from 0 up to this value, so program 2 is in use. It has to be in the
    // fake before the read that copies it into the operation.
    Fake.Ear().Config.number_of_programs = 3;
    ReadInstrument();
    for (const TVocabularyRow& row : vocabulary()) {
        SCOPED_TRACE(row.Name);
        auto& op = Op();
        op.CurrentPg = pg;
        const auto n = static_cast<std::int32_t>(std::max<std::size_t>(row.Program.size(), 1));
        // The program number is ignored for a configuration member, which is why the guard value
        // below is planted for per-program rows alone.
        auto field = [&](std::int32_t k, int p) -> I2& {
            if (!row.Program.empty()) return (op.P().*row.Program[static_cast<std::size_t>(k)])[p];
            return op.C().*row.Config;
        };
        for (std::int32_t k = 0; k < n; ++k) {
            // The planted values start at 1 and the ones set later at 2, so each element has to
            // change by one; an element that the set skipped keeps its old value and fails.
            field(k, pg) = static_cast<I2>(1 + k);
            if (!row.Program.empty()) field(k, 1) = 60;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectValues(row.Name, n, 1));

        TPA* detail = nullptr;
        // -7 cannot be the last index of a label list, so it shows whether the description filled
        // in the limit.
        op.Detail.Max = -7;
        ASSERT_EQ(db::GetParamDetail(row.Name, &detail), 0);
        ASSERT_NO_FATAL_FAILURE(
            ExpectLabels(*detail, -7, {row.Labels, row.First, row.Last}, false));

        TakeCalls();
        ASSERT_NO_FATAL_FAILURE(SetValues(row.Name, n, 2, pg));
        for (std::int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(field(k, pg), 2 + k);
            if (!row.Program.empty()) {
                EXPECT_EQ(field(k, 1), 60) << "another program changed";
            }
        }
        EXPECT_EQ(TakeCalls(), (Calls{"Set_params(1)", "Set_config(1)"}))
            << "no manufacturer-data write: the family has none";
    }
}

// Names without a value are answered with success, a null address and the end marker as the count,
// so callers must look at the address before using it.
TEST_F(Kestal8FamilyTest, NamesOutsideTheVocabularyAndLabelOnlyNamesHaveNoAddress) {
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    for (const char* name : {"OutMode", "ProgramSwitchTone", "MemoryMelodiesIndex", "LowCut"}) {
        ASSERT_EQ(db::GetParam(name, &address, &count), 0);
        EXPECT_EQ(address, nullptr) << name;
        EXPECT_EQ(count, paramIndexEnd) << name;
    }
    TPA* detail = nullptr;
    ASSERT_EQ(db::GetParamDetail("ratio", &detail), 0);
    // The eight ratios are elements 0 to 7, so 8 is the first one past the end and must be refused
    // rather than reach a neighbouring field.
    std::int32_t element = 8;
    EXPECT_FALSE(Op().FindParam("ratio", element)) << "element 8 of eight ratios";
    // The refused element leaves the sixteen ratio labels of the description in place.
    EXPECT_EQ(TPALabelCount(Op().Detail), 16);
    ASSERT_EQ(db::GetParamDetail("BEQFR", &detail), 0);
    EXPECT_STREQ(detail->Labels[11], "7250Hz");
}

TEST_F(Kestal8FamilyTest, ProgramTypeFollowsTheInputByAlgorithmVersion) {
    struct TCase {
        I2 AlgMajor, Input, Stored, Answer;
    };
    // The version changes which types fit an input. With input 0, a stored 8 is kept under version
    // 4 but answered as 0 under version 3; with input 4, a stored 3 is kept under version 4 and
    // answered as 8 under version 3.
    const TCase cases[] = {
        {3, 1, 0, 4}, {3, 2, 4, 4},  {3, 0, 8, 0},  {4, 0, 8, 8},   {3, 0, 6, 6}, {3, 4, 3, 8},
        {4, 4, 3, 3}, {3, 10, 0, 9}, {3, 11, 2, 5}, {3, 13, 1, 10}, {3, 5, 7, 7}, {4, 0, 1, 0},
    };
    constexpr int pg = 2;
    for (const TCase& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.AlgMajor) + " input " + std::to_string(c.Input) +
                     " stored " + std::to_string(c.Stored));
        auto& op = Op();
        op.CurrentPg = pg;
        op.C().AlgVer_Major = c.AlgMajor;
        op.P().input_mux[pg] = c.Input;
        // The word is wider than in the other family: the 4 sits in bits 16 to 19, so it would be
        // lost if the word were handled as 16 bits. With a stored 8 for program 2 the whole word
        // is 0x00040803.
        const std::int32_t others = 0x00040003;
        op.C().MANF_reserve_1 = others | c.Stored << 4 * pg;
        TakeCalls();
        std::int32_t* address = nullptr;
        std::int32_t count = 0;
        ASSERT_EQ(db::GetParam("PgType", &address, &count), 0);
        EXPECT_EQ(*address, c.Answer);
        // Answered only: a read that rewrote the word would send it with the next write.
        EXPECT_EQ(op.C().MANF_reserve_1, others | c.Stored << 4 * pg);
        EXPECT_EQ(TakeCalls(), Calls{});
    }
}

TEST_F(Kestal8FamilyTest, SettingAProgramTypeSetsItsNibbleAndItsInput) {
    // The last program is number 1, so a record for all programs reaches 0 and 1. A record that
    // names program 2 outright is still applied, as the next checks show.
    Fake.Ear().Config.number_of_programs = 1;
    ReadInstrument();
    TParamRec rec{"PgType", 5, paramIndexScalar, 2, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    // Program 2 owns bits 8 to 11, because each program has four bits and program 0 has the
    // lowest.
    EXPECT_EQ((Op().C().MANF_reserve_1 >> 8) & 0xF, 5);
    EXPECT_EQ(Op().P().input_mux[2], 11);
    rec = {"PgType", 12, paramIndexScalar, 2, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    EXPECT_EQ(Op().P().input_mux[2], 0) << "a type without a pair has input 0";
    rec = {"PgType", 9, paramIndexScalar, -1, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    // The mask keeps programs 0 and 1, both now type 9. Program 2's digit is left out, since the
    // earlier records changed it and this one does not cover it.
    EXPECT_EQ(Op().C().MANF_reserve_1 & 0xFF, 0x99);
    EXPECT_EQ(Op().P().input_mux[0], 10);
    EXPECT_EQ(Op().P().input_mux[1], 10);
    // The type word is also the product's identity word: a "ProductPG" record replaces it whole,
    // whatever program it names.
    rec = {"ProductPG", 0x4321, paramIndexScalar, 2, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    EXPECT_EQ(Op().C().MANF_reserve_1, 0x4321);
}

TEST_F(Kestal8FamilyTest, ProductWordsLiveInTheConfiguration) {
    auto& op = Op();
    ReadInstrument();
    // 74565 is 1 * 65536 + 9029, so the upper part goes to MANF_reserve_3 and the lower part to
    // MANF_reserve_4.
    std::vector<TParamRec> recs = {{"ProductSN", 74565, paramIndexScalar, 0, channelLeft},
                                   {"ProductID", 1220, paramIndexScalar, 0, channelLeft}};
    ASSERT_EQ(db::SetParam(recs), 0);
    EXPECT_EQ(op.C().MANF_reserve_3, 1);
    EXPECT_EQ(op.C().MANF_reserve_4, 9029);
    EXPECT_EQ(op.C().MANF_reserve_2, 1220);
    EXPECT_EQ(Fake.Ear().Config.MANF_reserve_4, 9029) << "the export sends the configuration";

    // Now the numbers sit in the upper 16 bits with zeros below. They must still read as 5 for the
    // ID and as 2 * 65536 + 3 = 131075 for the serial number.
    op.C().MANF_reserve_2 = 0x50000;
    op.C().MANF_reserve_3 = 0x20000;
    op.C().MANF_reserve_4 = 0x30000;
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(db::GetParam("ProductID", &address, &count), 0);
    EXPECT_EQ(*address, 5);
    ASSERT_EQ(db::GetParam("ProductSN", &address, &count), 0);
    EXPECT_EQ(*address, 0x20000 + 3);

    TDetectRec rec{};
    ASSERT_EQ(Op().Detect(rec), 0);
    const std::int32_t manf = rec.ManfID, id = rec.ProductID, sn = rec.ProductSN;
    EXPECT_EQ(Op().PlatformId, 23);
    EXPECT_EQ(manf, 0x21);
    // The detected ID is the 1220 set through the export earlier, not the 5 planted in the working
    // configuration, while the serial number does follow the planted words.
    EXPECT_EQ(id, 1220);
    EXPECT_EQ(sn, 0x20000 + 3);
}

TEST_F(Kestal8FamilyTest, DriverCallsOfEachOperation) {
    // Failing names the driver call that is made to fail in the second run of the same operation.
    struct TCase {
        const char* Name;
        std::int32_t (*Call)();
        Calls Expected;
        const char* Failing;
    };
    // ReadParamOnly fetches the configuration but not the parameter block, and WriteParam and
    // SaveParam each make one driver call.
    const TCase cases[] = {
        {"ReadParam",
         [] { return db::ReadParam(); },
         {"Read(-1)", "Get_params(1)", "Get_config(1)"},
         "Get_config"},
        {"ReadParamOnly",
         [] { return db::ReadParamOnly(); },
         {"Read(-1)", "Get_config(1)"},
         "Read"},
        {"WriteParam", [] { return db::WriteParam(0); }, {"Load(-1)"}, "Load"},
        {"SaveParam", [] { return db::SaveParam(); }, {"Lock"}, "Lock"},
        {"SetAllParam",
         [] { return db::SetAllParam(); },
         {"Set_params(1)", "Set_config(1)"},
         "Set_config"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Call(), 0);
        EXPECT_EQ(TakeCalls(), c.Expected);
        // The driver's own result code must come back from the export unchanged, whether the
        // failing call is the first or the last of the operation.
        Fake.Results[c.Failing] = 91;
        EXPECT_EQ(c.Call(), 91);
        TakeCalls();
        // Without this the planted failure would carry over and break the next case's successful
        // run.
        Fake.Results.clear();
    }
    // When the first call fails the sequence stops there. The 3 waiting in the instrument must not
    // appear in the operation, which keeps the 0 it had.
    Fake.Results["Read"] = 4;
    Fake.Ear().Params.matrix_gain[0] = 3;
    EXPECT_EQ(db::ReadParam(), 4);
    EXPECT_EQ(TakeCalls(), Calls{"Read(-1)"});
    EXPECT_EQ(Op().P().matrix_gain[0], 0) << "a failed read brings no blocks";
}

// Called on the operation, these functions reach the driver. Called through the exports, they are
// turned away before any driver call is made, which the empty record at the end confirms.
TEST_F(Kestal8FamilyTest, ValidationToneAndDataLogReachTheDriverButTheExportsGateThem) {
    EXPECT_EQ(Op().SetValidationMode(1), 0);
    EXPECT_EQ(Op().PlayTone(3, 16, 200), 0);
    EXPECT_EQ(TakeCalls(), (Calls{"SetValidationMode(1)", "PlayTone(3,16,200)"}));
    TDataLogStruct log{};
    TAutofit2Target second{};
    std::int16_t words[1] = {1};
    EXPECT_EQ(db::SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(db::PlayTone(1, 1, 1), rcNotAvailable);
    EXPECT_EQ(db::GetDataLog(&log), rcNotAvailable);
    EXPECT_EQ(db::SetManfData(0, 1, words), rcNotAvailable);
    EXPECT_EQ(db::Autofit2(second, 0), rcNotAvailable);
    EXPECT_EQ(db::TestTone(1, 2, 3), -1);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(Kestal8FamilyTest, DataLogIsDecodedAndTheSettingsGoBackOnlyFromARead) {
    // The caller owns the event array and the log just points at it. It has room for 500 entries,
    // as many as the log has words.
    std::vector<TDataLogEvent> events(500);
    TDataLogStruct log{};
    log.Events = events.data();
    Fake.Log.Clock = 77;
    Fake.Log.EventNum = 3;
    // Power-on in program 1 with its time in the next word, a VC change, a low battery.
    Fake.Log.Events[0].EventStatus = 1 << 17 | 1 << 15 | 5 << 10;
    // A power-on takes two words, the second holding nothing but its time. 1234 would not fit in
    // the ten bits that an event word leaves below its volume field.
    Fake.Log.Events[1].EventStatus = 1234;
    // The event kind starts at bit 17, the program at bit 15, the volume position at bit 10, and
    // the time fills the bits below. This word is kind 2, program 3, position 9, time 600.
    Fake.Log.Events[2].EventStatus = 2 << 17 | 3 << 15 | 9 << 10 | 600;
    Fake.Log.Events[3].EventStatus = 4 << 17 | 17;

    Op().CurrentPg = 1;
    EXPECT_EQ(Op().GetDataLog(&log), 0);
    EXPECT_EQ(TakeCalls(), Calls{"Get_DataLog(1)"}) << "no settings read: nothing is loaded";
    EXPECT_EQ(log.TotalHours, 77);
    EXPECT_EQ(log.TotalNum, 3);
    EXPECT_EQ(log.StartupNum, 1);
    EXPECT_EQ(log.VCNum, 1);
    EXPECT_EQ(log.LowBatNum, 1);
    EXPECT_EQ(log.PBNum, 0);
    EXPECT_EQ(events[0].EventKind, 1);
    EXPECT_EQ(events[0].EventProgram, 1);
    EXPECT_EQ(events[0].EventVC, 5);
    EXPECT_EQ(events[0].EventTime, 1234);
    // The second event comes from the third word, because the word after the power-on was used up
    // as its time. Four words therefore give three events.
    EXPECT_EQ(events[1].EventProgram, 3);
    EXPECT_EQ(events[1].EventVC, 9);
    EXPECT_EQ(events[1].EventTime, 600);
    EXPECT_EQ(events[2].EventTime, 17);

    ReadInstrument();
    EXPECT_EQ(Op().GetDataLog(&log), 0);
    // After a read the operation holds the instrument's settings, so they are loaded again and the
    // audio is switched on once the log is fetched. Before a read there was nothing of the
    // instrument's to send back, and loading would have overwritten its settings.
    EXPECT_EQ(TakeCalls(), (Calls{"Get_DataLog(1)", "Load(-1)", "Audio_on(1)"}));

    // A failed transfer is answered; the log the driver handed back is still decoded.
    Fake.Results["Get_DataLog"] = 6;
    EXPECT_EQ(Op().GetDataLog(&log), 6);
    // The failure also stops the settings from being loaded and the audio from being switched on.
    EXPECT_EQ(TakeCalls(), Calls{"Get_DataLog(1)"});
    EXPECT_EQ(log.TotalNum, 3);
}

TEST_F(Kestal8FamilyTest, DataLogDecodingStopsAtTheEndOfTheFiveHundredWords) {
    std::vector<TDataLogEvent> events(500);
    TDataLogStruct log{};
    log.Events = events.data();
    // The reported count is twice what the log can hold, so decoding has to be bounded by the 500
    // words and not by this number.
    Fake.Log.EventNum = 1000;
    for (auto& e : Fake.Log.Events) e.EventStatus = 3 << 17;
    Fake.Log.Events[499].EventStatus = 1 << 17;  // a power-on whose time word is past the log
    EXPECT_EQ(Op().GetDataLog(&log), 0);
    EXPECT_EQ(log.TotalNum, 500);
    EXPECT_EQ(log.PBNum, 499);
    EXPECT_EQ(log.StartupNum, 1);
    // The last word is a power-on with no following word, so it is still counted but its time
    // stays 0.
    EXPECT_EQ(events[499].EventTime, 0);
}

// The driver fits slot 0, so each program's settings are brought there in turn and the result is
// put in the program's own slot. The test follows two programs through this, then undoes the fit.
TEST_F(Kestal8FamilyTest, AutofitFitsEachProgramInSlotZero) {
    Fake.Ear().Config.number_of_programs = 1;
    Fake.Ear().Config.VC_Enable = 1;
    // Program 1 gets an input and a threshold that differ from program 0's, so that the second
    // fit's data can be recognised and the undo has something to bring back.
    Fake.Ear().Params.input_mux[1] = 13;
    Fake.Ear().Params.C2_TK[1] = 6;
    db::Facade().InterfaceType = typeSimulation;
    ASSERT_EQ(db::Autofit(flatTarget(30.0F), -1), 0);
    // The configuration goes out once before the fits and once after them. In between, each
    // program has its own round of sending parameters, fitting and reading the result back.
    EXPECT_EQ(TakeCalls(), (Calls{"Get_config(1)", "Set_config(1)", "Get_params(1)",
                                  "Set_params(1)", "AutoFit(23,0,ResGain 0)", "Get_params(1)",
                                  "Set_params(1)", "AutoFit(23,0,ResGain 0)", "Get_params(1)",
                                  "Set_params(1)", "Set_config(1)"}));
    ASSERT_EQ(Fake.FitInputs.size(), 2u);
    const Prm& second = Fake.FitInputs[1];
    EXPECT_EQ(second.input_mux[0], 13) << "slot 0 takes program 1's input";
    // The fit ran with a threshold of 2 in place of the 6 that program 1 had, and with feedback
    // cancellation off; the finished programs have it on.
    EXPECT_EQ(second.C2_TK[0], 2);
    EXPECT_EQ(second.FBC_Enable[0], 0);
    const auto& p = Op().P();
    for (int pg = 0; pg <= 1; ++pg) {
        EXPECT_EQ(p.C5_Ratio[pg], 4);
        EXPECT_EQ(p.TimeConstants[pg], 7);
        EXPECT_EQ(p.Noise_Reduction[pg], 2);
        EXPECT_EQ(p.FBC_Enable[pg], 1);
        EXPECT_EQ(p.C2_TK[pg], 2) << "the thresholds the fit ran with are fitted values";
    }
    EXPECT_EQ(Fake.Ear().Config.VC_Enable, 1);

    TAutofitTarget undo = flatTarget(30.0F);
    // A ResGain of 1 makes the same export restore the parameters from before the fit. It sends
    // the parameter block once and runs no fit, and program 1 has its input 13 and threshold 6
    // again.
    undo.ResGain = 1;
    TakeCalls();
    EXPECT_EQ(db::Autofit(undo, -1), 0);
    EXPECT_EQ(TakeCalls(), Calls{"Set_params(1)"});
    EXPECT_EQ(Fake.Ear().Params.input_mux[1], 13);
    EXPECT_EQ(Fake.Ear().Params.C2_TK[1], 6);
}

// The difference d between the target and the measured curve is taken off the matrix gain first.
// What its range of 0 to 47 cannot absorb goes to the bands, at half the number because a band
// step is 2 dB.
TEST_F(Kestal8FamilyTest, LevelCorrectionUnderHiproMovesMatrixGainThenBands) {
    struct TCase {
        I2 FittedMatrix;
        float Curve;  // all 65 points; d = 80 - Curve for a flat 30 dB target
        I2 Matrix, Band, Raised;
    };
    // M 3, d 8: matrix 0 and every band up by 2 (2.5 rounds to 2), at most 20.
    // M 45, d -5: matrix 47 and every band down by 2, at least 0.
    const TCase cases[] = {{3, 72.0F, 0, 11, 20}, {45, 85.0F, 47, 7, 17}, {10, 74.0F, 4, 9, 19}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.FittedMatrix);
        // The previous pass sent its corrected values to the instrument, so the block is cleared
        // to give each case the same start.
        Fake.Ear().Params = {};
        // 19 is one step below the limit, so raising the band by 2 has to stop at 20.
        Fake.Ear().Params.BEQ2_gain[0] = 19;
        Fake.FittedMatrixGain = c.FittedMatrix;
        Fake.Response.fill(c.Curve);
        db::Facade().InterfaceType = typeHipro;
        ASSERT_EQ(db::Autofit(flatTarget(30.0F), 0), 0);
        EXPECT_EQ(Op().P().matrix_gain[0], c.Matrix);
        EXPECT_EQ(Op().P().BEQ1_gain[0], c.Band);
        EXPECT_EQ(Op().P().BEQ2_gain[0], c.Raised);
        EXPECT_EQ(Fake.Ear().Params.matrix_gain[0], c.Matrix) << "the correction is sent";
    }
    db::Facade().InterfaceType = typeSimulation;
    TakeCalls();
    ASSERT_EQ(db::Autofit(flatTarget(30.0F), 0), 0);
    const Calls calls = TakeCalls();
    // The response curve is not fetched for a simulated interface, so no level correction takes
    // place there.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Get_FR_array(50)"), 0);
}

// Guided gain changes the operation's fields and also reports each new value in the caller's
// records, closing the list with an end marker. The checks follow both the limits of the fields
// and the place of that marker.
TEST_F(Kestal8FamilyTest, GuidedGainFollowsTheFamilysTable) {
    auto& p = Op().P();
    // One band starts a step below its top index of 20 and the other near 0, so that the raise and
    // the cut below run into both limits.
    p.BEQ1_gain[0] = 19;
    p.BEQ2_gain[0] = 2;
    std::vector<TParamRec> recs(30, TParamRec{"", 0, 0, 0, channelLeft});
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doLowGain, 3, recs), 0);
    EXPECT_EQ(p.BEQ1_gain[0], 20);
    EXPECT_EQ(recs[0].Value, 20);
    // The marker in entry 6 means that low gain reports six records, entries 0 to 5.
    EXPECT_EQ(recs[6].Index, paramIndexEnd);
    // The records still hold the last answer, end marker included, so they are made blank before
    // the next call.
    recs.assign(30, TParamRec{"", 0, 0, 0, channelLeft});
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doLowGain, -5, recs), 0);
    EXPECT_EQ(p.BEQ2_gain[0], 0);

    recs.assign(30, TParamRec{"", 0, 0, 0, channelLeft});
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doSetLGain, 2, recs), 0);
    EXPECT_STREQ(recs[8].Name, "MatrixGain");
    EXPECT_EQ(recs[8].Index, paramIndexScalar);
    EXPECT_EQ(recs[9].Index, paramIndexEnd);

    Op().C().number_of_programs = 1;
    // Program -1 in the first record asks for all programs, here 0 and 1. With nine records per
    // program, program 1 fills entries 9 to 17 and the marker moves to entry 18.
    recs.assign(30, TParamRec{"", 0, 0, -1, channelLeft});
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doSetLGain, 2, recs), 0);
    EXPECT_EQ(recs[9].Pg, 1);
    EXPECT_EQ(recs[17].Pg, 1);
    EXPECT_EQ(recs[18].Index, paramIndexEnd);

    recs.assign(30, TParamRec{"", 0, 0, 0, channelLeft});
    // The MPO list has twelve settings, so 11 is the highest index, and a change of 4 from 10 must
    // stop there.
    p.C8_MPO[0] = 10;
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doMPO, 4, recs), 0);
    EXPECT_EQ(recs[7].Index, 7);
    EXPECT_EQ(recs[7].Value, 11);
    EXPECT_EQ(recs[8].Index, paramIndexEnd);
}
