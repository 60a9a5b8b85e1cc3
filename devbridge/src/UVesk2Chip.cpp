/*
 * Describes the platform 5 instruments to the shared TVeskStyleFamily code and replaces the steps
 * where they differ. makeTraits gathers record sizes, parameter names with their offsets, guided
 * gains and fit values into one table, which the constructor hands to the base class. Program
 * types are the exception: they lie as four-bit values across two configuration words that also
 * hold ManfID and ProductPG, so GetParam and SetParam treat PgType themselves and pass other names
 * on. Vesk3 builds on the vocabulary, gain and fit functions here, so a change to them reaches
 * that family too.
 */
#include "UVesk2Chip.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace devbridge {

namespace {

constexpr int slots = VeskPrograms;
// Ties FieldAt to the slot count that the FieldsAt calls below also pass, so single fields and
// lists of fields agree on the layout.
constexpr std::uint16_t field(int f) {
    return FieldAt(f, slots);
}
constexpr std::uint16_t typesHigh = offsetof(Vesk2_Config, ManfID);
constexpr std::uint16_t typesLow = offsetof(Vesk2_Config, ProductPG);

const char* const mpoLabels[7] = {"NO limit", "MUO", "-4dB", "-8dB", "-12dB", "-16dB", "-20dB"};
// Sixteen labels, indices 0 to 15; the last index equals BandMax in Vesk2Autofit, so the two
// change together.
const char* const beqGain[16] = {"0",  "4",  "8",  "12", "15", "18", "21", "23",
                                 "25", "27", "29", "31", "33", "35", "37", "39"};

// These are the PgTypePairs grouped by input: types 0, 2, 3, 6 and 7 map to input 1, and the row
// for input 1 lists the same types. A new pair needs its type in the matching row.
const std::vector<TProgramTypeRule> typeRules = {
    {{0}, {4}, 4},
    {{1}, {0, 2, 3, 6, 7}, 0},
    {{4}, {1, 8}, 1},
};

TFamilyTraits makeTraits() {
    using namespace vocab;
    TFamilyTraits s;
    s.DllType = dtVesk2;
    s.FamilyPlatformId = 5;
    s.ConfigSize = sizeof(Vesk2_Config);
    s.ParamsSize = sizeof(Vesk2_Params);
    s.ProgramSlots = slots;
    s.ProgramCountOffset = 0;
    s.ResponseValues = OutsideResponseValues;
    s.PgTypePairs = {{"0", "1"}, {"1", "4"}, {"2", "1"}, {"3", "1"},
                     {"4", "0"}, {"6", "1"}, {"7", "1"}, {"8", "4"}};
    s.Vocabulary = Vesk2ProgramVocabulary(mpoLabels);
    auto cfg = [](const char* name, std::uint16_t at, TLabelTable l = {}) {
        return Config(name, at, l);
    };
    // Mic_Expansion names the same field as NoiseRDC in the shared vocabulary, so setting either
    // one changes both.
    for (TParamDef def : {
             Program("Mic_Expansion", {field(Vesk2Field::NoiseRDC)}),
             cfg("ProgramSwitchMode", offsetof(Vesk2_Config, ProgramSwitchMode),
                 labels::SwitchMode2),
             cfg("VCSwitch", offsetof(Vesk2_Config, VCSwitch), labels::VCSwitchNoLinear),
             cfg("VCLevel", offsetof(Vesk2_Config, VCLevel)),
             cfg("DirSpacing", offsetof(Vesk2_Config, DirSpacing), labels::DirSpacing8),
             cfg("MicCal", offsetof(Vesk2_Config, MicCal)),
             cfg("CalInput", offsetof(Vesk2_Config, CalInput)),
             cfg("ManfID", offsetof(Vesk2_Config, ManfID)),
             cfg("OutMode", offsetof(Vesk2_Config, OutMode), labels::OutMode2),
             cfg("ProgramSwitchTone", offsetof(Vesk2_Config, ProgramSwitchTone), labels::OffOn),
             cfg("AlgVerMajor", offsetof(Vesk2_Config, AlgVerMajor)),
             cfg("AlgVerMinor", offsetof(Vesk2_Config, AlgVerMinor)),
             Product("ProductID", TParamKind::ProductID),
             Product("ProductSN", TParamKind::ProductSN),
             Product("ProductPG", TParamKind::ProductPG),
         })
        s.Vocabulary.push_back(def);
    for (const char* name :
         {"PowerOnDelay", "MemoryMelodiesIndex", "ToneFrequency", "ToneLevel", "LowBattWarning"})
        s.Vocabulary.push_back(Unsupported(name));
    s.GuidedGain = Vesk2GuidedGain();
    s.Autofit = Vesk2Autofit(offsetof(Vesk2_Config, VCSwitch));
    s.DetectData = {sizeof(Vesk_Detect_data), {0, 2}, {6, 2}, {20, 4}, {24, 4}, {28, 4}};
    return s;
}

// Ignores case; a null name is no match and goes on to the base class.
bool isPgType(const char* Name) {
    return Name != nullptr && strcasecmp(Name, "PgType") == 0;
}

}  // namespace

std::vector<TParamDef> Vesk2ProgramVocabulary(TLabelTable MPOLabels) {
    using namespace vocab;
    namespace F = Vesk2Field;
    return {
        ProgramType(labels::ProgramTypes),
        Program("InputMux", {field(F::InputMux)}, labels::InputMux8),
        Program("PreGain", {field(F::PreGain)}, labels::PreGain4),
        Program("Ratio", FieldsAt(F::Ratio1, F::Channels, slots), labels::Ratio16),
        Program("LTH", FieldsAt(F::LTH1, F::Channels, slots), labels::LTH7From40),
        Program("MPO", {field(F::MPO)}, MPOLabels),
        Program("FBCEnable", {field(F::FBCEnable)}, labels::OffOn),
        Program("NoiseRDC", {field(F::NoiseRDC)}, labels::NoiseRDC4),
        Program("TimeConst", {field(F::TimeConst)}, labels::TimeConstDCD16),
        Program("MatrixGain", {field(F::MatrixGain)}, labels::MatrixGain48),
        Program("BEQGain", FieldsAt(F::BEQGain1, F::BEQBands, slots), beqGain),
        LabelsOnly("BEQFR", labels::Bands12),
    };
}

TGuidedGainTable Vesk2GuidedGain() {
    return vocab::FourChannelGuidedGain(15, 6);
}

// The offset is an argument because VCSwitch belongs to the configuration record, which Vesk2 and
// Vesk3 define separately.
TAutofitTraits Vesk2Autofit(std::uint16_t VCSwitchOffset) {
    namespace F = Vesk2Field;
    TAutofitTraits fit;
    fit.VCEnableOffset = VCSwitchOffset;
    fit.FromProgram = {field(F::InputMux), field(F::PreGain), field(F::TimeConst)};
    for (std::uint16_t lth : FieldsAt(F::LTH1, F::Channels, slots))
        fit.Slot0Fixed.push_back({lth, 2});
    fit.Slot0Fixed.push_back({field(F::NoiseRDC), 0});
    fit.Slot0Fixed.push_back({field(F::FBCEnable), 0});
    // The count runs from field 0 up to FBCEnable, so this holds as long as FBCEnable keeps the
    // highest field number. It gets fixed values instead: 0 in Slot0Fixed and 1 in FixedAfter.
    fit.Fitted = FieldsAt(0, F::FBCEnable, slots);  // every field but FBCEnable
    fit.FixedAfter = {{field(F::FBCEnable), 1}};
    fit.Bands = FieldsAt(F::BEQGain1, F::BEQBands, slots);
    fit.BandMax = 15;
    fit.MatrixGain = field(F::MatrixGain);
    return fit;
}

const TFamilyTraits& Vesk2Traits() {
    static const TFamilyTraits traits = makeTraits();
    return traits;
}

// The true flag sets this family's roles apart from those of TVeskOperation, which passes false
// with the same default driver table.
TVesk2Operation::TVesk2Operation(const TVeskDriverTable& T)
    : TVeskStyleFamily(Vesk2Traits(), T, VeskRoles(T, true)) {}

std::int16_t TVesk2Operation::Mute() {
    return MuteAfterAudioOn();
}

// An Id of -1 stands for platform 5. PlatformId takes the new value whatever the driver answers,
// and the driver's answer is returned.
std::int16_t TVesk2Operation::SetPlatformId(std::int32_t Id) {
    if (Id == -1) Id = 5;
    const std::int16_t r = Table.set_platform_id(static_cast<std::int16_t>(Id));
    PlatformId = Id;
    return r;
}

// Program p has bits 4p to 4p+3. With 4 in the high word and 48 in the low one the result is
// 0x430: type 0 for program 0, 3 for program 1 and 4 for program 2.
std::int32_t TVesk2Operation::ProgramTypeWord() {
    return ReadWord(TBlockKind::Config, {typesHigh, 2}) * 256 +
           ReadWord(TBlockKind::Config, {typesLow, 2});
}

// Splits the word so that ProgramTypeWord joins it again: 0x430 is 1072, stored as 4 and 48. Both
// words are replaced, so ManfID and ProductPG change with the types.
void TVesk2Operation::SetProgramTypeWord(std::int32_t T) {
    WriteWord(TBlockKind::Config, {typesHigh, 2}, T / 256);
    WriteWord(TBlockKind::Config, {typesLow, 2}, T % 256);
}

std::int16_t TVesk2Operation::GetParam(const char* Name, void*& Address, std::int32_t& Count) {
    if (!isPgType(Name)) return TVeskStyleFamily::GetParam(Name, Address, Count);
    const std::int32_t T = ProgramTypeWord();
    // The clamp keeps the shift within the slots: a CurrentPg below 0 reads program 0 and one past
    // the end reads the last slot.
    const int shift = 4 * std::clamp(CurrentPg, 0, slots - 1);
    // The type words are also ManfID and ProductPG: a read answers the type the input fits and
    // writes nothing.
    AnswerProgramType(*this, static_cast<std::int16_t>((T >> shift) & 0xF), typeRules, Address,
                      Count);
    return 0;
}

// Records are handled one at a time in their order, so a later record for the same value wins.
// CurrentPg is moved during the loop and put back at the end.
std::int16_t TVesk2Operation::SetParam(std::span<const TParamRec> Records) {
    const std::int32_t saved = CurrentPg;
    for (const TParamRec& record : Records) {
        if (!isPgType(record.Name)) {
            TVeskStyleFamily::SetParam({&record, 1});
            continue;
        }
        const std::string mapped = PgTypeMap.GetValue(std::to_string(record.Value));
        // A type without a mapping gets input 1.
        const std::int32_t input = mapped.empty() ? 1 : std::atoi(mapped.c_str());
        // Pg -1 means the programs from 0 to HighestProgram; another value names a single program.
        const std::int32_t from = record.Pg == -1 ? 0 : record.Pg;
        const std::int32_t to = record.Pg == -1 ? HighestProgram() : record.Pg;
        for (std::int32_t p = from; p <= to; ++p) {
            if (!ValidProgram(p)) continue;
            CurrentPg = p;
            const int shift = 4 * p;
            // Clears the program's four bits and puts the new type there, leaving its neighbours
            // alone. Type 4 for program 2 shifts by 8, giving 0x400 in an empty word, and its
            // mapped input is 0.
            SetProgramTypeWord((ProgramTypeWord() & ~(0xF << shift)) |
                               ((record.Value & 0xF) << shift));
            std::int32_t element = record.Index;
            // FindParam runs after CurrentPg is set to p, so the input belongs to the program
            // whose type was just stored. If InputMux is not found, the type stays stored and the
            // input is left as it was.
            if (TLocated at = FindParam("InputMux", element)) {
                const auto v = static_cast<std::int16_t>(input);
                std::memcpy(at.Address, &v, 2);
            }
        }
    }
    CurrentPg = saved;
    return 0;
}

void TVesk2Operation::ReadProduct(TParamKind Kind) {
    auto word = [&](std::size_t at, std::uint8_t width) {
        return ReadWord(TBlockKind::Config, {static_cast<std::uint16_t>(at), width});
    };
    switch (Kind) {
        case TParamKind::ProductID:
            ProductID = ProductWord(word(offsetof(Vesk2_Config, ProductID), 4));
            break;
        case TParamKind::ProductPG:
            ProductPG = word(offsetof(Vesk2_Config, ProductPG), 2);
            break;
        case TParamKind::ProductSN:
            // Joined in unsigned arithmetic, so a large high word wraps instead of overflowing a
            // signed int: 2 and 5 give 131077.
            ProductSN = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(word(offsetof(Vesk2_Config, SerialHigh), 2)) * 65536u +
                static_cast<std::uint32_t>(word(offsetof(Vesk2_Config, SerialLow), 4)));
            break;
        default:
            break;
    }
}

void TVesk2Operation::WriteProduct(TParamKind Kind) {
    auto put = [&](std::size_t at, std::uint8_t width, std::int32_t v) {
        WriteWord(TBlockKind::Config, {static_cast<std::uint16_t>(at), width}, v);
    };
    switch (Kind) {
        case TParamKind::ProductID:
            put(offsetof(Vesk2_Config, ProductID), 4, ProductID);
            break;
        case TParamKind::ProductPG:
            put(offsetof(Vesk2_Config, ProductPG), 2, ProductPG);
            break;
        case TParamKind::ProductSN:
            // Quotient and remainder match the sum in ReadProduct, for negative numbers too: -1 is
            // stored as 0 and -1, and the four-byte low word brings -1 back.
            put(offsetof(Vesk2_Config, SerialHigh), 2, ProductSN / 65536);
            put(offsetof(Vesk2_Config, SerialLow), 4, ProductSN % 65536);
            break;
        default:
            break;
    }
}

}  // namespace devbridge
