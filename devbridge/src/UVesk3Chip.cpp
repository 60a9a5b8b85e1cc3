/*
 * Describes the instruments of QuorthVesk3 to TVeskStyleFamily, almost wholly as data. makeTraits
 * starts from the vocabulary, guided gains and fit values of Vesk2 and adds this family's own
 * configuration offsets and program-type rules. As the types lie in one configuration word, the
 * base class can work from those rules and the class overrides just the product reads and writes.
 */
#include "UVesk3Chip.h"

#include "UVesk2Chip.h"
#include "quorthvesk3/Vesk3Records.h"

namespace devbridge {

namespace {

// The first offset is also types.Word in makeTraits, so writing that product word replaces the
// stored program types.
const TProductWords productWords{
    offsetof(Vesk3_Config, ProgramTypes), offsetof(Vesk3_Config, ProductID),
    offsetof(Vesk3_Config, SerialHigh), offsetof(Vesk3_Config, SerialLow)};

TFamilyTraits makeTraits() {
    using namespace vocab;
    TFamilyTraits s;
    s.DllType = dtVesk3;
    s.FamilyPlatformId = 6;
    s.ConfigSize = sizeof(Vesk3_Config);
    s.ParamsSize = sizeof(Vesk3_Params);
    s.ProgramSlots = VeskPrograms;
    s.ProgramCountOffset = 0;
    s.ResponseValues = OutsideResponseValues;
    // Types 1, 2 and 3 go to other inputs than in Vesk2: 1, 2 and 0 here against 4, 1 and 1 there.
    s.PgTypePairs = {{"0", "1"}, {"1", "1"}, {"2", "2"}, {"3", "0"},
                     {"4", "0"}, {"6", "1"}, {"7", "1"}, {"8", "4"}};
    s.Vocabulary = Vesk2ProgramVocabulary(labels::MPO7NoLimit);
    // Unlike in Vesk2, LowBattWarning, ToneFrequency and ToneLevel have configuration fields here,
    // so they are not among the unsupported names.
    for (TParamDef def : {
             Config("ProgramSwitchMode", offsetof(Vesk3_Config, ProgramSwitchMode),
                    labels::SwitchMode2),
             Config("VCSwitch", offsetof(Vesk3_Config, VCSwitch), labels::VCSwitchNoLinear),
             Config("VCLevel", offsetof(Vesk3_Config, VCLevel)),
             Config("DirSpacing", offsetof(Vesk3_Config, DirSpacing), labels::DirSpacing8),
             Config("MicCal", offsetof(Vesk3_Config, MicCal)),
             Config("CalInput", offsetof(Vesk3_Config, CalInput)),
             Config("ManfID", offsetof(Vesk3_Config, ManfID)),
             Config("OutMode", offsetof(Vesk3_Config, OutMode), labels::OutMode2),
             Config("ProgramSwitchTone", offsetof(Vesk3_Config, ProgramSwitchTone), labels::OffOn),
             Config("LowBattWarning", offsetof(Vesk3_Config, LowBattWarning), labels::OffOn),
             Config("ToneFrequency", offsetof(Vesk3_Config, ToneFrequency), labels::ToneFrequency4),
             Config("ToneLevel", offsetof(Vesk3_Config, ToneLevel), labels::ToneLevel4Step6),
             Config("AlgVerMajor", offsetof(Vesk3_Config, AlgVerMajor)),
             Config("AlgVerMinor", offsetof(Vesk3_Config, AlgVerMinor)),
             Product("ProductID", TParamKind::ProductID),
             Product("ProductSN", TParamKind::ProductSN),
             Product("ProductPG", TParamKind::ProductPG),
             Unsupported("PowerOnDelay"),
             Unsupported("MemoryMelodiesIndex"),
         })
        s.Vocabulary.push_back(def);
    TProgramTypeTraits types;
    types.Block = TBlockKind::Config;
    types.Word = {offsetof(Vesk3_Config, ProgramTypes), 4};
    // Rows follow PgTypePairs grouped by input, with one addition: type 4 stands under input 0,
    // where its pair sends it, and under input 2 as well.
    types.Rules = {{{0}, {3, 4}, 4}, {{1}, {0, 1, 6, 7}, 0}, {{2}, {2, 4}, 4}, {{4}, {8}, 8}};
    // Type 5, for one, has no pair; input 1 is also what TVesk2Operation::SetParam uses then.
    types.UnmappedInput = 1;
    s.ProgramType = types;
    s.GuidedGain = Vesk2GuidedGain();
    s.Autofit = Vesk2Autofit(offsetof(Vesk3_Config, VCSwitch));
    // Pairs are offset and width. The three four-byte values start at 18, two bytes earlier than
    // in the Vesk and Vesk2 records.
    s.DetectData = {sizeof(Vesk3_Detect_data), {0, 2}, {6, 2}, {18, 4}, {22, 4}, {26, 4}};
    return s;
}

}  // namespace

const TFamilyTraits& Vesk3Traits() {
    static const TFamilyTraits traits = makeTraits();
    return traits;
}

TVesk3Operation::TVesk3Operation(const TVeskDriverTable& T)
    : TVeskStyleFamily(Vesk3Traits(), T, VeskRoles(T, false)) {}

void TVesk3Operation::ReadProduct(TParamKind Kind) {
    ReadProductWords(*this, Kind, productWords);
}
void TVesk3Operation::WriteProduct(TParamKind Kind) {
    WriteProductWords(*this, Kind, productWords);
}

}  // namespace devbridge
