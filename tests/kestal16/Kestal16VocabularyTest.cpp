// The Kestal16 vocabulary: every facade name against the server entry it reads and writes, its
// option labels, the program type and the product words.
#include <string>
#include <vector>

#include "Kestal16FamilyFixture.h"

namespace kestal16test {
namespace {

using namespace devbridge::kestal16;
using kestal16sim::calls;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A Program entry exists once in each program, a Config entry once for the whole instrument.
// Checks on config entries therefore ignore the program number.
enum class Where { Program, Config };

// One row ties a facade name to its server entry and its labels. The tests below loop over these
// rows, so a name added here is checked for reading, writing and labels alike.
struct Name {
    const char* name;
    Where where;
    const char* entry;  // the entry, or the stem of numbered entries
    // With 1 the entry is used as it stands. With more it is a stem, to which the element number
    // is added.
    int elements;
    // The highest value announced for a name is this count less one, as the values start at 0.
    int labels;
    const char* first;
    const char* last;
};

// Labels belong to the positions 0, 1, 2 and so on, not to the number they show: BEQGain has 21
// labels that run from 0 to 40, so its largest value is 20.
const Name Names[] = {
    {"InputMux", Where::Program, "Input_Mux", 1, 16, "MIC1", "Open"},
    {"PreGain", Where::Program, "Preamp_Gain_", 2, 13, "0dB", "36dB"},
    {"Ratio", Where::Program, "Comp_Ratio_", 16, 36, "1:1", "8:1"},
    {"LTH", Where::Program, "Comp_Threshold_", 16, 32, "20dB", "82dB"},
    {"MPO", Where::Program, "MPO_Threshold_", 16, 12, "No limit", "-20dB"},
    {"FBCEnable", Where::Program, "Feedback_Canceller", 1, 3, "off", "Aggressive"},
    {"NoiseRDC", Where::Program, "Noise_Reduction", 1, 5, "off", "Highest (17dB)"},
    {"TimeConst", Where::Program, "Comp_Time_Consts_", 16, 9, "0", "8"},
    {"MatrixGain", Where::Program, "Matrix_Gain", 1, 48, "47dB", "0dB"},
    {"BEQGain", Where::Program, "BEQ_Gain_", 16, 21, "0", "40"},
    {"AutoSave", Where::Config, "Auto_Save", 1, 2, "off", "on"},
    {"ATC", Where::Config, "Auto_Telecoil", 1, 2, "on", "off"},
    {"EnableHPmode", Where::Config, "High_Power_Mode", 1, 2, "Disabled", "Enabled"},
    {"NoiseLevel", Where::Config, "Noise_Level", 1, 8, "30dB SPL", "65dB SPL"},
    {"PowerOnLevel", Where::Config, "Power_On_Level", 1, 4, "Mute(-60dB)", "-10dB"},
    {"PowerOnDelay", Where::Config, "Power_On_Delay", 1, 4, "0 sec", "15 sec"},
    {"ADSense", Where::Config, "ADir_Sensitivity", 1, 4, "Low", "Highest"},
    {"CalInput", Where::Config, "Dir_Mic_Cal_Input", 1, 2, "Apply Mic_cal to front mic",
     "Apply Mic_cal to rear mic"},
    {"DirSpacing", Where::Config, "Dir_Spacing", 1, 8, "5mm", "14mm"},
    {"MicCal", Where::Config, "Dir_Mic_Cal", 1, 32, "0", "-3.1"},
    {"PGMStartup", Where::Config, "Power_On_Program", 1, 6, "Program 1", "Program 6"},
    {"ProgramSwitchMode", Where::Config, "Switch_Mode", 1, 4, "Momentary", "Tessilon"},
    {"ProgramPromptMode", Where::Config, "Program_Prompt_Mode", 1, 3, "Off", "Voice Prompts"},
    {"LowBattWarning", Where::Config, "Warning_Prompt_Mode", 1, 3, "off", "Voice Prompts"},
    {"ToneFrequency", Where::Config, "Tone_Frequency", 1, 4, "500Hz", "2000Hz"},
    {"ToneLevel", Where::Config, "Prompt_Level", 1, 7, "70dB", "100dB"},
    {"VCEnable", Where::Config, "VC_Enable", 1, 2, "Disabled", "Enabled"},
    {"VCAnalogRange", Where::Config, "VC_Analog_Range", 1, 5, "50dB", "10dB"},
    {"VCDigitalNumSteps", Where::Config, "VC_Num_Steps", 1, 6, "5", "30"},
    {"VCStartUp", Where::Config, "Power_On_VC", 1, 31, "VC Position 0 (max volume)", "30"},
    {"VCDigitalStepSize", Where::Config, "VC_Step_Size", 1, 6, "1dB", "6dB"},
    {"VCMode", Where::Config, "VC_Mode", 1, 4, "Analog VC Enabled", "Single push button VC"},
    {"VC_Prompt_Mode", Where::Config, "VC_Prompt_Mode", 1, 3, "None",
     "Press tones with min and max voice prompts"},
    {"TessilonMode", Where::Config, "Tessilon_Mode", 1, 2, "Single Tap", "Double Tap"},
    {"TessilonSensitivity", Where::Config, "Tessilon_Sensitivity", 1, 2, "Normal", "High"},
};

// Elements count from 0 but server entries from 1: element 3 of BEQGain is BEQ_Gain_4, and
// MatrixGain has no number at all.
std::string entryOf(const Name& n, int element) {
    return n.elements == 1 ? std::string(n.entry) : n.entry + std::to_string(element + 1);
}

class VocabularyTest : public FamilyTest {
protected:
    // Program 1 of the instrument holds 100 + k in element k of every name, the config 7.
    void SetUp() override {
        FamilyTest::SetUp();
        auto& memory = kestal16sim::workingMemory(0);
        // The values differ by element, so an answer taken from the wrong band shows up. They have
        // to be in the instrument before readInstrument copies its memory into the object's
        // dictionaries.
        for (const Name& n : Names) {
            for (int k = 0; k < n.elements; ++k) {
                if (n.where == Where::Program)
                    memory.programs[1][entryOf(n, k)] = 100 + k;
                else
                    memory.config[entryOf(n, k)] = 7;
            }
        }
        // Two is the highest program number that a write to every program reaches, which leaves
        // program 3 as the control.
        memory.config["Num_Programs"] = 2;
        readInstrument();
        // Reads take the current program, and only program 1 holds the planted values.
        op->CurrentPg = 1;
    }
    // Reads the object's own dictionaries, not the server or the instrument, so it shows a change
    // before anything is sent.
    std::int32_t entryValue(const Name& n, int element, std::int32_t pg = 1) const {
        return n.where == Where::Program ? programValue(pg, entryOf(n, element))
                                         : configValue(entryOf(n, element));
    }
};

// GetParam hands out an address inside the object and a count. Values are not checked against the
// labels: MPO has 12 labels, yet its last element is answered as 115.
TEST_F(VocabularyTest, GetAnswersEveryElementOfTheProgramsOrConfigEntries) {
    for (const Name& n : Names) {
        void* address = nullptr;
        std::int32_t count = 0;
        ASSERT_EQ(op->GetParam(n.name, address, count), 0) << n.name;
        ASSERT_EQ(count, n.elements) << n.name;
        const auto* values = static_cast<const std::int32_t*>(address);
        for (int k = 0; k < n.elements; ++k)
            EXPECT_EQ(values[k], n.where == Where::Program ? 100 + k : 7)
                << n.name << " element " << k;
    }
    EXPECT_THAT(calls(), IsEmpty()) << "reads stay in the object's dictionaries";
}

// Each call fills the same Detail member and returns its address, so the contents last only until
// the next call that fills it. For Ratio, 36 labels give the range 0 to 35.
TEST_F(VocabularyTest, DetailAnswersTheLabelsAndTheirRange) {
    for (const Name& n : Names) {
        TPA* detail = nullptr;
        ASSERT_EQ(op->GetParamDetail(n.name, detail), 0) << n.name;
        ASSERT_EQ(detail, &op->Detail);
        EXPECT_EQ(detail->Max, n.labels - 1) << n.name;
        EXPECT_EQ(detail->Min, 0) << n.name;
        ASSERT_EQ(TPALabelCount(*detail), n.labels) << n.name;
        EXPECT_STREQ(detail->Labels[0], n.first) << n.name;
        EXPECT_STREQ(detail->Labels[n.labels - 1], n.last) << n.name;
    }
}

TEST_F(VocabularyTest, SetWritesOneElementOfTheNamedProgramOnly) {
    for (const Name& n : Names) {
        // The last element is the one that a wrong count or a shift by one would miss. For BEQGain
        // this writes BEQ_Gain_16 in program 2, while program 1 must keep 115 there.
        const int element = n.elements - 1;
        const TParamRec r = record(n.name, 5, n.elements == 1 ? paramIndexScalar : element, 2);
        ASSERT_EQ(op->SetParam({&r, 1}), 0) << n.name;
        EXPECT_EQ(entryValue(n, element, 2), 5) << n.name;
        if (n.where == Where::Program) {
            EXPECT_EQ(programValue(1, entryOf(n, element)), 100 + element)
                << n.name << ": other program changed";
            if (n.elements > 1) {
                // Nothing has been sent, so the instrument's memory still holds the value that the
                // first element had when it was read.
                EXPECT_EQ(programValue(2, entryOf(n, 0)),
                          kestal16sim::workingMemory(0).programs[2][entryOf(n, 0)])
                    << n.name << ": other element changed";
            }
        }
    }
    EXPECT_EQ(op->CurrentPg, 1) << "SetParam restores the current program";
    EXPECT_THAT(calls(), IsEmpty()) << "values reach the server only when the export sends them";
}

TEST_F(VocabularyTest, SetForEveryProgramReachesPrograms0ToNumPrograms) {
    // Program -1 stands for every program, here 0, 1 and 2. The lower-case name also shows that
    // names are matched without regard to case.
    const TParamRec r = record("beqgain", 7, 3, -1);
    ASSERT_EQ(op->SetParam({&r, 1}), 0);
    for (int pg = 0; pg <= 2; ++pg) EXPECT_EQ(programValue(pg, "BEQ_Gain_4"), 7) << pg;
    EXPECT_EQ(programValue(3, "BEQ_Gain_4"), 10) << "beyond Num_Programs";
}

TEST_F(VocabularyTest, ElementOutsideTheNameAndNegativeValuesWriteNothing) {
    // Records that cannot be applied are skipped and SetParam still answers 0. A value counts as a
    // signed 16-bit number: 40000 would be -25536 and is dropped, while 70003 - 65536 leaves 4467,
    // which is written.
    const TParamRec records[] = {
        record("BEQGain", 5, -1, 1),         // all elements: not a write target
        record("BEQGain", 5, 16, 1),         // past the last band
        record("MatrixGain", 40000, -1, 1),  // negative as a 16-bit value
        record("NoSuchName", 3, -1, 1),       record("OutMode", 3, -1, 1),
        record("InputMux", 70000 + 3, -1, 1),  // the lower half counts
    };
    ASSERT_EQ(op->SetParam(records), 0);
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(programValue(1, "BEQ_Gain_" + std::to_string(k)), 100 + k - 1);
    EXPECT_EQ(programValue(1, "Matrix_Gain"), 100);
    EXPECT_EQ(programValue(1, "Input_Mux"), 4467) << "70003 & 0xFFFF";
}

TEST_F(VocabularyTest, FailingEntryIsAnsweredAndTheRestStillApply) {
    // The error is tied to the one entry Matrix_Gain. The records before and after it must still
    // be applied, and the failure is what SetParam answers at the end.
    kestal16sim::failCall("ParamsDictionary.SetValue:Matrix_Gain");
    const TParamRec records[] = {record("NoiseRDC", 3, -1, 1), record("MatrixGain", 9, -1, 1),
                                 record("VCMode", 2, -1, 1)};
    ASSERT_EQ(op->SetParam(records), TKestal16Operation::ServerCallFailed);
    EXPECT_EQ(programValue(1, "Noise_Reduction"), 3);
    EXPECT_EQ(programValue(1, "Matrix_Gain"), 100);
    EXPECT_EQ(configValue("VC_Mode"), 2);
}

TEST_F(VocabularyTest, FindParamReadsAllElementsOnlyForIndexMinusOne) {
    // The index goes in and out. With -1 all values go into ElementBuf, the index becomes their
    // count and the return value is 0. With a valid index the value itself is returned: element 4
    // of LTH is 104.
    std::int32_t index = -1;
    EXPECT_EQ(op->FindParam("ratio", index, -1), 0);
    EXPECT_EQ(index, 16);
    ASSERT_EQ(op->ElementBuf.size(), 16u);
    EXPECT_EQ(op->ElementBuf[15], 115);
    // Index 16 is one past the last of 16 elements. It is answered with 0, and the marker -9 shows
    // that the buffer is left alone.
    index = 16;
    op->ElementBuf.assign(1, -9);
    EXPECT_EQ(op->FindParam("Ratio", index, -1), 0);
    EXPECT_EQ(index, 16);
    EXPECT_THAT(op->ElementBuf, ElementsAre(-9));
    index = 4;
    EXPECT_EQ(op->FindParam("LTH", index, -1), 104);
}

TEST_F(VocabularyTest, NamesOutsideTheVocabularyAnswerCountMinus2AndLeaveTheDetail) {
    TPA* detail = nullptr;
    // Fills Detail with the 12 labels of MPO, so that the checks at the end can tell whether an
    // unknown name disturbed it.
    op->GetParamDetail("MPO", detail);
    for (const char* name : {"NoSuchName", "MemoryMelodiesIndex", "OutMode", "ProgramSwitchTone"}) {
        void* address = nullptr;
        std::int32_t count = 0;
        // The call itself succeeds, and only the count of -2 tells the caller that there is no
        // value. The address still points at the buffer, so the count must be looked at first.
        EXPECT_EQ(op->GetParam(name, address, count), 0);
        EXPECT_EQ(count, -2) << name;
        EXPECT_EQ(address, op->ElementBuf.data());
    }
    EXPECT_EQ(op->Detail.Max, 11);
    EXPECT_STREQ(op->Detail.Labels[0], "No limit");
}

TEST_F(VocabularyTest, LabelOnlyAndSilentNames) {
    TPA* detail = nullptr;
    // The order of these calls matters, because each check looks at what the call before left in
    // Detail. MatrixGain has 48 labels and sets Max to 47, which BEQFR then leaves in place while
    // it puts in 16 labels of its own.
    op->GetParamDetail("MatrixGain", detail);
    op->GetParamDetail("BEQFR", detail);
    EXPECT_EQ(TPALabelCount(*detail), 16);
    EXPECT_STREQ(detail->Labels[15], "7625Hz");
    EXPECT_EQ(detail->Max, 47) << "BEQFR keeps the range of the name before";
    void* address = nullptr;
    std::int32_t count = 0;
    op->GetParam("VCLevel", address, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(*static_cast<std::int32_t*>(address), 0);
    // PgType has 11 labels and sets Max to 10. ManfID and the refused name after it must both
    // leave that 10 standing.
    op->GetParamDetail("PgType", detail);
    EXPECT_EQ(detail->Max, 10);
    EXPECT_STREQ(detail->Labels[10], "tinnitus_t_");
    op->GetParamDetail("ManfID", detail);
    EXPECT_EQ(detail->Max, 10) << "manufacturer names set no labels";
    EXPECT_EQ(op->GetParamDetail("Gain", detail), rcNotAvailable)
        << "an unknown name is refused, not answered with the name before";
    EXPECT_EQ(detail->Max, 10);
}

// ---- program type

TEST_F(VocabularyTest, ProgramTypeIsAnsweredByTheInputAndNothingIsWritten) {
    // 801 is 0x321: each program has four bits, with program 0 in the lowest.
    setMdaValue("MDA_0", 801);  // programs 0, 1, 2: types 1, 2, 3
    // Input 3 fits the stored type 2, so that type is answered as it is.
    setProgramValue(1, "Input_Mux", 3);
    void* address = nullptr;
    std::int32_t count = 0;
    op->GetParam("PgType", address, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(*static_cast<std::int32_t*>(address), 2);
    EXPECT_THAT(calls(), IsEmpty()) << "a fitting type is not sent";

    // Input 2 does not fit type 2, so type 4 is answered in its place. The answer is worked out
    // for the caller only, and neither the object's dictionary nor the server changes.
    setProgramValue(1, "Input_Mux", 2);
    const std::int32_t held = kestal16sim::serverState(0).mda["MDA_0"];
    op->GetParam("PgType", address, count);
    EXPECT_EQ(*static_cast<std::int32_t*>(address), 4);
    EXPECT_EQ(mdaValue("MDA_0"), 801) << "the stored types stay";
    EXPECT_THAT(calls(), IsEmpty()) << "a read sends nothing";
    EXPECT_EQ(kestal16sim::serverState(0).mda["MDA_0"], held);
}

TEST_F(VocabularyTest, ProgramTypeDerivationByInput) {
    struct Case {
        std::int32_t input, stored, answered;
    };
    // An input with a type of its own overrides the stored one: 2 gives 4, 4 gives 8, 10 gives 9,
    // 11 gives 5 and 13 gives 10. Input 0 keeps type 7 but turns type 5 into 0, as 5 belongs to
    // input 11. Input 1 leaves the stored 9 alone.
    const Case cases[] = {{0, 7, 7},  {0, 5, 0},  {2, 1, 4},   {4, 1, 8},
                          {10, 1, 9}, {11, 1, 5}, {13, 1, 10}, {1, 9, 9}};
    for (const Case& c : cases) {
        // The shift by four puts the type into the bits of program 1, the current program.
        setMdaValue("MDA_0", c.stored << 4);
        setProgramValue(1, "Input_Mux", c.input);
        void* address = nullptr;
        std::int32_t count = 0;
        op->GetParam("PgType", address, count);
        EXPECT_EQ(*static_cast<std::int32_t*>(address), c.answered)
            << "input " << c.input << " type " << c.stored;
    }
}

TEST_F(VocabularyTest, SetProgramTypeForAllProgramsSetsInputsAndWritesTheManufacturerData) {
    // A current program other than the fixture's 1 makes the last call telling: AudioOn must
    // return to program 2 after the write-back.
    op->CurrentPg = 2;
    const TParamRec r = record("PgType", 5, -1, -1);
    ASSERT_EQ(op->SetParam({&r, 1}), 0);
    // Type 5 fills the four bits of programs 0 to 2, and PgTypeMap gives input 11 for it.
    EXPECT_EQ(mdaValue("MDA_0"), 0x555);
    for (int pg = 0; pg <= 2; ++pg) EXPECT_EQ(programValue(pg, "Input_Mux"), 11) << pg;
    // Three programs change but there is one write-back. Its Read is not followed by a fetch, so
    // the edited dictionaries are not replaced before SetMDA sends them.
    EXPECT_THAT(calls(), ElementsAre("Read", "SetMDA(0)", "Load", "Lock", "AudioOn(2)"));
    EXPECT_EQ(kestal16sim::permanentMemory(0).mda["MDA_0"], 0x555)
        << "manufacturer data are burned at once";
    EXPECT_FALSE(op->MDAChanged);
    EXPECT_FALSE(op->MDAEditing);
}

TEST_F(VocabularyTest, ProgramTypeKeepsTheOtherProgramsTypes) {
    setMdaValue("MDA_0", 0x321);
    // From 0x321, type 9 in program 1 gives 0x391. Of 0x1F only the low four bits count, so
    // program 2 gets F and the result is 0xF91, with the 1 of program 0 untouched.
    const TParamRec records[] = {record("PgType", 9, -1, 1), record("PgType", 0x1F, -1, 2)};
    ASSERT_EQ(op->SetParam(records), 0);
    EXPECT_EQ(mdaValue("MDA_0"), 0xF91)
        << "a type wider than 4 bits must not reach the next program";
    EXPECT_EQ(programValue(1, "Input_Mux"), 10);
    EXPECT_EQ(programValue(2, "Input_Mux"), 0) << "a type without a pair selects input 0";
}

// ---- manufacturer data and product words

TEST_F(VocabularyTest, ProductWordsReadFromTheManufacturerData) {
    struct Case {
        const char* name;
        std::int32_t mda0, mda1, mda2, mda3;
        std::int32_t expected;
    };
    // A serial number is normally the first entry times 65536 plus the low 16 bits of the second:
    // -10617 has the low bits 54919, and 18 * 65536 + 54919 = 1234567. Entries stored in the upper
    // half are shifted down first, as with 131072 and 196608, which count as 2 and 3.
    const Case cases[] = {
        {"ProductID", 0, 196608, 0, 0, 3}, {"ProductID", 0, 65536, 0, 0, 65536},
        {"ProductPG", 131072, 0, 0, 0, 2}, {"ProductSN", 0, 0, 18, -10617, 1234567},
        {"ProductSN", 0, 0, 1, 2, 65538},  {"ProductSN", 0, 0, 131072, 196608, 131075},
    };
    for (const Case& c : cases) {
        setMdaValue("MDA_0", c.mda0);
        setMdaValue("MDA_1", c.mda1);
        setMdaValue("MDA_2", c.mda2);
        setMdaValue("MDA_3", c.mda3);
        void* address = nullptr;
        std::int32_t count = 0;
        op->GetParam(c.name, address, count);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(*static_cast<std::int32_t*>(address), c.expected) << c.name;
    }
    EXPECT_EQ(op->ProductSN, 131075) << "held in the object";
}

TEST_F(VocabularyTest, SerialNumberReadsZeroUnderSimulation) {
    devbridge::Facade().InterfaceType = typeSimulation;
    // On a real interface the 18 would add 18 * 65536 = 1179648 to the number, so an answer of 0
    // can only come from the simulation rule.
    setMdaValue("MDA_2", 18);
    void* address = nullptr;
    std::int32_t count = 0;
    op->GetParam("ProductSN", address, count);
    EXPECT_EQ(*static_cast<std::int32_t*>(address), 0);
}

TEST_F(VocabularyTest, ProductWordsAreWrittenOnceAndBurned) {
    struct Case {
        std::int32_t value, high, low;
    };
    // 1234567 is split into 18 and the remainder 54919. The value -1 is not split: the high entry
    // becomes 0 and the low entry takes -1 whole.
    for (const Case& c : {Case{1234567, 18, 54919}, Case{-1, 0, -1}}) {
        kestal16sim::clearCalls();
        const TParamRec r = record("ProductSN", c.value, -1, -1);
        ASSERT_EQ(op->SetParam({&r, 1}), 0);
        EXPECT_EQ(op->ProductSN, c.value);
        EXPECT_EQ(mdaValue("MDA_2"), c.high);
        EXPECT_EQ(mdaValue("MDA_3"), c.low);
        EXPECT_THAT(calls(), ElementsAre("Read", "SetMDA(0)", "Load", "Lock", "AudioOn(1)"));
    }
    // ProductPG lives in MDA_0, the entry that also holds the program types. Writing 0x12 replaces
    // it as a whole and so also sets type 2 for program 0 and type 1 for program 1.
    const TParamRec records[] = {record("ProductID", 77, -1, 0), record("ProductPG", 0x12, -1, 0)};
    ASSERT_EQ(op->SetParam(records), 0);
    EXPECT_EQ(kestal16sim::permanentMemory(0).mda["MDA_1"], 77);
    EXPECT_EQ(kestal16sim::permanentMemory(0).mda["MDA_0"], 0x12);
}

TEST_F(VocabularyTest, ManufacturerNamesWriteWhereAllowedAndMarkTheWriteBack) {
    struct Case {
        const char* name;
        const char* entry;
        bool writes;
        bool writesBack;
    };
    // The last three names can be read but not set. A record for them is passed over without an
    // error, and no write-back follows.
    const Case cases[] = {
        {"ManfID", "MANF_ID", true, true},
        {"ModelID", "ModelID", true, true},
        {"LayoutVersion", "LayoutVersion", false, false},  // a write only reads: no change
        {"AlgVerMajor", "AlgVer_Major", false, false},
        {"AlgVerMinor", "AlgVer_Minor", false, false},
    };
    for (const Case& c : cases) {
        kestal16sim::clearCalls();
        // Adding 40 to the present value makes sure that the record is a real change, since an
        // equal value would not start a write-back.
        const std::int32_t before = mdaValue(c.entry);
        const TParamRec r = record(c.name, before + 40, -1, 1);
        ASSERT_EQ(op->SetParam({&r, 1}), 0);
        EXPECT_EQ(mdaValue(c.entry), c.writes ? before + 40 : before) << c.name;
        // Five calls make a complete write-back: Read, SetMDA, Load, Lock and AudioOn.
        EXPECT_EQ(calls().size(), c.writesBack ? 5u : 0u) << c.name;
        void* address = nullptr;
        std::int32_t count = 0;
        op->GetParam(c.name, address, count);
        EXPECT_EQ(*static_cast<std::int32_t*>(address), mdaValue(c.entry)) << c.name;
    }
}

TEST_F(VocabularyTest, OnlyAChangeOfTheManufacturerDataIsWrittenBack) {
    void* address = nullptr;
    std::int32_t count = 0;
    // If reading one of these names marked the data as changed, the harmless MatrixGain record
    // below would set off a write-back.
    for (const char* name : {"ManfID", "ModelID", "LayoutVersion", "ProductID"})
        op->GetParam(name, address, count);
    const TParamRec plain = record("MatrixGain", 12, -1, 1);
    ASSERT_EQ(op->SetParam({&plain, 1}), 0);
    EXPECT_THAT(calls(), IsEmpty()) << "reading a manufacturer name marks nothing";

    // Each record repeats what the dictionary already holds. The new value is compared with the
    // old one, so a caller that sends all its settings again does not burn the instrument's
    // memory.
    const TParamRec same[] = {record("ManfID", mdaValue("MANF_ID"), -1, 1),
                              record("ProductID", mdaValue("MDA_1"), -1, 0),
                              record("PgType", 0, -1, 1)};
    ASSERT_EQ(op->SetParam(same), 0);
    EXPECT_THAT(calls(), IsEmpty()) << "values the instrument already holds";
    EXPECT_FALSE(op->MDAChanged);
    EXPECT_FALSE(op->MDAEditing);
}

TEST_F(VocabularyTest, WriteBackStopsAtTheFirstRefusedStepAndAnswersIt) {
    struct Case {
        const char* step;
        std::vector<std::string> calls;
    };
    // Each row lists the calls up to and including the refused step. Nothing later may run, not
    // even AudioOn.
    const Case cases[] = {
        {"Read", {"Read"}},
        {"Load", {"Read", "SetMDA(0)", "Load"}},
        {"Lock", {"Read", "SetMDA(0)", "Load", "Lock"}},
    };
    // The number goes up with every pass, because a repeated ModelID would count as unchanged and
    // no step would be called.
    std::int32_t id = 500;
    for (const Case& c : cases) {
        kestal16sim::setCode(c.step, 9);
        kestal16sim::clearCalls();
        const auto burned = kestal16sim::permanentMemory(0).mda;
        const TParamRec r = record("ModelID", ++id, -1, 0);
        EXPECT_EQ(op->SetParam({&r, 1}), 9) << c.step;
        EXPECT_EQ(calls(), c.calls) << c.step;
        EXPECT_EQ(kestal16sim::permanentMemory(0).mda, burned) << c.step;
        // The mark is dropped after a failure too, so a later SetParam with other names does not
        // try the write-back again by itself.
        EXPECT_FALSE(op->MDAChanged);
        kestal16sim::setCode(c.step, 0);
        ASSERT_EQ(op->WriteParam(0), 0) << "a whole load, after which a burn is taken again";
    }
}

TEST_F(VocabularyTest, ManufacturerDataNotReadFromTheInstrumentIsNeverWritten) {
    // This object gets its dictionaries from the other one and has not run ReadParam itself.
    // Filled dictionaries are therefore not enough for a write-back: SetParam answers rcNoChip
    // before it makes any server call.
    TKestal16Operation fresh;
    fresh.Ear = 0;
    ASSERT_EQ(fresh.SetRLChannel(0), 0);
    fresh.PutMDABlock(op->MDA);  // the other object's dictionary, not this one's read
    fresh.PutConfigBlock(op->Config);
    fresh.PutParamsBlock(op->Params);
    kestal16sim::clearCalls();
    const TParamRec r = record("PgType", 5, -1, 0);
    EXPECT_EQ(fresh.SetParam({&r, 1}), rcNoChip);
    EXPECT_THAT(calls(), IsEmpty());

    // With FitMode set, the same record succeeds without any server call. Only the dictionary
    // changes, where program 0 takes type 5 in the lowest four bits.
    op->FitMode = 1;  // an ear without an instrument keeps the value in the object
    EXPECT_EQ(op->SetParam({&r, 1}), 0);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(mdaValue("MDA_0") & 0xF, 5);
}

TEST_F(VocabularyTest, FailingProductWriteIsAnsweredAndTheProgramIsRestored) {
    // The error hits the second record, after SetParam has already moved to program 2 for the
    // first. The current program must come back to 1 on this path as well, and the gain already
    // set in program 2 is not undone.
    kestal16sim::failCall("ParamsDictionary.SetValue:MDA_1");
    op->CurrentPg = 1;
    const TParamRec records[] = {record("MatrixGain", 3, -1, 2), record("ProductID", 5, -1, 0)};
    EXPECT_EQ(op->SetParam(records), TKestal16Operation::ServerCallFailed);
    EXPECT_EQ(op->CurrentPg, 1);
    EXPECT_EQ(programValue(2, "Matrix_Gain"), 3);
}

}  // namespace
}  // namespace kestal16test
