/*
 * Describes the Sorvel instruments to the chip-family pattern as a table of traits and adds the
 * behaviour that depends on the instrument itself. makeTraits turns record positions into byte
 * offsets and ties them to labels, gain limits and autofit lists; the constructor hands the result
 * to the base class. GetParam and GetParamDetail adjust the base's answers by the algorithm
 * version in the configuration block. GetDataLog can restore the instrument's settings only after
 * ReadParam has succeeded once, which BlocksRead records.
 */
#include "USorvelChip.h"

#include <strings.h>

#include <cstring>

#include "sorvel/SorvelRecords.h"

namespace devbridge {

namespace {

constexpr int slots = SorvelPrograms;
// A field holds one 16-bit word per program, so field f starts at byte f * slots * 2, and a
// program's own element lies 2 * program bytes further.
constexpr std::uint16_t field(int f) {
    return FieldAt(f, slots);
}
constexpr std::uint16_t word(int w) {
    return static_cast<std::uint16_t>(2 * w);
}
constexpr std::uint16_t longWord(int l) {
    return static_cast<std::uint16_t>(offsetof(Sorvel_Config, Long) + 4 * l);
}
// The first word is also the program-type word in makeTraits, so writing ProductPG replaces the
// types of all programs.
const TProductWords productWords{longWord(SorvelLong::ProgramTypes),
                                 longWord(SorvelLong::ProductID), longWord(SorvelLong::SerialHigh),
                                 longWord(SorvelLong::SerialLow)};

// An entry's position is the stored input number, so the NULL entries must stay: without them
// Noise Generator would move from 10 to 7.
const char* const inputMux14[14] = {"MIC1",
                                    "DAI",
                                    "TC+",
                                    "MIC2",
                                    "Fixed Directional - Cardioid",
                                    "Fixed Directional - SuperCardioid",
                                    "Fixed Directional - HyperCardioid",
                                    "NULL",
                                    "NULL",
                                    "NULL",
                                    "Noise Generator",
                                    "MIC1 + TC+",
                                    "MIC1 + DAI",
                                    "MIC1 + Noise Generator"};
const char* const vcSwitch[3] = {"VC Disabled", "Analog VC Enabled", "Digital VC Enabled"};

// Program-type rules by algorithm version.
std::vector<TProgramTypeRule> typeRules(std::int16_t version) {
    // Each rule gives inputs, the types that fit them, and the type to answer otherwise. With
    // input 0 a stored 6 stays 6, while a stored 4 becomes 0.
    std::vector<TProgramTypeRule> rules = {{{0}, {0, 1, 2, 3, 6, 7}, 0},
                                           {{2}, {4}, 4},
                                           {{5}, {8}, 8},
                                           {{10}, {9}, 9},
                                           {{11}, {5}, 5},
                                           {{13}, {10}, 10}};
    // Version 4 adds inputs 1 and 7, version 5 adds 1 and 4, and other versions add 4 alone. No
    // input then stands in two rules, so their order does not matter.
    if (version == 4 || version == 5) rules.push_back({{1}, {4}, 4});
    if (version == 4) rules.push_back({{7}, {8}, 8});
    if (version != 4) rules.push_back({{4}, {8}, 8});
    return rules;
}

TFamilyTraits makeTraits() {
    using namespace vocab;
    namespace F = SorvelField;
    namespace W = SorvelWord;
    TFamilyTraits s;
    s.DllType = dtSorvel;
    s.FamilyPlatformId = 10;
    s.ConfigSize = sizeof(Sorvel_Config);
    s.ParamsSize = sizeof(Sorvel_Params);
    s.ProgramSlots = slots;
    s.ProgramCountOffset = word(W::number_of_programs);
    s.ResponseValues = OutsideResponseValues;
    // The reverse of typeRules, from type to input: type 8 goes to input 5, and the rule for input
    // 5 answers 8. The two tables must agree.
    s.PgTypePairs = {{"0", "0"}, {"1", "0"}, {"2", "0"}, {"3", "0"},  {"4", "2"},  {"5", "11"},
                     {"6", "0"}, {"7", "0"}, {"8", "5"}, {"9", "10"}, {"10", "13"}};
    // ADSense and ADSens name the same word, the second without labels. TimeConst offers only the
    // first 9 of its 16 labels.
    s.Vocabulary = {
        ProgramType(labels::ProgramTypes),
        Program("InputMux", {field(F::InputMux)}, labels::InputMux16),
        Program("PreGain", {field(F::PreGain0), field(F::PreGain1)}, labels::PreGain8),
        Program("Ratio", FieldsAt(F::Ratio1, F::Channels, slots), labels::Ratio16),
        Program("LTH", FieldsAt(F::LTH1, F::Channels, slots), labels::LTH8),
        Program("MPO", FieldsAt(F::MPO1, F::Channels, slots), labels::MPO12),
        Program("FBCEnable", {field(F::FBCEnable)}, labels::OffOn),
        Program("NoiseRDC", {field(F::NoiseRDC)}, labels::NoiseRDC4),
        Program("TimeConst", {field(F::TimeConst)},
                std::span<const char* const>(labels::TimeConstDCD16, 9)),
        Program("MatrixGain", {field(F::MatrixGain)}, labels::MatrixGain48),
        Program("BEQGain", FieldsAt(F::BEQGain1, F::BEQBands, slots), labels::EvenSteps21),
        LabelsOnly("BEQFR", labels::Bands12),
        Config("PowerOnDelay", word(W::PowerOnDelay), labels::PowerOnDelay4),
        Config("ProgramSwitchMode", word(W::ProgramSwitchMode), labels::SwitchMode2),
        Config("VCSwitch", word(W::VCSwitch), vcSwitch),
        Config("VCLevel", word(W::VCLevel)),
        Config("DirSpacing", word(W::DirSpacing), labels::DirSpacing8),
        Config("ADSense", word(W::ADSense), labels::ADSense4),
        Config("MicCal", word(W::MicCal), labels::MicCal32),
        Config("CalInput", word(W::CalInput), labels::CalInput2),
        Config("ManfID", word(W::ManfID)),
        Product("ProductID", TParamKind::ProductID),
        Product("ProductSN", TParamKind::ProductSN),
        Product("ProductPG", TParamKind::ProductPG),
        Unsupported("MemoryMelodiesIndex"),
        Unsupported("OutMode"),
        Config("ToneFrequency", word(W::ToneFrequency), labels::ToneFrequency4),
        Config("ToneLevel", word(W::ToneLevel), labels::ToneLevel4Step5),
        Config("ProgramSwitchTone", word(W::ProgramSwitchTone), labels::OffOn),
        Config("LowBattWarning", word(W::LowBattWarning), labels::OffOn),
        Config("AlgVerMajor", word(W::AlgVerMajor)),
        Config("AlgVerMinor", word(W::AlgVerMinor)),
        Config("VCRange", word(W::VCRange), labels::VCRange5),
        Config("EnableHPmode", word(W::EnableHPmode), labels::DisabledEnabled),
        Config("ATC", word(W::ATC)),
        Config("ADSens", word(W::ADSense)),
        Config("ToneReference", word(W::ToneReference)),
        Config("NoiseLevel", word(W::NoiseLevel)),
        Config("POL", word(W::POL)),
    };

    // The rules depend on the instrument's version; GetParam picks them.
    TProgramTypeTraits types;
    types.Block = TBlockKind::Config;
    types.Word = {longWord(SorvelLong::ProgramTypes), 4};
    types.UnmappedInput = 0;
    s.ProgramType = types;

    auto& gg = s.GuidedGain;
    // The upper bounds are label indexes, not decibels: 15 is the last entry of Ratio16 and 11 the
    // last of MPO12. If a label table changes length, its bound here must follow.
    gg[ggLowGain] = {vocab::Gain("BEQGain", 0, 5, 20)};
    gg[ggHighGain] = {vocab::Gain("BEQGain", 6, 11, 20)};
    gg[ggHGainOver4K] = {vocab::Gain("BEQGain", 8, 11, 20)};
    gg[ggHGainOver3K] = {vocab::Gain("BEQGain", 6, 11, 20)};
    gg[ggOverallGain] = {vocab::Gain("MatrixGain", -1, -1, 47)};
    gg[ggMPO] = {vocab::Gain("MPO", 0, 7, 11)};
    gg[ggLHGain] = {vocab::Gain("Ratio", 0, 3, 15)};
    gg[ggHHGain] = {vocab::Gain("Ratio", 4, 7, 15)};
    gg[ggFBCEnable] = {vocab::FeedbackValue()};
    gg[ggSetHGain] = {vocab::Gain("Ratio", 0, 7, 15)};
    // One request makes two opposite changes: a value of 2 takes a ratio index from 5 to 3 and the
    // matrix gain from 20 to 22.
    gg[ggSetLGain] = {vocab::Gain("Ratio", 0, 7, 15, TGainChange::Subtract),
                      vocab::Gain("MatrixGain", -1, -1, 47)};
    gg[ggOptimise] = {vocab::Gain("BEQGain", 3, 6, 20)};

    TAutofitTraits fit;
    fit.VCEnableOffset = word(W::VCSwitch);
    fit.FromProgram = {field(F::InputMux), field(F::PreGain0), field(F::PreGain1)};
    for (std::uint16_t lth : FieldsAt(F::LTH1, F::Channels, slots))
        fit.Slot0Fixed.push_back({lth, 2});
    fit.Slot0Fixed.push_back({field(F::FBCEnable), 0});
    // MatrixGain + 1 is the right count only while InputMux is field 0.
    fit.Fitted = FieldsAt(F::InputMux, F::MatrixGain + 1, slots);  // fields 0 to 39
    fit.Fitted.push_back(field(F::TimeConst));
    fit.FixedAfter = {{field(F::FBCEnable), 1}, {field(F::NoiseRDC), 2}};
    fit.Bands = FieldsAt(F::BEQGain1, F::BEQBands, slots);
    fit.BandMax = 20;
    fit.MatrixGain = field(F::MatrixGain);
    s.Autofit = fit;

    // After the record size come offset and width pairs. The 32-bit words at 18, 22 and 26 are not
    // on multiples of 4.
    s.DetectData = {sizeof(Sorvel_Detect_data), {0, 2}, {6, 2}, {18, 4}, {22, 4}, {26, 4}};
    return s;
}

bool named(const char* Name, const char* Wanted) {
    return Name != nullptr && strcasecmp(Name, Wanted) == 0;
}

}  // namespace

const TFamilyTraits& SorvelTraits() {
    static const TFamilyTraits traits = makeTraits();
    return traits;
}

TSorvelOperation::TSorvelOperation(const TPlainDriverTable& T)
    : TPlainDriverFamily(SorvelTraits(), T) {}

std::int16_t TSorvelOperation::AlgVerMajor() {
    return static_cast<std::int16_t>(
        ReadWord(TBlockKind::Config, {word(SorvelWord::AlgVerMajor), 2}));
}

void TSorvelOperation::InputMuxDetail(const char* Name) {
    // The name is tested first, so the version is read only for InputMux. The maximum of 13 set
    // below is the last index of inputMux14.
    if (!named(Name, "InputMux") || AlgVerMajor() != 4) return;
    SetOptionLabels(inputMux14);
    Detail.Max = 13;
    Detail.Min = 0;
}

std::int16_t TSorvelOperation::GetParam(const char* Name, void*& Address, std::int32_t& Count) {
    if (!named(Name, "PgType")) {
        // The base answers first; the version 4 labels must go in afterwards to be what remains in
        // Detail.
        const std::int16_t r = TPlainDriverFamily::GetParam(Name, Address, Count);
        InputMuxDetail(Name);
        return r;
    }
    // The rule list is a temporary that lives until this call returns, so the callee must not keep
    // the span.
    AnswerProgramType(*this, ProgramTypeOf(CurrentPg), typeRules(AlgVerMajor()), Address, Count);
    return 0;
}

std::int16_t TSorvelOperation::GetParamDetail(const char* Name, TPA*& Address) {
    const std::int16_t r = TPlainDriverFamily::GetParamDetail(Name, Address);
    InputMuxDetail(Name);
    return r;
}

std::int16_t TSorvelOperation::GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                                          std::int32_t) {
    return GuardedIntFRArray(Level, Points);
}

std::int16_t TSorvelOperation::SetValidationMode(std::int32_t Mode) {
    return Table.SetValidationMode(static_cast<std::int16_t>(Mode));
}

std::int16_t TSorvelOperation::PlayTone(std::int16_t Frequency, std::int16_t Level,
                                        std::int16_t Duration) {
    return Table.PlayTone(Frequency, Level, Duration);
}

std::int16_t TSorvelOperation::ReadParam() {
    const std::int16_t r = TPlainDriverFamily::ReadParam();
    // A failed read must not set the flag, because GetDataLog loads these blocks into the
    // instrument.
    if (r == 0) BlocksRead = true;
    return r;
}

std::int16_t TSorvelOperation::GetDataLog(TDataLogStruct* Log) {
    // Zeroed so that a driver call that fails without writing leaves zeros to decode, not stray
    // memory.
    Sorvel_DataLog record{};
    const std::int16_t code = Table.Get_DataLog(1, &record);
    // The log read leaves the instrument without its settings and audio path. They go back only
    // from blocks read from this instrument: the driver's own copies may be empty, and a load of
    // those would set the largest gain and no MPO limit.
    if (code == 0 && BlocksRead) {
        // These two calls fill the driver's copies that Load sends, so they must precede it; audio
        // comes on last, for the current program. The results of all four calls are dropped, and
        // the caller sees only the code of the log read.
        Table.Set_params(1, Params.data());
        Table.Set_config(1, Config.data());
        Table.Load(-1);
        Table.Audio_on(static_cast<std::int16_t>(CurrentPg));
    }
    // A null Log skips only the decoding, not the read or the restore. The record is decoded after
    // a failed read too, so the returned code tells whether it means anything.
    if (Log != nullptr)
        DecodeDataLog(std::as_bytes(std::span<const Sorvel_DataLog, 1>(&record, 1)), *Log);
    return code;
}

void TSorvelOperation::ReadProduct(TParamKind Kind) {
    ReadProductWords(*this, Kind, productWords);
}
void TSorvelOperation::WriteProduct(TParamKind Kind) {
    WriteProductWords(*this, Kind, productWords);
}

}  // namespace devbridge
