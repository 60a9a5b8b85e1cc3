// The Kestal6 family's parameter vocabulary over the driver's records: every name located,
// described and set in the field the driver's record gives it.
#include <string>
#include <vector>

#include "Kestal6FakeDriver.h"
#include "VocabularyChecks.h"

namespace db = devbridge;

namespace {

using Classic = Kestal6_ParamsClassic;
using ProgramField = I2 (Classic::*)[5];
using ConfigField = I2 Kestal6_Config::*;

// A row names its place in the driver's records in one of three ways: a list of per-program
// arrays, a configuration member, or a word of the MDA block. The helpers below fill one of these
// and leave the others empty, null or -1, and the test's field lookup relies on that.
struct TVocabularyRow {
    const char* Name;
    // The position in this list is the element number the exports use, so a swapped pair would
    // make the test look for a value in the wrong channel or band. The list's size is also the
    // parameter's element count.
    std::vector<ProgramField> Program;  // element order
    ConfigField Config = nullptr;
    // Counted in 16-bit words from the start of the block, so word 3 begins at byte 6.
    int MDAWord = -1;
    bool WritesMDA = false;  // setting it sends the MDA block to the instrument
    int Labels = 0;
    const char* First = nullptr;
    const char* Last = nullptr;
};

// These lists are initialised when the program starts, while the table that copies them is built
// on its first use inside a running test, so they are filled by then.
const std::vector<ProgramField> channelRatio = {&Classic::C1_Ratio, &Classic::C2_Ratio,
                                                &Classic::C3_Ratio, &Classic::C4_Ratio,
                                                &Classic::C5_Ratio, &Classic::C6_Ratio};
const std::vector<ProgramField> channelTK = {&Classic::C1_TK, &Classic::C2_TK, &Classic::C3_TK,
                                             &Classic::C4_TK, &Classic::C5_TK, &Classic::C6_TK};
const std::vector<ProgramField> channelExpTK = {&Classic::C1_ExpTK, &Classic::C2_ExpTK,
                                                &Classic::C3_ExpTK, &Classic::C4_ExpTK,
                                                &Classic::C5_ExpTK, &Classic::C6_ExpTK};
const std::vector<ProgramField> channelMPO = {&Classic::C1_MPO, &Classic::C2_MPO, &Classic::C3_MPO,
                                              &Classic::C4_MPO, &Classic::C5_MPO, &Classic::C6_MPO};
const std::vector<ProgramField> bands = {
    &Classic::BEQ1_gain, &Classic::BEQ2_gain,  &Classic::BEQ3_gain,  &Classic::BEQ4_gain,
    &Classic::BEQ5_gain, &Classic::BEQ6_gain,  &Classic::BEQ7_gain,  &Classic::BEQ8_gain,
    &Classic::BEQ9_gain, &Classic::BEQ10_gain, &Classic::BEQ11_gain, &Classic::BEQ12_gain};
const std::vector<ProgramField> timeConstants = {
    &Classic::TimeConstants1, &Classic::TimeConstants2, &Classic::TimeConstants3,
    &Classic::TimeConstants4, &Classic::TimeConstants5, &Classic::TimeConstants6};

// The list is taken by value and then moved, so passing one of the shared lists above copies it
// and leaves the original intact.
TVocabularyRow program(const char* name, std::vector<ProgramField> fields, int labels,
                       const char* first, const char* last) {
    return {name, std::move(fields), nullptr, -1, false, labels, first, last};
}
TVocabularyRow config(const char* name, ConfigField field, int labels, const char* first,
                      const char* last) {
    return {name, {}, field, -1, false, labels, first, last};
}
// The label members keep their defaults here, a count of 0 and null first and last labels, because
// these words are plain numbers.
TVocabularyRow mda(const char* name, int word, bool writes) {
    return {name, {}, nullptr, word, writes};
}

const std::vector<TVocabularyRow>& vocabulary() {
    using K = Kestal6_Config;
    static const std::vector<TVocabularyRow> rows = {
        program("InputMux", {&Classic::input_mux}, 15, "IN0 (TC)", "AI1 + AI2"),
        program("PreGain", {&Classic::preamp_gain0, &Classic::preamp_gain1}, 8, "0dB", "30dB"),
        program("Ratio", channelRatio, 16, "1:1", "4:1"),
        program("LTH", channelTK, 16, "34dB", "64dB"),
        program("ExpRatio", {&Classic::Exp_Ratio}, 4, "1.25", "2.00"),
        program("ExpAttack", {&Classic::Exp_Attack}, 8, "3ms", "384ms"),
        program("ExpRelease", {&Classic::Exp_Release}, 8, "30ms", "3840ms"),
        program("LTHExp", channelExpTK, 16, "off", "58dB"),
        program("NoiseRDC", {&Classic::Noise_Reduction}, 4, "off", "high"),
        program("FBCEnable", {&Classic::FBC_Enable}, 2, "off", "on"),
        program("MatrixGain", {&Classic::matrix_gain}, 48, "47dB", "0dB"),
        program("MPO", channelMPO, 12, "No limit", "-20dB"),
        program("MPOAttack", {&Classic::MPO_Attack}, 4, "2ms", "20ms"),
        program("MPORelease", {&Classic::MPO_Release}, 4, "30ms", "240ms"),
        program("BEQGain", bands, 21, "0", "40"),
        program("TimeConst", timeConstants, 9, "Single mode - Basic A",
                "DCD mode - Basic/Fast/Reach C"),
        config("OutMode", &K::Output_Mode, 2, "Switching output on, aux output off",
               "Switching output off, aux output on"),
        config("ProgramSwitchMode", &K::Switch_Mode, 3, "Momentary",
               "Multifunction Rocker Control (Digital)"),
        config("VCEnable", &K::VC_Enable, 2, "Disabled", "Enabled"),
        config("VCMode", &K::VC_Mode, 3, "Analog Control", "Rocker Control (SW_Mode is ignored)"),
        config("VCAnalogRange", &K::VC_AnalogRange, 5, "50dB", "10dB"),
        config("VCDigitalStepSize", &K::VC_DigitalStepSize, 6, "1dB", "6dB"),
        config("VCDigitalNumSteps", &K::VC_DigitalNumSteps, 6, "5", "30"),
        config("VCStartUp", &K::VC_StartUp, 32, "Max volume(no attenuation)", "31"),
        config("ProgramStartUp", &K::Program_StartUp, 4, "1", "4"),
        config("ProgramSwitchTone", &K::Program_Beep_Enable, 2, "Switch Tones Off",
               "Switch Tones Enable"),
        config("LowBattWarning", &K::Low_Battery_Warning, 2, "off", "on"),
        config("ToneFrequency", &K::Tone_Frequency, 4, "500Hz", "2000Hz"),
        config("ToneLevel", &K::Tone_Level, 4, "60dB", "78dB"),
        config("AutoTelecoilEnable", &K::Auto_Telecoil_Enable, 2, "Disabled", "Enabled"),
        config("MicCal", &K::Mic_Cal, 32, "0", "-3.1"),
        config("CalInput", &K::Cal_Input, 2, "Apply Mic_cal to front mic",
               "Apply Mic_cal to rear mic"),
        config("DirSpacing", &K::Dir_Spacing, 8, "5mm", "14mm"),
        config("PowerOnDelay", &K::Power_On_Delay, 4, "3 sec", "15 sec"),
        config("PowerOnLevel", &K::Power_On_Level, 4, "Mute(-60 dB)", "-10dB"),
        mda("ManfID", 3, true),
        mda("AlgVerMajor", 0, false),
        mda("AlgVerMinor", 1, false),
        mda("LayoutVersion", 2, true),
        mda("ModelID", 4, true),
    };
    return rows;
}

}  // namespace

// For each name the test plants values straight in the operation's records, reads them through the
// exports, checks the labels, sets new values and looks at the same fields again. Planting and
// checking go round the exports, so an export that reads and writes the same wrong field is still
// caught.
TEST_F(Kestal6FamilyTest, EveryNameReadsDescribesAndSetsItsOwnDriverField) {
    // Program 2 is the one under test and program 1 serves as the guard, so code that ignores the
    // program number cannot pass by landing on program 0.
    constexpr int pg = 2;
    ReadInstrument();
    for (const TVocabularyRow& row : vocabulary()) {
        SCOPED_TRACE(row.Name);
        auto& op = Op();
        // The read takes no program argument, so the operation's current program decides which
        // array slot it finds.
        op.CurrentPg = pg;
        // Configuration and MDA rows have an empty list but still hold one value, hence the lower
        // bound of 1.
        const auto n = static_cast<std::int32_t>(std::max<std::size_t>(row.Program.size(), 1));
        // Returning a reference lets the same lookup plant a value and check it later. The program
        // number matters for the per-program arrays and is ignored for the other two kinds.
        auto field = [&](std::int32_t k, int p) -> I2& {
            if (!row.Program.empty()) return (op.P().*row.Program[static_cast<std::size_t>(k)])[p];
            if (row.Config) return op.C().*row.Config;
            return *reinterpret_cast<I2*>(op.MDA.data() + 2 * row.MDAWord);
        };
        for (std::int32_t k = 0; k < n; ++k) {
            // Elements get different values, 3 to 14 for the twelve bands, so that two exchanged
            // elements show up as a mismatch.
            field(k, pg) = static_cast<I2>(3 + k);
            // 60 lies outside both the planted range from 3 and the range from 30 set later, so a
            // read or write that strays into program 1 is visible.
            if (!row.Program.empty()) field(k, 1) = 60;
        }

        // A fatal assertion inside a helper returns from that helper alone. The wrapper ends the
        // test here as well, so the later steps do not run on a bad result.
        ASSERT_NO_FATAL_FAILURE(ExpectValues(row.Name, n, 3));

        TPA* detail = nullptr;
        // Neither number can come from a label count, so a limit that was filled in can be told
        // from one left alone.
        op.Detail.Max = -7;
        op.Detail.Min = -8;
        ASSERT_EQ(db::GetParamDetail(row.Name, &detail), 0);
        // The caller receives the operation's own detail record, not a copy, so the next
        // description overwrites what this pointer shows.
        ASSERT_EQ(detail, &op.Detail);
        ASSERT_NO_FATAL_FAILURE(ExpectLabels(*detail, -7, {row.Labels, row.First, row.Last}, true));

        // Taking the calls also empties the record, so the list taken after the set holds the
        // calls of the set alone.
        TakeCalls();
        ASSERT_NO_FATAL_FAILURE(SetValues(row.Name, n, 30, pg));
        for (std::int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(field(k, pg), 30 + k) << "element " << k;
            if (!row.Program.empty()) {
                EXPECT_EQ(field(k, 1), 60) << "another program changed";
            }
        }
        const auto calls = TakeCalls();
        // The comparison works in both directions: a writable word must lead to a lock, and the
        // version words must change in memory without one.
        EXPECT_EQ(contains(calls, "LockMDA"), row.WritesMDA);
        // The export sends the blocks after applying the records.
        EXPECT_EQ(std::memcmp(&Fake.Ear().Params, op.Params.data(), sizeof(Classic)), 0);
        // Comparing whole blocks rather than the one field also shows a neighbouring setting that
        // was lost or altered on the way to the instrument.
        EXPECT_EQ(std::memcmp(&Fake.Ear().Config, op.Config.data(), sizeof(Kestal6_Config)), 0);
    }
}

// The vocabulary table pins down the first and last label of a list. Here the labels between them
// are checked too, against a formula for each table.
TEST_F(Kestal6FamilyTest, GeneratedLabelTablesReadAsTheirSteps) {
    struct TSteps {
        const char* Name;
        int Count;
        std::string (*Label)(int);
    };
    // The formulas must meet the ends given in the vocabulary: LTH runs from 34 + 2 * 0 = 34dB to
    // 34 + 2 * 15 = 64dB, and LTHExp starts with a word, so its first number is 28 + 2 * 1 = 30dB.
    const TSteps tables[] = {
        {"MatrixGain", 48, [](int i) { return std::to_string(47 - i) + "dB"; }},
        {"BEQGain", 21, [](int i) { return std::to_string(2 * i); }},
        {"LTH", 16, [](int i) { return std::to_string(34 + 2 * i) + "dB"; }},
        {"LTHExp", 16,
         [](int i) { return i == 0 ? std::string("off") : std::to_string(28 + 2 * i) + "dB"; }},
        {"VCStartUp", 32,
         [](int i) {
             return i == 0 ? std::string("Max volume(no attenuation)") : std::to_string(i);
         }},
        {"MicCal", 32,
         [](int i) {
             // Entries are tenths with a minus sign: 31 gives 31 / 10 = 3 and 31 % 10 = 1, so
             // "-3.1". Zero is handled apart because the formula would give "-0.0".
             return i == 0 ? std::string("0")
                           : "-" + std::to_string(i / 10) + "." + std::to_string(i % 10);
         }},
    };
    for (const TSteps& t : tables) {
        TPA* detail = nullptr;
        ASSERT_EQ(db::GetParamDetail(t.Name, &detail), 0);
        // This must be a fatal check, since the loop below would otherwise index labels that a
        // shorter table does not have.
        ASSERT_EQ(TPALabelCount(*detail), t.Count) << t.Name;
        for (int i = 0; i < t.Count; ++i)
            EXPECT_EQ(detail->Labels[i], t.Label(i)) << t.Name << " " << i;
    }
}

TEST_F(Kestal6FamilyTest, BandFrequenciesAreLabelsOnlyAndProgramTypesHaveElevenLabels) {
    TPA* detail = nullptr;
    // These limits are planted to show that describing a label-only name leaves Max and Min as
    // they were.
    Op().Detail.Max = 5;
    Op().Detail.Min = 1;
    ASSERT_EQ(db::GetParamDetail("BEQFR", &detail), 0);
    EXPECT_EQ(detail->Max, 5);
    EXPECT_EQ(detail->Min, 1);
    ASSERT_EQ(TPALabelCount(*detail), 12);
    EXPECT_STREQ(detail->Labels[0], "250Hz");
    EXPECT_STREQ(detail->Labels[11], "7250Hz");
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    // The call answers 0 although there is no value to point at, so a caller has to test the
    // address and not just the return code.
    EXPECT_EQ(db::GetParam("BEQFR", &address, &count), 0);
    EXPECT_EQ(address, nullptr);

    ASSERT_EQ(db::GetParamDetail("pgtype", &detail), 0);
    // Max is the highest index, one less than the eleven labels.
    EXPECT_EQ(detail->Max, 10);
    EXPECT_STREQ(detail->Labels[0], "universal");
    EXPECT_STREQ(detail->Labels[10], "tinnitus_t_");
}

TEST_F(Kestal6FamilyTest, NamesAreMatchedWithoutRegardToCase) {
    Op().P().matrix_gain[0] = 12;
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(db::GetParam("mAtRiXgAiN", &address, &count), 0);
    ASSERT_NE(address, nullptr);
    // The address is typed as 32 bits but points at a 16-bit driver field. Reading it at full
    // width would mix in the neighbouring program's value.
    EXPECT_EQ(*reinterpret_cast<I2*>(address), 12);
    // An unknown name is not an error code either: it is reported by the end marker in the count
    // and by clearing the address, which still held the matrix gain's from the call before.
    EXPECT_EQ(db::GetParam("Volume", &address, &count), 0);
    EXPECT_EQ(count, paramIndexEnd);
    EXPECT_EQ(address, nullptr);
}

// The program type of a program is checked against its input; a type that does not fit the
// input is answered as the input implies, and the read writes nothing.
TEST_F(Kestal6FamilyTest, ProgramTypeIsDerivedFromTheInputWhenTheStoredTypeDoesNotFit) {
    struct TCase {
        I2 Input, Stored, Answer;
    };
    // An input can accept more than one type. Input 7 keeps a stored 1 or 8, while a stored 0 does
    // not fit and is answered as 1.
    const TCase cases[] = {
        {7, 0, 1}, {7, 1, 1}, {7, 8, 8}, {1, 5, 0},  {1, 3, 3},  {1, 7, 7}, {0, 4, 4}, {0, 1, 4},
        {2, 9, 4}, {8, 2, 8}, {8, 8, 8}, {13, 5, 5}, {13, 0, 5}, {3, 6, 6}, {4, 2, 2}, {14, 10, 10},
    };
    constexpr int pg = 2;
    for (const TCase& c : cases) {
        SCOPED_TRACE("input " + std::to_string(c.Input) + " stored " + std::to_string(c.Stored));
        auto& op = Op();
        op.CurrentPg = pg;
        op.P().input_mux[pg] = c.Input;
        // Word 7 holds one type per program, four bits each, with program 0 lowest. For program 2
        // the shift is 8, so a stored 8 gives 0x6803; the 3 and the 6 belong to programs 0 and 3
        // and must survive.
        SetWord(7, static_cast<I2>(0x0003 | c.Stored << 4 * pg | 0x6000));
        TakeCalls();
        std::int32_t* address = nullptr;
        std::int32_t count = 0;
        ASSERT_EQ(db::GetParam("PgType", &address, &count), 0);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(*address, c.Answer);
        // Answered only: a read that rewrote the word would send it with the next write.
        const I2 stored = static_cast<I2>(0x0003 | c.Stored << 4 * pg | 0x6000);
        EXPECT_EQ(Word(7), stored) << "a read changes no word";
        EXPECT_TRUE(TakeCalls().empty());
        // A second read must give the same answer, so the derived type does not depend on anything
        // the first read left behind.
        ASSERT_EQ(db::GetParam("PgType", &address, &count), 0);
        EXPECT_EQ(*address, c.Answer);
    }
}

TEST_F(Kestal6FamilyTest, SettingAProgramTypeSetsItsInputAndWritesTheMDABlock) {
    auto& op = Op();
    // This is the number of the last program, not a count: 2 means programs 0 to 2, as the loop at
    // the end of this test shows. It is set before the read so that the operation picks it up.
    Fake.Ear().Config.number_of_programs = 2;
    ReadInstrument();
    TParamRec rec{"PgType", 5, paramIndexScalar, 2, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    EXPECT_EQ((Word(7) >> 8) & 0xF, 5);
    EXPECT_EQ(op.P().input_mux[2], 13);
    // The order matters: the MDA block is read, changed, loaded and locked before the parameter
    // and configuration blocks go out with the new input.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Set_RL_channel(0)", "ReadMDA", "Set_MDA(1)",
                                                     "LoadMDA", "LockMDA", "Audio_on(0)",
                                                     "Set_paramsClassic(1)", "Set_config(1)"}));
    EXPECT_EQ(Fake.Ear().MDA.MANF_reserve[0], Word(7));

    // Every program: each takes the type, and the input its type maps to.
    rec = {"PgType", 1, paramIndexScalar, -1, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    // Program -1 replaces the 5 that program 2 held and leaves the fourth digit at 0, since
    // program 3 lies past the last program.
    EXPECT_EQ(Word(7), 0x0111);
    for (int p = 0; p <= 2; ++p) EXPECT_EQ(op.P().input_mux[p], 7) << p;
    EXPECT_EQ(op.P().input_mux[3], 0);
}

TEST_F(Kestal6FamilyTest, ProductWordsCarryIdSerialNumberAndProgramTypes) {
    auto& op = Op();
    ReadInstrument();
    // The serial number is 0x12345678 and is split over two words: 0x1234 = 4660 in word 9 and
    // 0x5678 = 22136 in word 10.
    std::vector<TParamRec> recs = {{"ProductSN", 305419896, paramIndexScalar, 0, channelLeft},
                                   {"ProductID", 0x12345, paramIndexScalar, 0, channelLeft}};
    ASSERT_EQ(db::SetParam(recs), 0);
    EXPECT_EQ(Word(9), 4660);
    EXPECT_EQ(Word(10), 22136);
    EXPECT_EQ(Word(8), 0x2345);  // the low 16 bits
    EXPECT_EQ(Fake.Ear().MDA.MANF_reserve[2], 4660)
        << "the product words must reach the instrument";

    SetWord(9, 1);
    // The low word is stored as a signed -1 but has to count as 65535, giving 1 * 65536 + 65535 =
    // 131071. Adding it with its sign would give 65535.
    SetWord(10, -1);
    SetWord(8, -2);
    SetWord(7, static_cast<I2>(0x8421));
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(db::GetParam("ProductSN", &address, &count), 0);
    EXPECT_EQ(*address, 131071);
    // The number is joined from two words, so no driver field can be pointed at; the address is
    // that of a member of the operation.
    EXPECT_EQ(address, &op.ProductSN);
    ASSERT_EQ(db::GetParam("ProductID", &address, &count), 0);
    // Unlike the low half of the serial number, the ID keeps the sign of its 16-bit word.
    EXPECT_EQ(*address, -2);
    ASSERT_EQ(db::GetParam("ProductPG", &address, &count), 0);
    EXPECT_EQ(*address, static_cast<I2>(0x8421));

    TParamRec pg{"ProductPG", 0x0321, paramIndexScalar, 0, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&pg, 1)), 0);
    EXPECT_EQ(Word(7), 0x0321);
}
