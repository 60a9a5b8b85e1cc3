/*
 * Describes one chip family as data and supplies the few operations that data cannot express.
 * makeTraits gathers the record sizes, the parameter vocabulary, the guided-gain steps and the
 * autofit lists, in which a setting is named by its byte offset in the params, config or MDA
 * record. CreateKestal6Operation binds the driver, fetches the traits for the current pass code
 * and builds a TKestal6Operation, which hands both to TChipFamily. The overrides then work on the
 * records the base class holds: product words come from the MDA block, and autofit targets are
 * repacked into the driver's own record.
 */
#include "UKestal6Chip.h"

#include <cstddef>
#include <cstring>

#include "UDriverBinding.h"
#include "UFactoryPassCode.h"
#include "UKestal6Labels.h"
#include "UnInterface.h"

namespace devbridge {

namespace {

namespace k6 = labels::kestal6;
using Classic = Kestal6_ParamsClassic;
using Cfg = Kestal6_Config;

// Narrows in one place, because config() puts a run-time size_t into a braced list of uint16_t,
// where an implicit narrowing would not compile. An offset has to stay below 65536 to survive the
// cast.
constexpr std::uint16_t at(std::size_t offset) {
    return static_cast<std::uint16_t>(offset);
}
// MDA words are two bytes wide, so word 7 starts at byte 14 and word 10 at byte 20.
constexpr std::uint16_t mdaWord(int n) {
    return static_cast<std::uint16_t>(2 * n);
}

// Words of the MDA block that the facade gives meanings of its own (in MANF_reserve).
constexpr int wordProgramTypes = 7;
constexpr int wordProductID = 8;
// The serial number is split over two words, with the upper 16 bits first.
constexpr int wordSerialHigh = 9;
constexpr int wordSerialLow = 10;
// Ties word 7 to the start of MANF_reserve at compile time. Words 8 to 10 are counted on from
// there, so a changed record layout stops the build here instead of moving product data onto other
// fields.
static_assert(offsetof(Kestal6_MDA, MANF_reserve) == mdaWord(wordProgramTypes));

// Gives the offset of a field in the params record. The field is an array with one value per
// program, as the loop in ReadParam shows, so this is the offset of its first element.
#define K6_FIELD(f) at(offsetof(Classic, f))
// Pastes the channel prefix onto the name: K6_CHANNELS(TK) lists C1_TK to C6_TK. The result is a
// bare braced list, so it can initialise a vector parameter directly or follow a type name to make
// a temporary vector, as autofit() does.
#define K6_CHANNELS(f)                                                                            \
    {                                                                                             \
        K6_FIELD(C1_##f), K6_FIELD(C2_##f), K6_FIELD(C3_##f), K6_FIELD(C4_##f), K6_FIELD(C5_##f), \
            K6_FIELD(C6_##f)                                                                      \
    }
// The order matters: position 0 is BEQ1_gain and position 11 is BEQ12_gain, and the band ranges in
// guidedGain() count the same way from zero.
#define K6_BANDS                                                                                  \
    {                                                                                             \
        K6_FIELD(BEQ1_gain), K6_FIELD(BEQ2_gain), K6_FIELD(BEQ3_gain), K6_FIELD(BEQ4_gain),       \
            K6_FIELD(BEQ5_gain), K6_FIELD(BEQ6_gain), K6_FIELD(BEQ7_gain), K6_FIELD(BEQ8_gain),   \
            K6_FIELD(BEQ9_gain), K6_FIELD(BEQ10_gain), K6_FIELD(BEQ11_gain), K6_FIELD(BEQ12_gain) \
    }
#define K6_TIME_CONSTANTS                                                                \
    {                                                                                    \
        K6_FIELD(TimeConstants1), K6_FIELD(TimeConstants2), K6_FIELD(TimeConstants3),    \
            K6_FIELD(TimeConstants4), K6_FIELD(TimeConstants5), K6_FIELD(TimeConstants6) \
    }

// Leaves Block and PerProgram at the defaults of TParamDef, unlike config() and mda(), which set
// both.
TParamDef program(const char* name, std::vector<std::uint16_t> fields, TLabelTable table) {
    return {.Name = name, .Offsets = std::move(fields), .Labels = table};
}

// A config value exists once for the instrument, hence PerProgram is false and there is a single
// offset.
TParamDef config(const char* name, std::size_t offset, TLabelTable table) {
    return {.Name = name,
            .Block = TBlockKind::Config,
            .PerProgram = false,
            .Offsets = {at(offset)},
            .Labels = table};
}

// Takes a word number, not a byte offset, and gives no label table. The caller decides MarksMDA
// per entry: the two algorithm version words pass false, while ManfID, LayoutVersion and ModelID
// pass true.
TParamDef mda(const char* name, int word, bool marksMDA) {
    return {.Name = name,
            .Block = TBlockKind::MDA,
            .PerProgram = false,
            .Offsets = {mdaWord(word)},
            .MarksMDA = marksMDA};
}

// Lists the parameter names with the place of their values. For a parameter with several offsets,
// the position in the list is the index that guided gain uses, so reordering channels or bands
// here changes what those steps touch. The three product entries carry no offset, since
// ReadProduct and WriteProduct find their words themselves.
std::vector<TParamDef> vocabulary() {
    std::vector<std::uint16_t> bands = K6_BANDS;
    return {
        {.Name = "PgType", .Kind = TParamKind::ProgramType, .Labels = labels::ProgramTypes},
        program("InputMux", {K6_FIELD(input_mux)}, k6::InputMux),
        program("PreGain", {K6_FIELD(preamp_gain0), K6_FIELD(preamp_gain1)}, k6::PreGain),
        program("Ratio", K6_CHANNELS(Ratio), k6::Ratio),
        program("LTH", K6_CHANNELS(TK), k6::CompressionThreshold),
        program("ExpRatio", {K6_FIELD(Exp_Ratio)}, k6::ExpRatio),
        program("ExpAttack", {K6_FIELD(Exp_Attack)}, k6::ExpAttack),
        program("ExpRelease", {K6_FIELD(Exp_Release)}, k6::ExpRelease),
        program("LTHExp", K6_CHANNELS(ExpTK), k6::ExpansionThreshold),
        program("NoiseRDC", {K6_FIELD(Noise_Reduction)}, k6::NoiseReduction),
        program("FBCEnable", {K6_FIELD(FBC_Enable)}, labels::OffOn),
        program("MatrixGain", {K6_FIELD(matrix_gain)}, labels::MatrixGain48),
        program("MPO", K6_CHANNELS(MPO), k6::MPO),
        program("MPOAttack", {K6_FIELD(MPO_Attack)}, k6::MPOAttack),
        program("MPORelease", {K6_FIELD(MPO_Release)}, k6::MPORelease),
        program("BEQGain", bands, labels::EvenSteps21),
        {.Name = "BEQFR", .Kind = TParamKind::LabelsOnly, .Labels = k6::BandFrequencies},
        program("TimeConst", K6_TIME_CONSTANTS, k6::TimeConstants),
        config("OutMode", offsetof(Cfg, Output_Mode), k6::OutputMode),
        config("ProgramSwitchMode", offsetof(Cfg, Switch_Mode), k6::SwitchMode),
        config("VCEnable", offsetof(Cfg, VC_Enable), labels::DisabledEnabled),
        config("VCMode", offsetof(Cfg, VC_Mode), k6::VCMode),
        config("VCAnalogRange", offsetof(Cfg, VC_AnalogRange), k6::VCAnalogRange),
        config("VCDigitalStepSize", offsetof(Cfg, VC_DigitalStepSize), k6::VCDigitalStepSize),
        config("VCDigitalNumSteps", offsetof(Cfg, VC_DigitalNumSteps), k6::VCDigitalNumSteps),
        config("VCStartUp", offsetof(Cfg, VC_StartUp), k6::VCStartUp),
        config("ProgramStartUp", offsetof(Cfg, Program_StartUp), k6::ProgramStartUp),
        config("ProgramSwitchTone", offsetof(Cfg, Program_Beep_Enable), k6::ProgramSwitchTone),
        config("LowBattWarning", offsetof(Cfg, Low_Battery_Warning), labels::OffOn),
        config("ToneFrequency", offsetof(Cfg, Tone_Frequency), k6::ToneFrequency),
        config("ToneLevel", offsetof(Cfg, Tone_Level), k6::ToneLevel),
        config("AutoTelecoilEnable", offsetof(Cfg, Auto_Telecoil_Enable), labels::DisabledEnabled),
        config("MicCal", offsetof(Cfg, Mic_Cal), k6::MicCal),
        config("CalInput", offsetof(Cfg, Cal_Input), k6::CalInput),
        config("DirSpacing", offsetof(Cfg, Dir_Spacing), k6::DirSpacing),
        config("PowerOnDelay", offsetof(Cfg, Power_On_Delay), k6::PowerOnDelay),
        config("PowerOnLevel", offsetof(Cfg, Power_On_Level), k6::PowerOnLevel),
        mda("ManfID", 3, true),
        {.Name = "ProductID", .Kind = TParamKind::ProductID},
        {.Name = "ProductSN", .Kind = TParamKind::ProductSN},
        {.Name = "ProductPG", .Kind = TParamKind::ProductPG},
        mda("AlgVerMajor", 0, false),
        mda("AlgVerMinor", 1, false),
        mda("LayoutVersion", 2, true),
        mda("ModelID", 4, true),
    };
}

// Translates each guided-gain action into steps on vocabulary names, which must match the names in
// vocabulary(). The upper limits are the last index of the matching label table: 20 for 21 band
// steps, 15 for 16 ratios, 47 for 48 matrix gains and 11 for 12 MPO entries.
TGuidedGainTable guidedGain() {
    auto band = [](std::int16_t first, std::int16_t last) {
        return std::vector<TGainStep>{
            {.Param = "BEQGain", .First = first, .Last = last, .Low = 0, .High = 20}};
    };
    // The change defaults to Add, so a caller names it only when the ratio index has to go the
    // other way.
    auto ratio = [](std::int16_t first, std::int16_t last, TGainChange change = TGainChange::Add) {
        return TGainStep{
            .Param = "Ratio", .First = first, .Last = last, .Change = change, .Low = 0, .High = 15};
    };
    // First and Last stay at their defaults because MatrixGain has one offset and so no channel or
    // band to pick.
    const TGainStep matrix{.Param = "MatrixGain", .Low = 0, .High = 47};
    TGuidedGainTable gg;
    gg[ggLowGain] = band(0, 5);
    gg[ggHighGain] = band(6, 11);
    gg[ggHGainOver3K] = band(6, 11);
    // Band index 8 is labelled 4250Hz, the first one above 4 kHz. In the same way index 6 is
    // 3000Hz, which is why the 3K range equals the high range.
    gg[ggHGainOver4K] = band(8, 11);
    // Covers the middle bands, labelled 1500Hz to 3000Hz.
    gg[ggOptimise] = band(3, 6);
    gg[ggOverallGain] = {matrix};
    gg[ggMPO] = {{.Param = "MPO", .First = 0, .Last = 5, .Low = 0, .High = 11}};
    gg[ggLHGain] = {ratio(0, 2)};
    gg[ggHHGain] = {ratio(3, 5)};
    gg[ggSetHGain] = {ratio(0, 5)};
    // Two steps form this action: the ratio index is moved down over all six channels, and the
    // matrix gain step follows with its default change.
    gg[ggSetLGain] = {ratio(0, 5, TGainChange::Subtract), matrix};
    // The value is assigned, not added to the current one, and no Low or High is given because
    // Bounded is off.
    gg[ggFBCEnable] = {{.Param = "FBCEnable", .Change = TGainChange::Assign, .Bounded = false}};
    return gg;
}

// Sorts the params fields by how autofit treats them. FBC_Enable and Noise_Reduction stay out of
// Fitted and appear with fixed values before and after, while the ExpTK fields are listed as
// remembered, without a value.
TAutofitTraits autofit() {
    TAutofitTraits fit;
    fit.VCEnableOffset = at(offsetof(Cfg, VC_Enable));
    fit.FromProgram = {K6_FIELD(input_mux), K6_FIELD(preamp_gain0), K6_FIELD(preamp_gain1)};
    // The macro's braces complete the type name before it, which makes a temporary vector that
    // lives until the loop ends. Each threshold is paired with 8, which the label table shows as
    // 50dB.
    for (std::uint16_t tk : std::vector<std::uint16_t> K6_CHANNELS(TK))
        fit.Slot0Fixed.emplace_back(tk, 8);
    // Zero means off in the label tables of both this field and the noise reduction below.
    fit.Slot0Fixed.emplace_back(K6_FIELD(FBC_Enable), 0);
    fit.Slot0Fixed.emplace_back(K6_FIELD(Noise_Reduction), 0);
    fit.Slot0Remembered = K6_CHANNELS(ExpTK);
    fit.Fitted = {K6_FIELD(input_mux), K6_FIELD(preamp_gain0), K6_FIELD(preamp_gain1)};
    // Ratio and threshold offsets are appended as whole groups, all ratios first. Together with
    // the groups further down the list reaches 45 offsets: 3 + 12 + 4 + 26.
    for (auto group : {std::vector<std::uint16_t> K6_CHANNELS(Ratio),
                       std::vector<std::uint16_t> K6_CHANNELS(TK)})
        fit.Fitted.insert(fit.Fitted.end(), group.begin(), group.end());
    fit.Fitted.insert(fit.Fitted.end(), {K6_FIELD(matrix_gain), K6_FIELD(Exp_Attack),
                                         K6_FIELD(Exp_Ratio), K6_FIELD(Exp_Release)});
    for (auto group :
         {std::vector<std::uint16_t> K6_CHANNELS(MPO),
          std::vector<std::uint16_t>{K6_FIELD(MPO_Attack), K6_FIELD(MPO_Release)},
          std::vector<std::uint16_t> K6_BANDS, std::vector<std::uint16_t> K6_TIME_CONSTANTS})
        fit.Fitted.insert(fit.Fitted.end(), group.begin(), group.end());
    // Label indexes again: 1 turns feedback control on and 2 selects "middle" noise reduction.
    fit.FixedAfter = {{K6_FIELD(FBC_Enable), 1}, {K6_FIELD(Noise_Reduction), 2}};
    fit.Bands = K6_BANDS;
    fit.BandMax = 20;
    fit.MatrixGain = K6_FIELD(matrix_gain);
    // Must agree with the MatrixGain limit in guidedGain(), as BandMax must with the band limit.
    fit.MatrixMax = 47;
    return fit;
}

// Builds the whole description from constants; the pass code is the one input that can differ
// between two results, which is why Kestal6Traits keeps them by pass code.
TFamilyTraits makeTraits(std::int32_t passCode) {
    TFamilyTraits s;
    s.DllType = dtKestal6;
    s.FamilyPlatformId = Kestal6PlatformId;
    s.ConfigSize = sizeof(Kestal6_Config);
    s.ParamsSize = sizeof(Kestal6_ParamsClassic);
    s.MDASize = sizeof(Kestal6_MDA);
    s.ProgramSlots = 5;
    s.ProgramCountOffset = at(offsetof(Cfg, number_of_programs));
    // Pairs a program type with an input. They can be read against the rules below: type 5 goes
    // with input 13, and the rule for input 13 expects type 5.
    s.PgTypePairs = {{"0", "1"},  {"1", "7"}, {"2", "1"}, {"3", "1"}, {"4", "0"},
                     {"5", "13"}, {"6", "1"}, {"7", "1"}, {"8", "8"}};
    s.Vocabulary = vocabulary();
    // The type is kept in MDA word 7, the same word that ProductPG reads and writes. A rule holds
    // the inputs, the types accepted on them and the type expected otherwise: on input 1, type 3
    // is accepted, while type 5 gives 0.
    s.ProgramType = TProgramTypeTraits{
        .Block = TBlockKind::MDA,
        .Word = {mdaWord(wordProgramTypes), 2},
        .Rules = {{{0, 2}, {4}, 4},
                  {{1}, {0, 3, 6, 7}, 0},
                  {{7}, {1, 8}, 1},
                  {{8}, {8}, 8},
                  {{13}, {5}, 5}},
    };
    s.GuidedGain = guidedGain();
    s.Autofit = autofit();
    s.DetectData = DetectLayoutOf<Generic_Detect_data>();
    s.FactoryPassCode = passCode;
    s.ResponseValues = 97;
    s.ManfData =
        TManfDataTraits{.FirstWordOffset = at(offsetof(Kestal6_MDA, Platform_ID)), .WordWidth = 2};
    return s;
}

#undef K6_FIELD
#undef K6_CHANNELS
#undef K6_BANDS
#undef K6_TIME_CONSTANTS

}  // namespace

// The cache is a function-local static, so the returned reference outlives the operation objects
// built on it.
const TFamilyTraits& Kestal6Traits(std::int16_t FactoryPassCode) {
    static TTraitsCache traits;
    return KeptTraits(traits, FactoryPassCode, makeTraits);
}

// The base class is built first and takes the driver by move. The body therefore has to use the
// members Driver and Traits, since the parameter FamilyDriver is already emptied.
TKestal6Operation::TKestal6Operation(const TFamilyTraits& FamilyTraits, TFamilyDriver FamilyDriver,
                                     TKestal6Validation ValidationCalls)
    : TChipFamily(FamilyTraits, std::move(FamilyDriver)), Validation(std::move(ValidationCalls)) {
    // Replaces the plain SetMDA role with a wrapper that owns the old one and knows the offset and
    // width of PassCode in the record. The later code can call Driver.SetMDA as before.
    Driver.SetMDA = WithPassCode(std::move(Driver.SetMDA), offsetof(Kestal6_MDA, PassCode),
                                 sizeof(I2), Traits.FactoryPassCode);
}

// Lets the base class read first and adjusts the params record only after a success, so a failed
// read returns its code with the inputs untouched.
std::int16_t TKestal6Operation::ReadParam() {
    const std::int16_t r = TChipFamily::ReadParam();
    // The simulated instrument has no microphone to choose: every program listens to mic 1.
    if (r == 0 && Facade().InterfaceType == typeSimulation)
        for (I2& input : P().input_mux) input = 1;
    return r;
}

std::int16_t TKestal6Operation::SetValidationMode(std::int32_t Mode) {
    // An empty std::function throws when called, and the constructor's default argument leaves
    // both validation calls empty, so the test has to come first.
    if (!Validation.SetValidationMode) return static_cast<std::int16_t>(rcNotAvailable);
    return Validation.SetValidationMode(static_cast<std::int16_t>(Mode));
}

std::int16_t TKestal6Operation::PlayTone(std::int16_t Frequency, std::int16_t Level,
                                         std::int16_t Duration) {
    if (!Validation.PlayValidationTone) return static_cast<std::int16_t>(rcNotAvailable);
    return Validation.PlayValidationTone(Frequency, Level, Duration);
}

// Fetches one product value into its member from the MDA words. Kinds other than the three product
// ones are ignored.
void TKestal6Operation::ReadProduct(TParamKind Kind) {
    auto word = [&](int n) { return ReadWord(TBlockKind::MDA, {mdaWord(n), 2}); };
    switch (Kind) {
        case TParamKind::ProductID:
            ProductID = word(wordProductID);
            break;
        case TParamKind::ProductPG:
            ProductPG = word(wordProgramTypes);
            break;
        case TParamKind::ProductSN:
            // Built in unsigned arithmetic to avoid signed overflow. The cast of the low word to
            // 16 bits keeps a negative reading from lowering the high part: high 1 and low -1 give
            // 65536 + 65535 = 131071.
            ProductSN = static_cast<std::int32_t>(static_cast<std::uint32_t>(word(wordSerialHigh)) *
                                                      65536u +
                                                  static_cast<std::uint16_t>(word(wordSerialLow)));
            break;
        default:
            break;
    }
}

// Uses the same words as ReadProduct, so the two must be changed together.
void TKestal6Operation::WriteProduct(TParamKind Kind) {
    auto setWord = [&](int n, std::int32_t v) { WriteWord(TBlockKind::MDA, {mdaWord(n), 2}, v); };
    switch (Kind) {
        case TParamKind::ProductID:
            setWord(wordProductID, ProductID);
            break;
        case TParamKind::ProductPG:
            setWord(wordProgramTypes, ProductPG);
            break;
        case TParamKind::ProductSN:
            setWord(wordSerialHigh, ProductSN / 65536);
            setWord(wordSerialLow, ProductSN);
            break;
        default:
            break;
    }
}

// Repacks the common target into the driver's record and returns it as raw bytes. The AutoFit role
// copies sizeof(Kestal6_Target) bytes back out, so the vector must have that full size.
std::vector<std::byte> TKestal6Operation::DriverTarget(const TAutofitTarget& Target) {
    Kestal6_Target record{};
    // The size comes from the destination, so the source arrays must hold at least as much.
    std::memcpy(record.sng50, Target.sng50, sizeof record.sng50);
    std::memcpy(record.sng80, Target.sng80, sizeof record.sng80);
    record.MPO = Target.MPO;
    record.ResGain = 0;
    std::vector<std::byte> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

std::unique_ptr<TChipOperation> CreateKestal6Operation() {
    // Binding is tried once per process and the outcome is kept, including a failure: later calls
    // then return null without another attempt. The pass code, in contrast, is read anew on each
    // call.
    static const auto bound = BindComplete("Kestal6", BindKestal6Driver);
    if (!bound) return nullptr;
    return std::make_unique<TKestal6Operation>(
        Kestal6Traits(static_cast<std::int16_t>(FactoryPassCode())), Kestal6FamilyDriver(*bound),
        Kestal6ValidationCalls(*bound));
}

}  // namespace devbridge
