/*
 * Describes the Kestal4 records to the shared family code as byte offsets, labels and limits, and
 * supplies the steps that differ for this driver. CreateKestal4Operation binds the driver once,
 * picks the traits for the current factory pass code and builds the operation from both. The
 * overrides then cover reading, the product words and fitting. Autofit2 leaves a threshold code in
 * FittedThreshold and AfterProgramFit writes it into a program, so the code must be set before
 * that step runs.
 */
#include "UKestal4Chip.h"

#include <cstddef>
#include <cstring>

#include "UDriverBinding.h"
#include "UFactoryPassCode.h"
#include "UKestal16Labels.h"
#include "UKestal4Driver.h"
#include "UKestal4Labels.h"
#include "UKestal6Labels.h"
#include "UOutsideFamily.h"
#include "UnInterface.h"

namespace devbridge {

namespace {

namespace k4 = labels::kestal4;
namespace k6 = labels::kestal6;
using Prm = Kestal4_Params;
using Cfg = Kestal4_Config;
using vocab::Config;
using vocab::Gain;
using vocab::Program;

// Makes the narrowing to 16 bits explicit, which a braced list requires when the offset is not a
// constant, as in mda(). An offset above 65535 would wrap silently.
constexpr std::uint16_t at(std::size_t offset) {
    return static_cast<std::uint16_t>(offset);
}

// MANF_reserve words the facade gives meanings of its own.
constexpr int wordProgramTypes = 0;
constexpr int wordProductID = 1;
constexpr int wordSerialHigh = 2;
constexpr int wordSerialLow = 3;
// The offset counts from the start of the whole MDA record, not from the reserve area: word 3 lies
// 12 bytes past MANF_reserve.
constexpr TRecordWord reserveWord(int n) {
    return {static_cast<std::uint16_t>(offsetof(Kestal4_MDA, MANF_reserve) + 4 * n), 4};
}

// The two macros count from different records, so an offset from one means nothing in the other
// block. Both end after makeTraits; later code spells out offsetof.
#define K4_FIELD(f) at(offsetof(Prm, f))
#define K4_CFG(f) at(offsetof(Cfg, f))

// The order matters: guidedGain addresses bands by position, with 0 for BEQ1 and 11 for BEQ12, so
// reordering this list would move its steps to other bands.
std::vector<std::uint16_t> bands() {
    return {K4_FIELD(BEQ1_gain), K4_FIELD(BEQ2_gain),  K4_FIELD(BEQ3_gain),  K4_FIELD(BEQ4_gain),
            K4_FIELD(BEQ5_gain), K4_FIELD(BEQ6_gain),  K4_FIELD(BEQ7_gain),  K4_FIELD(BEQ8_gain),
            K4_FIELD(BEQ9_gain), K4_FIELD(BEQ10_gain), K4_FIELD(BEQ11_gain), K4_FIELD(BEQ12_gain)};
}

// Positions 0 to 3 are the indices guidedGain uses for "Ratio": 0 and 1 are C1 and C2, 2 and 3 are
// C3 and C4.
std::vector<std::uint16_t> ratios() {
    return {K4_FIELD(C1_ratio), K4_FIELD(C2_ratio), K4_FIELD(C3_ratio), K4_FIELD(C4_ratio)};
}

TParamDef mda(const char* name, std::size_t offset, bool marksMDA) {
    return {.Name = name,
            .Block = TBlockKind::MDA,
            .PerProgram = false,
            .Offsets = {at(offset)},
            .MarksMDA = marksMDA};
}

// The names are keys: guidedGain refers to "BEQGain", "MatrixGain", "MPO" and "Ratio" by the same
// text, so a rename has to be made in both places. An entry may cover several fields, as PreGain
// does with its two offsets, or none, as BEQFR does with labels only.
std::vector<TParamDef> vocabulary() {
    return {
        vocab::ProgramType(labels::ProgramTypes),
        Program("InputMux", {K4_FIELD(input_mux)}, k4::InputMux),
        Program("PreGain", {K4_FIELD(preamp_gain0), K4_FIELD(preamp_gain1)}, k6::PreGain),
        Program("Ratio", ratios(), k4::Ratio),
        Program("LTH", {K4_FIELD(threshold)}, labels::LTH7From40),
        Program("NoiseRDC", {K4_FIELD(Noise_Reduction)}, k6::NoiseReduction),
        Program("FBCEnable", {K4_FIELD(FBC_Enable)}, labels::OffOn),
        Program("MatrixGain", {K4_FIELD(matrix_gain)}, labels::MatrixGain48),
        Program("MPO", {K4_FIELD(MPO_level)}, k4::MPO),
        Program("BEQGain", bands(), labels::BEQGain16Step2),
        vocab::LabelsOnly("BEQFR", k6::BandFrequencies),
        Program("LowCut", {K4_FIELD(Low_Cut)}, k4::LowCut),
        Program("HighCut", {K4_FIELD(High_Cut)}, k4::HighCut),
        Program("MicExpansion", {K4_FIELD(Expansion_Enable)}, k4::MicExpansion),
        Config("MicCal", K4_CFG(Mic_Cal), k6::MicCal),
        Config("CalInput", K4_CFG(Cal_Input), k6::CalInput),
        Config("VCSwitch", K4_CFG(VC_Enable), labels::DisabledEnabled),
        Config("VCBeepEnable", K4_CFG(VC_Beep_Enable), labels::DisabledEnabled),
        Config("VCMode", K4_CFG(VC_Mode), k6::VCMode),
        Config("VCAnalogRange", K4_CFG(VC_AnalogRange), k6::VCAnalogRange),
        Config("VCDigitalStepSize", K4_CFG(VC_DigitalStepSize), k6::VCDigitalStepSize),
        Config("VCDigitalNumSteps", K4_CFG(VC_DigitalNumSteps), k6::VCDigitalNumSteps),
        Config("VCStartUp", K4_CFG(VC_Startup), k6::VCStartUp),
        Config("ProgramSwitchMode", K4_CFG(Switch_Mode), k6::SwitchMode),
        Config("ProgramStartUp", K4_CFG(Program_StartUp), k6::ProgramStartUp),
        Config("AutoSave", K4_CFG(Auto_Save), k4::AutoSave),
        Config("DirSpacing", K4_CFG(Dir_Spacing), k6::DirSpacing),
        Config("OutMode", K4_CFG(Out_Mode), k6::OutputMode),
        Config("ProgramSwitchTone", K4_CFG(Switch_Tone), k6::ProgramSwitchTone),
        Config("LowBattWarning", K4_CFG(Low_Batt_Warning), labels::OffOn),
        Config("ToneFrequency", K4_CFG(Tone_Frequency), k6::ToneFrequency),
        Config("ToneLevel", K4_CFG(Tone_Level), k6::ToneLevel),
        Config("PowerOnDelay", K4_CFG(Power_On_Delay), k6::PowerOnDelay),
        Config("PowerOnLevel", K4_CFG(Power_On_Level), k6::PowerOnLevel),
        Config("AutoTelecoilEnable", K4_CFG(ATC), labels::DisabledEnabled),
        Config("CompTimeConstants", K4_CFG(Time_Constants), labels::kestal16::TimeConst),
        Config("MapLC", K4_CFG(MAP_LC), k4::TrimmerMap),
        Config("MapHC", K4_CFG(MAP_HC), k4::TrimmerMap),
        Config("MapTK", K4_CFG(MAP_TK), k4::TrimmerMap),
        Config("MapMPO", K4_CFG(MAP_MPO), k4::TrimmerMap),
        Config("T1Dir", K4_CFG(T1_DIR), k4::TrimmerDirection),
        Config("T2Dir", K4_CFG(T2_DIR), k4::TrimmerDirection),
        mda("ManfID", offsetof(Kestal4_MDA, ManufacturerID), true),
        vocab::Product("ProductID", TParamKind::ProductID),
        vocab::Product("ProductSN", TParamKind::ProductSN),
        vocab::Product("ProductPG", TParamKind::ProductPG),
        mda("AlgVerMajor", offsetof(Kestal4_MDA, AlgVer_Major), false),
        mda("AlgVerMinor", offsetof(Kestal4_MDA, AlgVer_Minor), false),
        mda("LayoutVersion", offsetof(Kestal4_MDA, LayoutVersion), true),
        // Little-endian: the first two bytes are the low 16 bits.
        mda("ModelID", offsetof(Kestal4_MDA, ModelID), true),
    };
}

// Each guided action maps to one or more steps on vocabulary entries. The last number of a band,
// ratio or MPO step is the highest code: Ratio has seven labels, so its codes end at 6.
TGuidedGainTable guidedGain() {
    auto band = [](std::int16_t first, std::int16_t last) {
        return std::vector<TGainStep>{Gain("BEQGain", first, last, 15)};
    };
    // Shared by two actions, so overall gain and ggSetLGain keep the same matrix ceiling.
    const TGainStep matrix = Gain("MatrixGain", -1, -1, 47);
    TGuidedGainTable gg;
    gg[ggLowGain] = band(0, 5);
    gg[ggHighGain] = band(6, 11);
    gg[ggHGainOver3K] = band(6, 11);
    gg[ggHGainOver4K] = band(8, 11);
    gg[ggOptimise] = band(3, 6);
    gg[ggOverallGain] = {matrix};
    gg[ggMPO] = {Gain("MPO", 0, 0, 6)};
    gg[ggLHGain] = {Gain("Ratio", 0, 1, 6)};
    gg[ggHHGain] = {Gain("Ratio", 2, 3, 6)};
    gg[ggSetHGain] = {Gain("Ratio", 0, 3, 6)};
    // Two steps make up this action: the ratio codes of all four channels are subtracted from, and
    // the matrix step uses the default change.
    gg[ggSetLGain] = {Gain("Ratio", 0, 3, 6, TGainChange::Subtract), matrix};
    gg[ggFBCEnable] = {vocab::FeedbackValue()};
    return gg;
}

// Lists which program fields a fit takes from the existing program, which it fills, and which get
// a fixed value. The threshold field is in none of these lists because AfterProgramFit writes it
// separately.
TAutofitTraits autofit() {
    TAutofitTraits fit;
    fit.VCEnableOffset = K4_CFG(VC_Enable);
    fit.FromProgram = {K4_FIELD(input_mux), K4_FIELD(preamp_gain0), K4_FIELD(preamp_gain1)};
    fit.Fitted = bands();
    for (std::uint16_t f : ratios()) fit.Fitted.push_back(f);
    // Brings the list to 24 offsets: 12 bands, 4 ratios and these 8. The input mux and both preamp
    // gains also stand in FromProgram.
    fit.Fitted.insert(fit.Fitted.end(),
                      {K4_FIELD(Expansion_Enable), K4_FIELD(High_Cut), K4_FIELD(Low_Cut),
                       K4_FIELD(input_mux), K4_FIELD(matrix_gain), K4_FIELD(MPO_level),
                       K4_FIELD(preamp_gain0), K4_FIELD(preamp_gain1)});
    fit.FixedAfter = {{K4_FIELD(FBC_Enable), 1}, {K4_FIELD(Noise_Reduction), 2}};
    fit.Bands = bands();
    // Same ceilings as the steps in guidedGain (15 for a band, 47 for the matrix); change them
    // together.
    fit.BandMax = 15;
    fit.MatrixGain = K4_FIELD(matrix_gain);
    fit.MatrixMax = 47;
    return fit;
}

// Builds the complete description for one pass code. Record sizes and offsets follow the driver's
// structs by sizeof and offsetof, while the plain numbers and code tables must be kept in step by
// hand.
TFamilyTraits makeTraits(std::int32_t passCode) {
    TFamilyTraits s;
    s.DllType = dtKestal4;
    s.FamilyPlatformId = Kestal4PlatformId;
    s.ConfigSize = sizeof(Kestal4_Config);
    s.ParamsSize = sizeof(Kestal4_Params);
    s.MDASize = sizeof(Kestal4_MDA);
    s.ProgramSlots = 5;
    s.ProgramCountOffset = K4_CFG(number_of_programs);
    s.PgTypePairs = {{"0", "1"}, {"1", "4"}, {"2", "1"}, {"3", "1"}, {"4", "0"},
                     {"5", "6"}, {"6", "1"}, {"7", "1"}, {"8", "4"}};
    s.Vocabulary = vocabulary();
    s.ProgramType = TProgramTypeTraits{
        .Block = TBlockKind::MDA,
        .Word = reserveWord(wordProgramTypes),
        .Rules = {{{0, 2}, {4}, 4}, {{1}, {0, 2, 3, 6, 7}, 1}, {{4}, {1, 8}, 1}, {{6}, {5}, 5}},
    };
    s.GuidedGain = guidedGain();
    s.Autofit = autofit();
    s.DetectData = DetectLayoutOf<kestal4::Generic_Detect_data>();
    // The constructor reads this back when it wraps SetMDA, so traits built for another pass code
    // cannot be shared.
    s.FactoryPassCode = passCode;
    s.ResponseValues = 97;
    s.SetAllSendsMDA = true;
    // 32-bit words counted from the pass code.
    s.ManfData =
        TManfDataTraits{.FirstWordOffset = at(offsetof(Kestal4_MDA, PassCode)), .WordWidth = 4};
    return s;
}

#undef K4_FIELD
#undef K4_CFG

}  // namespace

// The tests run upwards, so each limit belongs to the next band: 19.9 gives 4, 20.0 gives 3, and
// 30 or more gives 1. The code falls as the gain rises, and NaN fails every test and also ends at
// 1.
std::int16_t Kestal4FittedThreshold(float x) {
    if (x < 13.0F) return 5;
    if (x < 20.0F) return 4;
    if (x < 26.0F) return 3;
    if (x < 30.0F) return 2;
    return 1;
}

// The cache is a function-local static, so the returned reference does not depend on the caller's
// lifetime.
const TFamilyTraits& Kestal4Traits(std::int32_t FactoryPassCode) {
    static TTraitsCache traits;
    return KeptTraits(traits, FactoryPassCode, makeTraits);
}

TKestal4Operation::TKestal4Operation(const TFamilyTraits& FamilyTraits, TFamilyDriver FamilyDriver)
    : TChipFamily(FamilyTraits, std::move(FamilyDriver)) {
    // Works on the base's Driver member, because the FamilyDriver parameter has already been moved
    // from. The base must therefore be constructed first.
    Driver.SetMDA = WithPassCode(std::move(Driver.SetMDA), offsetof(Kestal4_MDA, PassCode),
                                 sizeof(kestal4::I4), Traits.FactoryPassCode);
}

std::int16_t TKestal4Operation::ReadInstrument() {
    return Driver.ReadParams();
}

// Answers with a status only; neither the target nor the driver is touched.
std::int16_t TKestal4Operation::Autofit(const TAutofitTarget&, std::int32_t) {
    return static_cast<std::int16_t>(rcNotAvailable);
}

std::int16_t TKestal4Operation::Autofit2(const TAutofit2Target& Target, std::int32_t Pg) {
    // A ResGain of 1 asks for the last fit to be undone, so this comes before any target data is
    // read.
    if (Target.ResGain == 1) return UndoAutofit();
    // The driver's own compression settings; the caller's CR, TK, MPO and flags are not used.
    Kestal4_Target record{};
    // The sizes come from the driver's record, so the caller's arrays must be at least that large.
    std::memcpy(record.sng50, Target.sng50, sizeof record.sng50);
    std::memcpy(record.sng80, Target.sng80, sizeof record.sng80);
    const float ratios[4] = {2.0F, 3.0F, 3.0F, 2.0F};
    std::memcpy(record.CR, ratios, sizeof ratios);
    record.TK = 4;
    record.MPO = 3;
    record.ResGain = 0;
    record.useCR = 1;
    record.isNL2 = 0;
    // RunAutofit takes the target as untyped bytes; the AutoFit adapter in Kestal4FamilyDriver
    // casts them back to Kestal4_Target, so the layout must be exactly that record.
    std::vector<std::byte> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    // Set before RunAutofit so that AfterProgramFit finds the code for this target and not one
    // left by an earlier fit. Point 6 is the seventh value of the array.
    FittedThreshold = Kestal4FittedThreshold(Target.sng80[6]);
    return RunAutofit(std::move(bytes), Target.sng50, Pg);
}

void TKestal4Operation::AfterProgramFit(std::int32_t Pg) {
    SetProgramWord(at(offsetof(Kestal4_Params, threshold)), Pg, FittedThreshold);
}

// Fills the member for the requested kind from its MANF_reserve word; other kinds leave all
// members as they are.
void TKestal4Operation::ReadProduct(TParamKind Kind) {
    auto word = [&](int n) { return ReadWord(TBlockKind::MDA, reserveWord(n)); };
    switch (Kind) {
        case TParamKind::ProductID:
            ProductID = ProductWord(word(wordProductID));
            break;
        case TParamKind::ProductPG:
            ProductPG = ProductWord(word(wordProgramTypes));
            break;
        case TParamKind::ProductSN: {
            const std::int32_t high = word(wordSerialHigh), low = word(wordSerialLow);
            // Here each half sits in the upper 16 bits of its word, so only the low one is shifted
            // down: 131072 and 327680 give 131072 + 5 = 131077.
            if (high > 65536 && low > 65536) {
                ProductSN = high + low / 65536;
            } else {
                // A negative low half is the upper range of an unsigned 16-bit half.
                const std::int64_t sn =
                    static_cast<std::int64_t>(high) * 65536 + low + (low < 0 ? 65536 : 0);
                // The sum is formed in 64 bits because a high half of 32768 or more would overflow
                // 32. Going through unsigned keeps the low 32 bits, so halves of 65535 and 65535
                // become -1.
                ProductSN = static_cast<std::int32_t>(static_cast<std::uint32_t>(sn));
            }
            break;
        }
        default:
            break;
    }
}

void TKestal4Operation::WriteProduct(TParamKind Kind) {
    auto put = [&](int n, std::int32_t v) { WriteWord(TBlockKind::MDA, reserveWord(n), v); };
    switch (Kind) {
        case TParamKind::ProductID:
            put(wordProductID, ProductID);
            break;
        case TParamKind::ProductPG:
            // Word 0 is also the word makeTraits gives to ProgramType, so this store replaces the
            // program types held there.
            put(wordProgramTypes, ProductPG);
            break;
        case TParamKind::ProductSN:
            // Each half gets a 4-byte word of its own: 70000 is stored as 1 and 4464, and
            // ReadProduct rebuilds it as 1 * 65536 + 4464.
            put(wordSerialHigh, ProductSN / 65536);
            put(wordSerialLow, ProductSN % 65536);
            break;
        default:
            break;
    }
}

std::unique_ptr<TChipOperation> CreateKestal4Operation() {
    // Binding is tried on the first call only, and its result, failure included, is kept for later
    // calls. The pass code below is read afresh each time.
    static const auto bound = BindComplete("Kestal4", BindKestal4Driver);
    if (!bound) return nullptr;
    return std::make_unique<TKestal4Operation>(Kestal4Traits(FactoryPassCode()),
                                               Kestal4FamilyDriver(*bound));
}

}  // namespace devbridge
