// The Kestal4 family over a recording fake of its driver: vocabulary, program types, product
// words, the driver calls of each operation, Autofit2 and the guided-gain table.
#include <algorithm>
#include <string>
#include <vector>

#include "Kestal4FakeDriver.h"
#include "VocabularyChecks.h"

namespace db = devbridge;

using Calls = std::vector<std::string>;

namespace {

using Prm = Kestal4_Params;
using ProgramField = I2 (Prm::*)[5];
using ConfigField = I2 Kestal4_Config::*;

// One parameter name, the place its value lives in and the label list it must show. A row uses one
// of three places: Program (one member array per element, each indexed by program), Config (a
// single word of the configuration block) or MDAOffset. The field lambda of the vocabulary test
// tries them in that order, so an empty Program and a null Config are what lead it to the offset.
struct TVocabularyRow {
    const char* Name;
    std::vector<ProgramField> Program;  // element order
    ConfigField Config = nullptr;
    // Counted in bytes from the start of Kestal4_MDA; -1 in rows that use another place.
    int MDAOffset = -1;
    bool WritesMDA = false;  // setting it burns the MDA block into the instrument
    int Labels = 0;
    const char* First = nullptr;
    const char* Last = nullptr;
};

// The order is part of what is checked: element k of BEQGain is band k + 1, so element 0 must
// reach BEQ1_gain and element 11 BEQ12_gain.
const std::vector<ProgramField> bands = {&Prm::BEQ1_gain,  &Prm::BEQ2_gain,  &Prm::BEQ3_gain,
                                         &Prm::BEQ4_gain,  &Prm::BEQ5_gain,  &Prm::BEQ6_gain,
                                         &Prm::BEQ7_gain,  &Prm::BEQ8_gain,  &Prm::BEQ9_gain,
                                         &Prm::BEQ10_gain, &Prm::BEQ11_gain, &Prm::BEQ12_gain};

// The three helpers fill a row by position, so a member moved or inserted in TVocabularyRow has to
// be followed up in each of them. The mda rows stop after WritesMDA and take the defaults for the
// rest: no labels and null ends.
TVocabularyRow program(const char* name, std::vector<ProgramField> fields, int labels,
                       const char* first, const char* last) {
    return {name, std::move(fields), nullptr, -1, false, labels, first, last};
}
TVocabularyRow config(const char* name, ConfigField field, int labels, const char* first,
                      const char* last) {
    return {name, {}, field, -1, false, labels, first, last};
}
TVocabularyRow mda(const char* name, std::size_t offset, bool writes) {
    return {name, {}, nullptr, static_cast<int>(offset), writes};
}

// The rows are built at the first call, when a test is already running; by then the
// namespace-scope bands vector is initialised and the BEQGain row can copy it. Counts and end
// labels are expected values in their own right: MatrixGain has 48 codes, from 47dB at code 0 down
// to 0dB at code 47.
const std::vector<TVocabularyRow>& vocabulary() {
    using K = Kestal4_Config;
    using M = Kestal4_MDA;
    static const std::vector<TVocabularyRow> rows = {
        program("InputMux", {&Prm::input_mux}, 7, "AI0 (TC)", "AI0 + AI3 (TC+Mic2)"),
        program("PreGain", {&Prm::preamp_gain0, &Prm::preamp_gain1}, 8, "0dB", "30dB"),
        program("Ratio", {&Prm::C1_ratio, &Prm::C2_ratio, &Prm::C3_ratio, &Prm::C4_ratio}, 7, "1:1",
                "4.0:1"),
        program("LTH", {&Prm::threshold}, 7, "40dB", "70dB"),
        program("NoiseRDC", {&Prm::Noise_Reduction}, 4, "off", "high"),
        program("FBCEnable", {&Prm::FBC_Enable}, 2, "off", "on"),
        program("MatrixGain", {&Prm::matrix_gain}, 48, "47dB", "0dB"),
        program("MPO", {&Prm::MPO_level}, 7, "MUO", "-24dB"),
        program("BEQGain", bands, 16, "0", "30"),
        program("LowCut", {&Prm::Low_Cut}, 7, "200Hz", "3000Hz"),
        program("HighCut", {&Prm::High_Cut}, 7, "off", "1250Hz"),
        program("MicExpansion", {&Prm::Expansion_Enable}, 2, "Disable Expansion",
                "Enable Expansion"),
        config("MicCal", &K::Mic_Cal, 32, "0", "-3.1"),
        config("CalInput", &K::Cal_Input, 2, "Apply Mic_cal to front mic",
               "Apply Mic_cal to rear mic"),
        config("VCSwitch", &K::VC_Enable, 2, "Disabled", "Enabled"),
        config("VCBeepEnable", &K::VC_Beep_Enable, 2, "Disabled", "Enabled"),
        config("VCMode", &K::VC_Mode, 3, "Analog Control", "Rocker Control (SW_Mode is ignored)"),
        config("VCAnalogRange", &K::VC_AnalogRange, 5, "50dB", "10dB"),
        config("VCDigitalStepSize", &K::VC_DigitalStepSize, 6, "1dB", "6dB"),
        config("VCDigitalNumSteps", &K::VC_DigitalNumSteps, 6, "5", "30"),
        config("VCStartUp", &K::VC_Startup, 32, "Max volume(no attenuation)", "31"),
        config("ProgramSwitchMode", &K::Switch_Mode, 3, "Momentary",
               "Multifunction Rocker Control (Digital)"),
        config("ProgramStartUp", &K::Program_StartUp, 4, "1", "4"),
        config("AutoSave", &K::Auto_Save, 2, "Use program_StartUp and VC_Startup",
               "Autosave digital VC position and Program to power up to."),
        config("DirSpacing", &K::Dir_Spacing, 8, "5mm", "14mm"),
        config("OutMode", &K::Out_Mode, 2, "Switching output on, aux output off",
               "Switching output off, aux output on"),
        config("ProgramSwitchTone", &K::Switch_Tone, 2, "Switch Tones Off", "Switch Tones Enable"),
        config("LowBattWarning", &K::Low_Batt_Warning, 2, "off", "on"),
        config("ToneFrequency", &K::Tone_Frequency, 4, "500Hz", "2000Hz"),
        config("ToneLevel", &K::Tone_Level, 4, "60dB", "78dB"),
        config("PowerOnDelay", &K::Power_On_Delay, 4, "3 sec", "15 sec"),
        config("PowerOnLevel", &K::Power_On_Level, 4, "Mute(-60 dB)", "-10dB"),
        config("AutoTelecoilEnable", &K::ATC, 2, "Disabled", "Enabled"),
        config("CompTimeConstants", &K::Time_Constants, 9, "0", "8"),
        config("MapLC", &K::MAP_LC, 3, "Trimmer not mapped", "Mapped to T2"),
        config("MapHC", &K::MAP_HC, 3, "Trimmer not mapped", "Mapped to T2"),
        config("MapTK", &K::MAP_TK, 3, "Trimmer not mapped", "Mapped to T2"),
        config("MapMPO", &K::MAP_MPO, 3, "Trimmer not mapped", "Mapped to T2"),
        config("T1Dir", &K::T1_DIR, 2, "Forward rotation", "Reverse rotation"),
        config("T2Dir", &K::T2_DIR, 2, "Forward rotation", "Reverse rotation"),
        mda("ManfID", offsetof(M, ManufacturerID), true),
        mda("AlgVerMajor", offsetof(M, AlgVer_Major), false),
        mda("AlgVerMinor", offsetof(M, AlgVer_Minor), false),
        mda("LayoutVersion", offsetof(M, LayoutVersion), true),
        mda("ModelID", offsetof(M, ModelID), true),
    };
    return rows;
}

// Both curves are flat, sng50 at 30 and sng80 at 20, except for point 6 of sng80. The caller picks
// that one, because the threshold code expected after a fit changes with it.
TAutofit2Target target2(float sng80At6) {
    TAutofit2Target t{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = 30.0F;
        t.sng80[i] = 20.0F;
    }
    t.sng80[6] = sng80At6;
    // The caller's compression settings, which the driver's fit must not see.
    for (float& cr : t.CR) cr = 9.0F;
    // Chosen to differ from the 4, 3, 1 and 0 the Autofit2 test expects in the driver's target, so
    // a field copied from the caller would show.
    t.TK = 77;
    t.MPO = 99;
    t.useCR = 0;
    t.isNL2 = 1;
    return t;
}

}  // namespace

// Each row goes through the same round: plant values in the operation's own block, read them by
// name, compare the labels, set new values by name, then check that the right field changed, that
// its neighbour did not and that the driver holds the same blocks.
TEST_F(Kestal4FamilyTest, EveryNameReadsDescribesAndSetsItsOwnDriverField) {
    // Neither the first program nor the last: number_of_programs is 3 below, and a lookup that
    // ignored CurrentPg would land in another slot.
    constexpr int pg = 2;
    Fake.Ear().Config.number_of_programs = 3;
    ReadInstrument();
    for (const TVocabularyRow& row : vocabulary()) {
        SCOPED_TRACE(row.Name);
        auto& op = Op();
        op.CurrentPg = pg;
        // Config and MDA rows have an empty Program list but still hold one value, hence the lower
        // bound of 1.
        const auto n = static_cast<std::int32_t>(std::max<std::size_t>(row.Program.size(), 1));
        // Returns a reference into the operation's blocks, so the same lambda plants a value and
        // later checks it. Element k and program p matter for Program rows alone; the other two
        // kinds have a single word.
        auto field = [&](std::int32_t k, int p) -> I2& {
            if (!row.Program.empty()) return (op.P().*row.Program[static_cast<std::size_t>(k)])[p];
            if (row.Config) return op.C().*row.Config;
            // The block is addressed as raw bytes here, so the row's offset must be that of an I2
            // field.
            return *reinterpret_cast<I2*>(op.MDA.data() + row.MDAOffset);
        };
        for (std::int32_t k = 0; k < n; ++k) {
            // Neighbouring elements get different values, so two swapped bands are noticed: the
            // twelve of BEQGain become 3 to 14.
            field(k, pg) = static_cast<I2>(3 + k);
            // A marker in program 1; it must still be 60 after program pg has been set.
            if (!row.Program.empty()) field(k, 1) = 60;
        }

        ASSERT_NO_FATAL_FAILURE(ExpectValues(row.Name, n, 3));

        TPA* detail = nullptr;
        // Planted before the call and handed to ExpectLabels as well, together with the row's
        // label count and end labels.
        op.Detail.Max = -7;
        ASSERT_EQ(db::GetParamDetail(row.Name, &detail), 0);
        ASSERT_NO_FATAL_FAILURE(ExpectLabels(*detail, -7, {row.Labels, row.First, row.Last}, true));

        // Drops what has been recorded so far, so the Lock check below sees the calls of this
        // SetValues alone.
        TakeCalls();
        ASSERT_NO_FATAL_FAILURE(SetValues(row.Name, n, 5, pg));
        for (std::int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(field(k, pg), 5 + k) << "element " << k;
            if (!row.Program.empty()) {
                EXPECT_EQ(field(k, 1), 60) << "another program changed";
            }
        }
        // Lock is the call that burns a page. Setting AlgVerMajor or AlgVerMinor changes the held
        // block but must not cause one, as must the program and configuration names.
        EXPECT_EQ(contains(TakeCalls(), "Lock(1)"), row.WritesMDA);
        // The whole blocks are compared, not just the field: after a set, the driver's copy and
        // the operation's copy must agree byte for byte.
        EXPECT_EQ(std::memcmp(&Fake.Ear().Params, op.Params.data(), sizeof(Prm)), 0);
        EXPECT_EQ(std::memcmp(&Fake.Ear().Config, op.Config.data(), sizeof(Kestal4_Config)), 0);
    }
}

// BEQFR has twelve labels, one for each band, but no stored value, so asking for its address gives
// null just as an unknown name does. The call still answers 0, so a caller has to look at the
// address or at the count, which is paramIndexEnd, and not at the return code. The lower-case
// spelling shows that the label lookup ignores case.
TEST_F(Kestal4FamilyTest, BandFrequenciesAreLabelsOnlyAndUnknownNamesHaveNoAddress) {
    TPA* detail = nullptr;
    // Must survive the call: the labels are filled in while Max stays 5.
    Op().Detail.Max = 5;
    ASSERT_EQ(db::GetParamDetail("beqfr", &detail), 0);
    EXPECT_EQ(detail->Max, 5);
    ASSERT_EQ(TPALabelCount(*detail), 12);
    EXPECT_STREQ(detail->Labels[11], "7250Hz");
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    for (const char* name : {"BEQFR", "TimeConst", "ExpRatio", "VCEnable"}) {
        EXPECT_EQ(db::GetParam(name, &address, &count), 0);
        EXPECT_EQ(address, nullptr) << name;
    }
    EXPECT_EQ(count, paramIndexEnd);
}

// Answered only: a read that rewrote the word would send it with the next write.
TEST_F(Kestal4FamilyTest, ProgramTypeIsDerivedFromTheInputWhenTheStoredTypeDoesNotFit) {
    struct TCase {
        I2 Input, Stored, Answer;
    };
    // Each row is input, stored type, expected answer. With input 1 a stored 2 or 7 is answered as
    // it stands, but a stored 5 does not fit and becomes 1. The fallbacks seen here are 4 for
    // inputs 0 and 2, 1 for input 4 and 5 for input 6.
    const TCase cases[] = {
        {1, 2, 2}, {1, 5, 1}, {1, 7, 7}, {0, 4, 4}, {0, 1, 4}, {2, 9, 4}, {4, 8, 8},
        {4, 1, 1}, {4, 3, 1}, {6, 5, 5}, {6, 0, 5}, {3, 9, 9}, {5, 2, 2},
    };
    constexpr int pg = 3;
    for (const TCase& c : cases) {
        SCOPED_TRACE("input " + std::to_string(c.Input) + " stored " + std::to_string(c.Stored));
        auto& op = Op();
        op.CurrentPg = pg;
        op.P().input_mux[pg] = c.Input;
        // Bits belonging to other programs, set in the lowest and the highest four, which must
        // neither leak into the answer nor be changed.
        const I4 others = 0x70000003;
        // A type takes four bits, with program 0 lowest. For program 3 the shift is 12: a stored 5
        // makes the word 0x70005003.
        op.M().MANF_reserve[0] = others | c.Stored << 4 * pg;
        TakeCalls();
        std::int32_t* address = nullptr;
        std::int32_t count = 0;
        ASSERT_EQ(db::GetParam("PgType", &address, &count), 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(*address, c.Answer);
        EXPECT_EQ(op.M().MANF_reserve[0], others | c.Stored << 4 * pg);
        EXPECT_EQ(TakeCalls(), Calls{});
    }
}

// One PgType record changes two blocks: the type goes into its four bits of MANF_reserve[0] and
// the matching input into input_mux. Type 5 brings input 6, type 8 brings input 4.
TEST_F(Kestal4FamilyTest, SettingAProgramTypeSetsItsInputAndBurnsTheMDABlock) {
    Fake.Ear().Config.number_of_programs = 2;
    ReadInstrument();
    TParamRec rec{"PgType", 5, paramIndexScalar, 1, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    // Type 5 for program 1 is 5 << 4; the bits of program 0 stay 0.
    EXPECT_EQ(Op().M().MANF_reserve[0], 0x50);
    EXPECT_EQ(Op().P().input_mux[1], 6);
    // The order matters: the MDA page is read, replaced, loaded and burnt first, the audio is
    // switched back on, and the three blocks are handed to the driver afterwards.
    EXPECT_EQ(TakeCalls(),
              (Calls{"Set_RL_channel(0)", "Read(1)", "Set_MDA(1)", "Load(1)", "Lock(1)",
                     "Audio_on(0)", "Set_params(1)", "Set_config(1)", "Set_MDA(1)"}));
    EXPECT_EQ(Fake.Ear().MDA.MANF_reserve[0], 0x50);

    // Program -1 stands for programs 0 up to and including number_of_programs. With 2 that is
    // three programs, so the word becomes 0x888, the earlier 5 is replaced and the input of
    // program 3 stays as it was.
    rec = {"PgType", 8, paramIndexScalar, -1, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    EXPECT_EQ(Op().M().MANF_reserve[0], 0x888);
    for (int p = 0; p <= 2; ++p) EXPECT_EQ(Op().P().input_mux[p], 4) << p;
    EXPECT_EQ(Op().P().input_mux[3], 0);
}

TEST_F(Kestal4FamilyTest, ProductWordsCarryIdSerialNumberAndProgramTypes) {
    auto& op = Op();
    ReadInstrument();
    // The serial number is split over two words, high part first: 131073 is 2 * 65536 + 1, giving
    // 2 in word 2 and 1 in word 3. The other two go into one word each, unsplit even above 16
    // bits, as 0x12345 shows.
    std::vector<TParamRec> recs = {{"ProductSN", 131073, paramIndexScalar, 0, channelLeft},
                                   {"ProductID", 0x12345, paramIndexScalar, 0, channelLeft},
                                   {"ProductPG", 0x321, paramIndexScalar, 0, channelLeft}};
    ASSERT_EQ(db::SetParam(recs), 0);
    EXPECT_EQ(op.M().MANF_reserve[2], 2);
    EXPECT_EQ(op.M().MANF_reserve[3], 1);
    EXPECT_EQ(op.M().MANF_reserve[1], 0x12345);
    EXPECT_EQ(op.M().MANF_reserve[0], 0x321);
    EXPECT_EQ(Fake.Ear().MDA.MANF_reserve[2], 2) << "the product words must reach the instrument";

    struct TCase {
        I4 W0, W1, W2, W3;
        std::int32_t PG, ID, SN;
    };
    // Reading joins words 2 and 3 again: 1 and 2 give 65536 + 2 = 65538. A low word of -1 counts
    // as 65535, so 3 and -1 give 262143. A value found in the upper half of its word is brought
    // down first: 0x30000 answers 3, and 0x20000 with 0x30000 gives 2 * 65536 + 3.
    const TCase cases[] = {
        {5, 7, 1, 2, 5, 7, 65538},
        {0x30000, 0x50000, 3, -1, 3, 5, 3 * 65536 - 1 + 65536},  // a negative low half
        {1, 1, 0x20000, 0x30000, 1, 1, 0x20000 + 3},             // both above 65536
    };
    for (const TCase& c : cases) {
        op.M().MANF_reserve[0] = c.W0;
        op.M().MANF_reserve[1] = c.W1;
        op.M().MANF_reserve[2] = c.W2;
        op.M().MANF_reserve[3] = c.W3;
        std::int32_t* address = nullptr;
        std::int32_t count = 0;
        ASSERT_EQ(db::GetParam("ProductPG", &address, &count), 0);
        EXPECT_EQ(*address, c.PG);
        ASSERT_EQ(db::GetParam("ProductID", &address, &count), 0);
        EXPECT_EQ(*address, c.ID);
        ASSERT_EQ(db::GetParam("ProductSN", &address, &count), 0);
        EXPECT_EQ(*address, c.SN);
    }
}

TEST_F(Kestal4FamilyTest, DetectReadsTheKestal4DetectRecord) {
    TDetectRec rec{};
    rec.Side = channelLeft;
    ASSERT_EQ(Op().Detect(rec), 0);
    // Detect also leaves the platform number on the operation; the same 21 is the first argument
    // of the AutoFit calls recorded further down.
    EXPECT_EQ(Op().PlatformId, 21);
    // The record is packed: its fields are read out before they are compared.
    const std::int32_t manf = rec.ManfID, id = rec.ProductID, sn = rec.ProductSN;
    EXPECT_EQ(manf, 7);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(sn, 65538);
}

// ReadParam makes one Read and fetches the three blocks only when that answers 0, so a failure
// leaves the earlier values in place. ReadParamOnly differs twice: it skips the parameter block,
// and it fetches the other two even after a failed Read.
TEST_F(Kestal4FamilyTest, ReadIsOneWholeImageReadAndTheBlocksFollowOnlyOnSuccess) {
    Fake.Ear().Params.matrix_gain[1] = 31;
    Fake.Ear().MDA.ModelID = 77;
    EXPECT_EQ(db::ReadParam(), 0);
    EXPECT_EQ(TakeCalls(), (Calls{"Read(-1)", "Get_params(1)", "Get_config(1)", MDACode()}));
    EXPECT_EQ(Op().P().matrix_gain[1], 31);
    EXPECT_EQ(Op().M().ModelID, 77);

    // Results maps a driver call to the code the fake answers; from here on each Read fails with
    // 4.
    Fake.Results["Read"] = 4;
    Fake.Ear().Params.matrix_gain[1] = 5;
    EXPECT_EQ(db::ReadParam(), 4);
    EXPECT_EQ(TakeCalls(), Calls{"Read(-1)"});
    EXPECT_EQ(Op().P().matrix_gain[1], 31);

    // The Read still fails with 4, yet the new VC_Mode must arrive while matrix_gain keeps the 31
    // of the first read.
    Fake.Ear().Config.VC_Mode = 2;
    EXPECT_EQ(db::ReadParamOnly(), 4);
    EXPECT_EQ(TakeCalls(), (Calls{"Read(-1)", "Get_config(1)", MDACode()}));
    EXPECT_EQ(Op().C().VC_Mode, 2);
    EXPECT_EQ(Op().P().matrix_gain[1], 31) << "the parameter block is not refreshed";
}

TEST_F(Kestal4FamilyTest, WriteSaveAndSetAllUseTheWholeImagePages) {
    // Blocks never read from this ear's instrument since its detection are neither loaded nor
    // burnt.
    EXPECT_EQ(db::WriteParam(kestal4::passAll), 5);
    EXPECT_EQ(db::SaveParam(), 5);
    // The 5 comes from the operation itself; the driver is not asked at all.
    EXPECT_TRUE(TakeCalls().empty());
    ASSERT_EQ(db::ReadParam(), 0);
    TakeCalls();
    struct TCase {
        const char* Name;
        std::int32_t (*Call)();
        Calls Expected;
        // The driver call that is made to answer 91; the operation must pass that code on.
        const char* Failing;
    };
    const TCase cases[] = {
        {"WriteParam", [] { return db::WriteParam(kestal4::passAll); }, {"Load(-2)"}, "Load"},
        {"SaveParam", [] { return db::SaveParam(); }, {"Lock(-1)"}, "Lock"},
        {"SetAllParam",
         [] { return db::SetAllParam(); },
         {"Set_params(1)", "Set_config(1)", "Set_MDA(1)"},
         "Set_config"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Call(), 0);
        EXPECT_EQ(TakeCalls(), c.Expected);
        Fake.Results[c.Failing] = 91;
        EXPECT_EQ(c.Call(), 91);
        TakeCalls();
        // Without this the failure would carry over into the next case.
        Fake.Results.clear();
    }
}

// The instrument keeps its pass code: every block handed to Set_MDA carries the factory code
// the setting gives, never the 0 that Get_MDA hands back.
TEST_F(Kestal4FamilyTest, ManufacturerDataWritesKeepTheFactoryPassCodeAndAnswerARefusal) {
    Fake.Ear().MDA.ManufacturerID = 3;
    Fake.Ear().MDA.PassCode = Code;
    ReadInstrument();
    EXPECT_EQ(Op().M().PassCode, 0) << "as the driver hands it back";
    TParamRec rec{"ManfID", 12, paramIndexScalar, 0, channelLeft};
    ASSERT_EQ(db::SetParam(std::span(&rec, 1)), 0);
    EXPECT_EQ(Fake.Ear().MDA.ManufacturerID, 12);
    EXPECT_EQ(Fake.Ear().MDA.PassCode, Code);
    TakeCalls();

    const std::int16_t words[2] = {40, -3};
    // Called on the operation directly, because the exported SetManfData answers rcNotAvailable
    // for this family.
    ASSERT_EQ(Op().SetManfData(2, 2, words), 0);
    // The page is read afresh before it is changed, so the words that are not being set go back as
    // the instrument had them.
    EXPECT_EQ(TakeCalls(), (Calls{"Set_RL_channel(0)", "Read(1)", MDACode(), "Set_MDA(1)",
                                  "Load(1)", "Lock(1)", "Audio_on(0)"}));
    EXPECT_EQ(Fake.Ear().MDA.MANF_reserve[1], 40) << "word 2 counted from the pass code";
    EXPECT_EQ(Fake.Ear().MDA.MANF_reserve[2], -3);
    std::int16_t back[2] = {};
    ASSERT_EQ(Op().GetManfData(2, 2, back), 0);
    EXPECT_EQ(back[0], 40);
    EXPECT_EQ(Op().SetManfData(95, 2, words), -1) << "outside the block";

    // A refusal is the answer, and nothing is loaded or burnt after it.
    Fake.Results["Set_MDA"] = 49;
    // The refusal code 49 comes back as it is, and the missing Lock shows that the sequence
    // stopped there.
    EXPECT_EQ(Op().SetManfData(2, 1, words), 49);
    EXPECT_FALSE(contains(TakeCalls(), "Lock(1)"));
    Fake.Results.clear();

    // An instrument with another code cannot be read: its block is never written back.
    Fake.PassCode = 0x777;
    EXPECT_NE(Op().SetManfData(2, 1, words), 0);
    EXPECT_FALSE(contains(TakeCalls(), "Set_MDA(1)"));
    EXPECT_EQ(Fake.Ear().MDA.MANF_reserve[1], 40);
}

// These exports are turned away before any driver call. Autofit is among them while Autofit2 is
// offered; the Kestal6 family has it the other way round. TestTone refuses with -1 and not with
// rcNotAvailable.
TEST_F(Kestal4FamilyTest, ExportGatesKeepAutofitValidationToneDataLogAndManufacturerData) {
    std::int16_t words[1] = {1};
    TDataLogStruct log{};
    TAutofitTarget target{};
    EXPECT_EQ(db::Autofit(target, 0), rcNotAvailable);
    EXPECT_EQ(db::SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(db::PlayTone(1, 1, 1), rcNotAvailable);
    EXPECT_EQ(db::GetDataLog(&log), rcNotAvailable);
    EXPECT_EQ(db::SetManfData(0, 1, words), rcNotAvailable);
    EXPECT_EQ(db::GetManfData(0, 1, words), rcNotAvailable);
    EXPECT_EQ(db::TestTone(1, 2, 3), -1);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(Kestal4FamilyTest, Autofit2FitsWithTheDriversOwnTargetAndSetsTheThreshold) {
    struct TCase {
        float Sng80At6;
        I2 Threshold;
    };
    // The values sit on both sides of the steps: 30.0 gives code 1 but 29.9 gives 2, and 13.0
    // gives 4 but 12.9 gives 5. 25 and 20 lie on the same step and share code 3.
    for (const TCase c : {TCase{25.0F, 3}, TCase{30.0F, 1}, TCase{12.9F, 5}, TCase{13.0F, 4},
                          TCase{29.9F, 2}, TCase{20.0F, 3}}) {
        SCOPED_TRACE(c.Sng80At6);
        // Prepared anew for each value, since the previous fit has reached the driver: it left
        // Low_Cut[1] at 0, and a check for that 0 proves nothing unless a 3 was there before.
        Fake.Ear().Config.number_of_programs = 1;
        Fake.Ear().Config.VC_Enable = 1;
        Fake.Ear().Params.input_mux[1] = 4;
        Fake.Ear().Params.Low_Cut[1] = 3;
        Fake.Targets.clear();
        TakeCalls();
        // Under this box no level correction follows, so the list of calls below is complete.
        db::Facade().InterfaceType = typeSimulation;
        ASSERT_EQ(db::Autofit2(target2(c.Sng80At6), -1), 0);
        // Program -1 with number_of_programs 1 means two fits, each a Set_params, AutoFit,
        // Get_params round. The rounds lie between two Set_config calls, and VC_Enable must be 1
        // again after the second. There is no Load or Lock: a fit changes what the driver holds
        // and burns nothing.
        EXPECT_EQ(TakeCalls(),
                  (Calls{"Get_config(1)", "Set_config(1)", "Get_params(1)", "Set_params(1)",
                         "AutoFit(21,0)", "Get_params(1)", "Set_params(1)", "AutoFit(21,0)",
                         "Get_params(1)", "Set_params(1)", "Set_config(1)"}));
        ASSERT_EQ(Fake.Targets.size(), 2u);
        // The caller's ratios, TK and MPO are replaced, while its curves pass through, as point 6
        // shows.
        const Kestal4_Target& t = Fake.Targets[0];
        EXPECT_EQ(t.CR[0], 2.0F);
        EXPECT_EQ(t.CR[1], 3.0F);
        EXPECT_EQ(t.CR[2], 3.0F);
        EXPECT_EQ(t.CR[3], 2.0F);
        EXPECT_EQ(t.TK, 4);
        EXPECT_EQ(t.MPO, 3);
        EXPECT_EQ(t.ResGain, 0);
        EXPECT_EQ(t.useCR, 1);
        EXPECT_EQ(t.isNL2, 0);
        EXPECT_EQ(t.sng80[6], c.Sng80At6);
        const auto& p = Op().P();
        for (int pg = 0; pg <= 1; ++pg) {
            EXPECT_EQ(p.threshold[pg], c.Threshold) << pg;
            EXPECT_EQ(p.FBC_Enable[pg], 1);
            EXPECT_EQ(p.Noise_Reduction[pg], 2);
            EXPECT_EQ(p.BEQ6_gain[pg], 9);
            EXPECT_EQ(p.C3_ratio[pg], 4);
        }
        EXPECT_EQ(p.input_mux[1], 4) << "each program fits with its own input";
        EXPECT_EQ(p.Low_Cut[1], 0) << "the fitted low cut replaces the program's";
        EXPECT_EQ(p.threshold[2], 0) << "programs outside the range stay";
        EXPECT_EQ(Fake.Ear().Config.VC_Enable, 1);
        EXPECT_EQ(Fake.Ear().Params.threshold[1], c.Threshold);
    }
}

// ResGain 1 turns the call into an undo: no fit runs, and the parameters kept from before the last
// one are sent again, so the gain goes 33, 10, 33. A code from that single Set_params is the
// answer.
TEST_F(Kestal4FamilyTest, Autofit2UndoSendsTheParametersOfBeforeTheFit) {
    Fake.Ear().Params.matrix_gain[0] = 33;
    db::Facade().InterfaceType = typeSimulation;
    ASSERT_EQ(db::Autofit2(target2(20.0F), 0), 0);
    EXPECT_EQ(Fake.Ear().Params.matrix_gain[0], 10);
    TakeCalls();
    TAutofit2Target undo = target2(20.0F);
    undo.ResGain = 1;
    Fake.Results["Set_params"] = 6;
    EXPECT_EQ(db::Autofit2(undo, 0), 6);
    EXPECT_EQ(TakeCalls(), Calls{"Set_params(1)"});
    EXPECT_EQ(Fake.Ear().Params.matrix_gain[0], 33);
}

TEST_F(Kestal4FamilyTest, Autofit2CorrectsTheLevelOnlyUnderHipro) {
    for (const std::int32_t box : {typeHipro, typeMicrocard, typeSimulation, typeNoahlink}) {
        SCOPED_TRACE(box);
        db::Facade().InterfaceType = box;
        // A curve 8 dB below the target: matrix code 10 drops by 8 (8 dB more gain).
        Fake.Response.fill(50.0F - 8.0F + 30.0F);
        // The previous box's fit left its parameters in the driver; each box starts from zeros.
        Fake.Ear().Params = {};
        TakeCalls();
        ASSERT_EQ(db::Autofit2(target2(20.0F), 0), 0);
        const Calls calls = TakeCalls();
        const bool hipro = box == typeHipro;
        EXPECT_EQ(contains(calls, "Get_FR_array(50)"), hipro);
        // Matrix codes count downwards in dB, so 8 dB more gain is code 10 - 8 = 2. Under the
        // other boxes the curve is not fetched and the fitted 10 stays.
        EXPECT_EQ(Op().P().matrix_gain[0], hipro ? 2 : 10);
    }
}

// Each guided step changes program 0, clamps every code to its range, writes one record for each
// element it covers and ends the list with a record whose Index is paramIndexEnd.
TEST_F(Kestal4FamilyTest, GuidedGainFollowsTheFamilysTable) {
    auto& p = Op().P();
    p.BEQ7_gain[0] = 14;
    p.MPO_level[0] = 1;
    // Longer than any list expected here, so the end record has room. It is refilled before each
    // step so that a stale record cannot pass for a new one.
    std::vector<TParamRec> recs(20, TParamRec{"", 0, 0, 0, channelLeft});
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doHighGain, 4, recs), 0);
    EXPECT_EQ(p.BEQ7_gain[0], 15) << "band codes stop at 15";
    EXPECT_EQ(recs[0].Value, 15);
    // Six records, for bands 7 to 12, come before the end mark.
    EXPECT_EQ(recs[6].Index, paramIndexEnd);

    recs.assign(20, TParamRec{"", 0, 0, 0, channelLeft});
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doMPO, -2, recs), 0);
    // 1 - 2 would be -1; the code stops at 0.
    EXPECT_EQ(p.MPO_level[0], 0);
    EXPECT_STREQ(recs[0].Name, "MPO");
    EXPECT_EQ(recs[0].Index, 0);
    EXPECT_EQ(recs[1].Index, paramIndexEnd);

    recs.assign(20, TParamRec{"", 0, 0, 0, channelLeft});
    // 5 + 3 would be 8, and this family's ratio codes stop at 6. The step covers the third and
    // fourth ratio, reported as elements 2 and 3.
    p.C3_ratio[0] = 5;
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doHHGain, 3, recs), 0);
    EXPECT_EQ(recs[0].Index, 2);
    EXPECT_EQ(recs[1].Index, 3);
    EXPECT_EQ(recs[0].Value, 6) << "ratios stop at 6";
    EXPECT_EQ(recs[2].Index, paramIndexEnd);

    recs.assign(20, TParamRec{"", 0, 0, 0, channelLeft});
    // 46 + 2 stops at 47. The matrix gain comes fifth, after four other records, and as a single
    // value it carries paramIndexScalar where an element number would stand.
    p.matrix_gain[0] = 46;
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doSetLGain, 2, recs), 0);
    EXPECT_STREQ(recs[4].Name, "MatrixGain");
    EXPECT_EQ(recs[4].Index, paramIndexScalar);
    EXPECT_EQ(recs[4].Value, 47);
    EXPECT_EQ(recs[5].Index, paramIndexEnd);
    EXPECT_EQ(Fake.Ear().Params.matrix_gain[0], 47) << "the block reaches the driver";
}
