/*
 * Describes one chip family as data: where each named parameter sits in the driver's records,
 * which limits apply and how program types, guided gains and autofit use those places. Small
 * helpers turn field and word indexes into offsets, and makeTraits collects them in one
 * TFamilyTraits. BrannicTraits builds that description once, and the constructor hands it with the
 * driver table and the product offsets to TPlainProductFamily. A change of behaviour here is
 * therefore mostly a change of a table entry.
 */
#include "UBrannicChip.h"

#include "brannic/BrannicRecords.h"

namespace devbridge {

namespace {

// Feeds both the field offsets and ProgramSlots, which must agree on the number of programs.
constexpr int slots = BrannicPrograms;
constexpr std::uint16_t field(int f) {
    return FieldAt(f, slots);
}
// Byte offset of a 16-bit word counted from the start of the config record: word 5 starts at byte
// 10.
constexpr std::uint16_t word(int w) {
    return static_cast<std::uint16_t>(2 * w);
}
// Byte offset of a 32-bit entry, counted from the Long member: entry 3 lies 12 bytes into it. Its
// indexes are not interchangeable with those of word().
constexpr std::uint16_t longWord(int l) {
    return static_cast<std::uint16_t>(offsetof(Brannic_Config, Long) + 4 * l);
}
// The values are matched by position and share one type, so the compiler would not notice the high
// and low serial words being swapped.
const TProductWords productWords{
    longWord(BrannicLong::ProgramTypes), longWord(BrannicLong::ProductID),
    longWord(BrannicLong::SerialHigh), longWord(BrannicLong::SerialLow)};

// F indexes belong in field() and W indexes in word(). Both helpers take a plain int, so a mix-up
// compiles and addresses the wrong place.
TFamilyTraits makeTraits() {
    using namespace vocab;
    namespace F = BrannicField;
    namespace W = BrannicWord;
    TFamilyTraits s;
    s.DllType = dtBrannic;
    s.FamilyPlatformId = 9;
    // Record sizes follow the driver's structs by sizeof, while the word() offsets rest on the
    // BrannicWord constants; the two must describe the same layout.
    s.ConfigSize = sizeof(Brannic_Config);
    s.ParamsSize = sizeof(Brannic_Params);
    s.ProgramSlots = slots;
    s.ProgramCountOffset = word(W::number_of_programs);
    s.ResponseValues = OutsideResponseValues;
    // Several keys share a value, so the map cannot be reversed by itself: "0", "2", "3", "6" and
    // "7" all give "1". The program type rules below list the way back and must be kept in step.
    s.PgTypePairs = {{"0", "1"}, {"1", "6"}, {"2", "1"}, {"3", "1"}, {"4", "2"},
                     {"5", "4"}, {"6", "1"}, {"7", "1"}, {"8", "6"}};
    // The order of fields within an entry matters: guided gains pick them by index, so Ratio's 0
    // and 1 are Ratio0 and Ratio1.
    s.Vocabulary = {
        ProgramType(labels::ProgramTypes),
        Program("InputMux", {field(F::InputMux)}, labels::InputMux8),
        Program("PreGain", {field(F::PreGain0), field(F::PreGain1)}, labels::PreGain8),
        Program("Ratio", {field(F::Ratio0), field(F::Ratio1)}, labels::Ratio7),
        Program("LTH", {field(F::LTH)}, labels::LTH7From45),
        Program("LowCut", {field(F::LowCut)}, labels::LowCut7),
        Program("HighCut", {field(F::HighCut)}, labels::HighCut7),
        Program("MPO", {field(F::MPO)}, labels::MPO7Step4),
        Program("FBCEnable", {field(F::FBCEnable)}, labels::OffOn),
        Config("NoiseRDC", word(W::NoiseRDC), labels::OffOn),
        Program("MatrixGain", {field(F::MatrixGain)}, labels::MatrixGain48),
        Program("BEQGain", FieldsAt(F::BEQGain1, F::BEQBands, slots), labels::BEQGain16Step2),
        LabelsOnly("BEQFR", labels::Bands12),
        Unsupported("PowerOnDelay"),
        Unsupported("ProgramSwitchMode"),
        Config("VCSwitch", word(W::VCSwitch), labels::VCSwitch2),
        Config("VCLevel", word(W::VCLevel)),
        Unsupported("DirSpacing"),
        Program("MicCal", {field(F::MicCal)}, labels::MicCal32),
        Program("CalInput", {field(F::CalInput)}, labels::CalInput2),
        Config("ManfID", word(W::ManfID)),
        Product("ProductID", TParamKind::ProductID),
        Product("ProductSN", TParamKind::ProductSN),
        Product("ProductPG", TParamKind::ProductPG),
        Unsupported("MemoryMelodiesIndex"),
        Config("OutMode", word(W::OutMode), labels::OutMode2),
        Config("ToneFrequency", word(W::ToneFrequency), labels::ToneFrequency4),
        Config("ToneLevel", word(W::ToneLevel), labels::ToneLevel4Step6),
        Config("ProgramSwitchTone", word(W::ProgramSwitchTone), labels::OffOn),
        Config("LowBattWarning", word(W::LowBattWarning), labels::OffOn),
        Unsupported("AlgVerMajor"),
        Unsupported("AlgVerMinor"),
        Config("VCRange", word(W::VCRange), labels::VCRange5),
        Config("ATC", word(W::ATC)),
        Config("CoilPGM", word(W::CoilPGM)),
        Config("T1DIR", word(W::T1DIR)),
        Config("T2DIR", word(W::T2DIR)),
        Config("T3DIR", word(W::T3DIR)),
        Config("T1POS", word(W::T1POS)),
        Config("T2POS", word(W::T2POS)),
        Config("T3POS", word(W::T3POS)),
        Config("HCMAP", word(W::HCMAP)),
        Config("LCMAP", word(W::LCMAP)),
        Config("TKMAP", word(W::TKMAP)),
        Config("MPOMAP", word(W::MPOMAP)),
        Config("TimeConst", word(W::TimeConst)),
        Config("Mic_Expansion", word(W::NoiseRDC)),
    };

    TProgramTypeTraits types;
    types.Block = TBlockKind::Config;
    types.Word = {longWord(BrannicLong::ProgramTypes), 4};
    // The middle lists reverse PgTypePairs: types 1 and 8 map to "6" there, and the rule for 6
    // lists {1, 8}. The last number of each rule is a member of its own list.
    types.Rules = {{{0, 2}, {4}, 4}, {{1}, {0, 2, 3, 6, 7}, 0}, {{4}, {5}, 5}, {{6}, {1, 8}, 1}};
    types.UnmappedInput = 1;
    s.ProgramType = types;

    // The last number of each Gain is the highest option index, so 48 matrix gain options give 47.
    // Single-field names use -1, -1 in place of an index range. Bands 0 to 5 and 6 to 11 split the
    // twelve bands into low and high.
    auto& gg = s.GuidedGain;
    gg[ggLowGain] = {vocab::Gain("BEQGain", 0, 5, 15)};
    gg[ggHighGain] = {vocab::Gain("BEQGain", 6, 11, 15)};
    gg[ggHGainOver4K] = {vocab::Gain("BEQGain", 8, 11, 15)};
    gg[ggHGainOver3K] = {vocab::Gain("BEQGain", 6, 11, 15)};
    gg[ggOverallGain] = {vocab::Gain("MatrixGain", -1, -1, 47)};
    gg[ggMPO] = {vocab::Gain("MPO", -1, -1, 6)};
    gg[ggLHGain] = {vocab::Gain("Ratio", 0, 0, 6)};
    gg[ggHHGain] = {vocab::Gain("Ratio", 1, 1, 6)};
    gg[ggFBCEnable] = {vocab::FeedbackValue()};
    gg[ggSetHGain] = {vocab::Gain("Ratio", 0, 1, 6)};
    // One operation changes two parameters: both ratios by subtraction, and the matrix gain in the
    // default way.
    gg[ggSetLGain] = {vocab::Gain("Ratio", 0, 1, 6, TGainChange::Subtract),
                      vocab::Gain("MatrixGain", -1, -1, 47)};
    gg[ggOptimise] = {vocab::Gain("BEQGain", 3, 6, 15)};

    TAutofitTraits fit;
    fit.VCEnableOffset = word(W::VCSwitch);
    fit.FromProgram = {field(F::InputMux), field(F::PreGain0), field(F::PreGain1)};
    // FixedAfter below gives FBCEnable the value 1, against 0 here, so the two lists must stay
    // separate: whichever is applied last decides the final state.
    fit.Slot0Fixed = {{field(F::LTH), 1}, {field(F::FBCEnable), 0}};
    // The second argument is a count. LowCut's index can serve as one because InputMux is field 0,
    // and LowCut itself is left out.
    fit.Fitted = FieldsAt(F::InputMux, F::LowCut, slots);  // fields 0 to 5
    // The + 1 makes the range include MPO, along with everything between it and the first band.
    for (std::uint16_t f : FieldsAt(F::BEQGain1, F::MPO - F::BEQGain1 + 1, slots))
        fit.Fitted.push_back(f);
    fit.Fitted.push_back(field(F::CalInput));
    fit.FixedAfter = {{field(F::FBCEnable), 1}};
    fit.Bands = FieldsAt(F::BEQGain1, F::BEQBands, slots);
    // The same ceiling as the BEQGain entries of the guided gains; change them together.
    fit.BandMax = 15;
    fit.MatrixGain = field(F::MatrixGain);
    s.Autofit = fit;

    // Only the size follows the struct. The number pairs are literals and need checking by hand if
    // the driver's detect record changes.
    s.DetectData = {sizeof(Brannic_Detect_data), {0, 2}, {6, 2}, {20, 4}, {24, 4}, {28, 4}};
    return s;
}

}  // namespace

const TFamilyTraits& BrannicTraits() {
    // Built on the first call and kept until the program ends, so every object of the family
    // shares one description.
    static const TFamilyTraits traits = makeTraits();
    return traits;
}

// The driver table is passed in rather than bound here, so real exports and a test's fakes run
// with the same traits.
TBrannicOperation::TBrannicOperation(const TPlainDriverTable& T)
    : TPlainProductFamily(BrannicTraits(), T, productWords) {}

}  // namespace devbridge
