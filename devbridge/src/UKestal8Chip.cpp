/*
 * Describes the Kestal8 family for TChipFamily and adds the operations particular to it. Settings
 * are named by byte offsets in two records, params and config; there is no MDA record, so version,
 * manufacturer and product data are taken from config. Kestal8Traits builds the description once,
 * and CreateKestal8Operation joins it with the bound driver. At run time the type rules depend on
 * the algorithm version in the config record, and GetDataLog depends on an earlier successful
 * ReadParam before it puts settings back.
 */
#include "UKestal8Chip.h"

#include <cstddef>
#include <cstring>

#include "UDriverBinding.h"
#include "UKestal16Labels.h"
#include "UKestal4Labels.h"
#include "UKestal6Labels.h"
#include "UKestal8Labels.h"
#include "UOutsideFamily.h"
#include "UnInterface.h"

namespace devbridge {

namespace {

namespace k16 = labels::kestal16;
using Prm = Kestal8_Params;
using Cfg = Kestal8_Config;
using vocab::Config;
using vocab::Gain;
using vocab::Program;

// The offsets are stored as 16-bit values; a record of 65536 bytes or more would not fit them.
constexpr std::uint16_t at(std::size_t offset) {
    return static_cast<std::uint16_t>(offset);
}

#define K8_FIELD(f) at(offsetof(Prm, f))
#define K8_CFG(f) at(offsetof(Cfg, f))

// The stride from one params field to the next, taken from input_mux. It holds only for fields
// declared with the same type and size.
constexpr std::uint16_t fieldBytes = sizeof(Prm::input_mux);

// Fields First .. First + Count - 1 of the parameter record, in record order.
std::vector<std::uint16_t> run(std::uint16_t first, int count) {
    // Computes offsets by stride instead of naming each field, so the fields of a run have to
    // follow one another in the record without a gap. run(K8_FIELD(C1_TK), 8) thus needs the eight
    // channel thresholds side by side.
    std::vector<std::uint16_t> offsets;
    for (int k = 0; k < count; ++k)
        offsets.push_back(static_cast<std::uint16_t>(first + k * fieldBytes));
    return offsets;
}

// The words that ReadProduct and WriteProduct share. They are config offsets, so product data
// travels with the config record.
const TProductWords productWords{K8_CFG(MANF_reserve_1), K8_CFG(MANF_reserve_2),
                                 K8_CFG(MANF_reserve_3), K8_CFG(MANF_reserve_4)};

// Maps the parameter names to fields of the two records and to label tables, many of them borrowed
// from other families. PGMStartup uses just the first five entries of a longer table, by way of a
// span. Entries without a table, such as VCLevel, have no option texts. Names that other families
// offer but this one lacks are entered as unsupported.
std::vector<TParamDef> vocabulary() {
    return {
        vocab::ProgramType(labels::ProgramTypes),
        Program("InputMux", {K8_FIELD(input_mux)}, labels::InputMux16),
        Program("PreGain", {K8_FIELD(preamp_gain0), K8_FIELD(preamp_gain1)}, labels::PreGain8),
        Program("Ratio", run(K8_FIELD(C1_Ratio), 8), labels::Ratio16),
        Program("LTH", run(K8_FIELD(C1_TK), 8), labels::LTH8),
        Program("MPO", run(K8_FIELD(C1_MPO), 8), labels::MPO12),
        Program("FBCEnable", {K8_FIELD(FBC_Enable)}, labels::OffOn),
        Program("NoiseRDC", {K8_FIELD(Noise_Reduction)}, k16::NoiseReduction),
        Program("TimeConst", {K8_FIELD(TimeConstants)}, k16::TimeConst),
        Program("MatrixGain", {K8_FIELD(matrix_gain)}, labels::MatrixGain48),
        Program("BEQGain", run(K8_FIELD(BEQ1_gain), 12), labels::EvenSteps21),
        vocab::LabelsOnly("BEQFR", labels::Bands12),
        Config("AutoSave", K8_CFG(AutoSave_Enable), labels::kestal4::AutoSave),
        Config("ATC", K8_CFG(ATC), labels::kestal8::ATC),
        Config("EnableHPmode", K8_CFG(EnableHPmode), labels::DisabledEnabled),
        Config("NoiseLevel", K8_CFG(Noise_Level), k16::NoiseLevel),
        Config("PowerOnLevel", K8_CFG(POL), labels::kestal8::PowerOnLevel),
        Config("PowerOnDelay", K8_CFG(POD), labels::kestal6::PowerOnDelay),
        Config("ADSense", K8_CFG(AD_Sens), labels::ADSense4),
        Config("CalInput", K8_CFG(Cal_Input), labels::CalInput2),
        Config("DirSpacing", K8_CFG(Dir_Spacing), labels::DirSpacing8),
        Config("MicCal", K8_CFG(Mic_Cal), labels::MicCal32),
        Config("PGMStartup", K8_CFG(PGM_Startup), std::span<const char* const>(k16::TimeConst, 5)),
        Config("ProgramSwitchMode", K8_CFG(Switch_Mode), labels::kestal8::SwitchMode),
        Config("ProgramPromptMode", K8_CFG(Program_Prompt_Mode), k16::PromptMode),
        Config("LowBattWarning", K8_CFG(Warning_Prompt_Mode), k16::WarningMode),
        Config("ToneFrequency", K8_CFG(Tone_Frequency), labels::ToneFrequency4),
        Config("ToneLevel", K8_CFG(Tone_Level), labels::ToneLevel4Step5),
        Config("VCEnable", K8_CFG(VC_Enable), labels::DisabledEnabled),
        Config("VCAnalogRange", K8_CFG(VC_Analog_Range), labels::VCRange5),
        Config("VCDigitalNumSteps", K8_CFG(VC_Digital_Numsteps),
               labels::kestal6::VCDigitalNumSteps),
        Config("VCStartUp", K8_CFG(VC_Digital_Startup), k16::VCStartUp),
        Config("VCDigitalStepSize", K8_CFG(VC_Digital_Stepsize),
               labels::kestal6::VCDigitalStepSize),
        Config("VCMode", K8_CFG(VC_Mode), k16::VCMode),
        Config("VCLevel", K8_CFG(VC_pos)),
        Config("VC_Prompt_Mode", K8_CFG(VC_Prompt_Mode), labels::kestal8::VCPromptMode),
        Config("AlgVerMajor", K8_CFG(AlgVer_Major)),
        Config("AlgVerMinor", K8_CFG(AlgVer_Minor)),
        Config("ManfID", K8_CFG(MANF_ID)),
        vocab::Product("ProductID", TParamKind::ProductID),
        vocab::Product("ProductSN", TParamKind::ProductSN),
        vocab::Product("ProductPG", TParamKind::ProductPG),
        vocab::Unsupported("MemoryMelodiesIndex"),
        vocab::Unsupported("OutMode"),
        vocab::Unsupported("ProgramSwitchTone"),
    };
}

// Same actions as a six-channel family would have, but for eight channels: the low half of the
// ratios is 0 to 3 and the high half 4 to 7. The names must match vocabulary(), and the last
// number of a step is its upper limit, for example 20 for a 21-entry band table.
TGuidedGainTable guidedGain() {
    auto band = [](std::int16_t first, std::int16_t last) {
        return std::vector<TGainStep>{Gain("BEQGain", first, last, 20)};
    };
    // MatrixGain is a single value, so -1 stands in place of a first and last index.
    const TGainStep matrix = Gain("MatrixGain", -1, -1, 47);
    TGuidedGainTable gg;
    gg[ggLowGain] = band(0, 5);
    gg[ggHighGain] = band(6, 11);
    gg[ggHGainOver4K] = band(8, 11);
    gg[ggHGainOver3K] = band(6, 11);
    gg[ggOptimise] = band(3, 6);
    gg[ggOverallGain] = {matrix};
    gg[ggMPO] = {Gain("MPO", 0, 7, 11)};
    gg[ggLHGain] = {Gain("Ratio", 0, 3, 15)};
    gg[ggHHGain] = {Gain("Ratio", 4, 7, 15)};
    gg[ggSetHGain] = {Gain("Ratio", 0, 7, 15)};
    // The ratio step subtracts, while the matrix step keeps the default change.
    gg[ggSetLGain] = {Gain("Ratio", 0, 7, 15, TGainChange::Subtract), matrix};
    gg[ggFBCEnable] = {vocab::FeedbackValue()};
    return gg;
}

// Sorts the params fields by their part in autofit. The fitted list is a run whose length comes
// from the distance between two offsets; the + 1 counts matrix_gain itself, so a distance of 40
// strides gives 41 fields. A field inserted between input_mux and matrix_gain joins the list
// without an edit here.
TAutofitTraits autofit() {
    TAutofitTraits fit;
    fit.VCEnableOffset = K8_CFG(VC_Enable);
    fit.FromProgram = {K8_FIELD(input_mux), K8_FIELD(preamp_gain0), K8_FIELD(preamp_gain1)};
    // The eight thresholds get the fixed index 2, and feedback control below gets 0, before
    // fitting.
    for (std::uint16_t tk : run(K8_FIELD(C1_TK), 8)) fit.Slot0Fixed.emplace_back(tk, 2);
    fit.Slot0Fixed.emplace_back(K8_FIELD(FBC_Enable), 0);
    // Every field from input_mux through matrix_gain, then the time constants.
    fit.Fitted =
        run(K8_FIELD(input_mux), (K8_FIELD(matrix_gain) - K8_FIELD(input_mux)) / fieldBytes + 1);
    fit.Fitted.push_back(K8_FIELD(TimeConstants));
    // Neither field may also be fitted; these values are meant for after the fit, with 1 switching
    // feedback control on.
    fit.FixedAfter = {{K8_FIELD(Noise_Reduction), 2}, {K8_FIELD(FBC_Enable), 1}};
    fit.Bands = run(K8_FIELD(BEQ1_gain), 12);
    // Equals the band limit in guidedGain(); MatrixMax likewise equals the matrix limit there.
    fit.BandMax = 20;
    fit.MatrixGain = K8_FIELD(matrix_gain);
    fit.MatrixMax = 47;
    return fit;
}

// The expected program type by input; algorithm version 4 keeps type 8 on input 0 and any
// type on input 4.
std::vector<TProgramTypeRule> typeRules(bool version4) {
    // A rule lists inputs, the types accepted on them and the type expected otherwise. On input 0,
    // type 3 is accepted and type 5 gives 0; type 8 is accepted there only with version4 and gives
    // 0 without it.
    std::vector<TProgramTypeRule> rules;
    if (version4) {
        rules.push_back({{0}, {0, 2, 3, 6, 7, 8}, 0});
    } else {
        rules.push_back({{0}, {0, 2, 3, 6, 7}, 0});
        rules.push_back({{4}, {8}, 8});
    }
    rules.push_back({{1, 2}, {4}, 4});
    rules.push_back({{10}, {9}, 9});
    rules.push_back({{11}, {5}, 5});
    rules.push_back({{13}, {10}, 10});
    return rules;
}

// Takes no pass code, unlike the Kestal6 builder, so one result serves the whole process.
TFamilyTraits makeTraits() {
    TFamilyTraits s;
    s.DllType = dtKestal8;
    s.FamilyPlatformId = Kestal8PlatformId;
    s.ConfigSize = sizeof(Kestal8_Config);
    s.ParamsSize = sizeof(Kestal8_Params);
    // Zero because the family has no MDA record; the program type and product words below
    // therefore point into config.
    s.MDASize = 0;
    s.ProgramSlots = 5;
    s.ProgramCountOffset = K8_CFG(number_of_programs);
    s.PgTypePairs = {{"0", "0"}, {"1", "0"}, {"2", "0"}, {"3", "0"},  {"4", "2"},  {"5", "11"},
                     {"6", "0"}, {"7", "0"}, {"8", "4"}, {"9", "10"}, {"10", "13"}};
    s.Vocabulary = vocabulary();
    // The type is a 4-byte word at MANF_reserve_1, which is also the first of the product words.
    // The rules stored here are those for versions other than 4; ProgramTypeRules swaps them when
    // needed.
    s.ProgramType = TProgramTypeTraits{
        .Block = TBlockKind::Config,
        .Word = {K8_CFG(MANF_reserve_1), 4},
        .Rules = typeRules(false),
    };
    s.GuidedGain = guidedGain();
    s.Autofit = autofit();
    // The family's own detect record is named with its namespace, because its layout has to be the
    // one this driver fills.
    s.DetectData = DetectLayoutOf<kestal8::Generic_Detect_data>();
    s.ResponseValues = kestal8::Kestal8ResponsePoints;
    return s;
}

#undef K8_FIELD
#undef K8_CFG

}  // namespace

const TFamilyTraits& Kestal8Traits() {
    // Built on the first call and then kept, so operation objects can hold the reference.
    static const TFamilyTraits traits = makeTraits();
    return traits;
}

TKestal8Operation::TKestal8Operation(const TFamilyTraits& FamilyTraits, TFamilyDriver FamilyDriver,
                                     TKestal8Extras ExtraCalls)
    : TChipFamily(FamilyTraits, std::move(FamilyDriver)), Extras(std::move(ExtraCalls)) {}

// Chosen at each call, not at construction, because the version sits in the config record and
// changes when another instrument is read. The version 4 list is static since the returned span
// only points at it.
std::span<const TProgramTypeRule> TKestal8Operation::ProgramTypeRules() {
    static const std::vector<TProgramTypeRule> version4 = typeRules(true);
    if (C().AlgVer_Major == 4) return version4;
    return TChipFamily::ProgramTypeRules();
}

// Remembers that a read has succeeded, which GetDataLog needs to know before it may load settings.
// A later failing read does not reset the flag here.
std::int16_t TKestal8Operation::ReadParam() {
    const std::int16_t r = TChipFamily::ReadParam();
    if (r == 0) BlocksRead = true;
    return r;
}

std::int16_t TKestal8Operation::SetValidationMode(std::int32_t Mode) {
    // Calling an empty std::function would throw, so a driver without this call is answered with a
    // code.
    if (!Extras.SetValidationMode) return static_cast<std::int16_t>(rcNotAvailable);
    return Extras.SetValidationMode(static_cast<std::int16_t>(Mode));
}

std::int16_t TKestal8Operation::PlayTone(std::int16_t Frequency, std::int16_t Level,
                                         std::int16_t Duration) {
    if (!Extras.PlayTone) return static_cast<std::int16_t>(rcNotAvailable);
    return Extras.PlayTone(Frequency, Level, Duration);
}

// Reads the log into a local record, restores the instrument if that is allowed, and decodes last.
// The returned code is that of the log read alone.
std::int16_t TKestal8Operation::GetDataLog(TDataLogStruct* Log) {
    if (!Extras.GetDataLog) return static_cast<std::int16_t>(rcNotAvailable);
    // Zeroed first, because decoding below also runs when the read failed and must not see
    // indeterminate bytes.
    Kestal8_DataLog record{};
    const std::int16_t code = Extras.GetDataLog(1, &record);
    // The log read leaves the instrument without its settings and audio path. They go back only
    // when the read succeeded and the driver holds this instrument's settings: a load of copies
    // never read would write the driver's defaults into the instrument.
    if (code == 0 && BlocksRead && !WithoutInstrument()) {
        // Settings are loaded before the audio is switched on for the current program. The results
        // of both calls are dropped, so a failed restore does not show in the returned code.
        Driver.LoadParams();
        Driver.AudioOn(static_cast<std::int16_t>(CurrentPg));
    }
    if (Log != nullptr)
        DecodeDataLog(std::as_bytes(std::span<const Kestal8_DataLog, 1>(&record, 1)), *Log);
    return code;
}

// Shares productWords with WriteProduct, so a value is read from the place it was written to.
void TKestal8Operation::ReadProduct(TParamKind Kind) {
    ReadProductWords(*this, Kind, productWords);
}

void TKestal8Operation::WriteProduct(TParamKind Kind) {
    WriteProductWords(*this, Kind, productWords);
}

std::unique_ptr<TChipOperation> CreateKestal8Operation() {
    // The binding is attempted once; a failure is remembered too, and each later call then returns
    // null. Otherwise every call builds a new object over the same bound driver.
    static const auto bound = BindComplete("Kestal8", BindKestal8Driver);
    if (!bound) return nullptr;
    return std::make_unique<TKestal8Operation>(Kestal8Traits(), Kestal8FamilyDriver(*bound),
                                               Kestal8ExtraCalls(*bound));
}

}  // namespace devbridge
