/*
 * Describes the Tovrek instruments to the chip-family pattern; the behaviour itself comes from
 * TPlainProductFamily. makeTraits takes its offsets from the driver's record structs by member
 * name, then combines them with labels, program-type rules, gain limits and autofit lists.
 * TovrekTraits builds that table once, and the constructor passes it to the base together with the
 * driver table and the product words. A change of record layout is therefore followed here by
 * recompiling, except where a run of fields is assumed to be consecutive.
 */
#include "UTovrekChip.h"

#include <cstddef>

#include "tovrek/TovrekRecords.h"

namespace devbridge {

namespace {

constexpr int slots = tovrek::kPrograms;

// Byte offset of a per-program field of Tovrek_Params.
constexpr std::uint16_t field(std::size_t offset) {
    // The narrowing is exact only for offsets up to 65535, the range of the 16-bit offsets the
    // traits use.
    return static_cast<std::uint16_t>(offset);
}
#define TV_PARAM(name) field(offsetof(Tovrek_Params, name))
#define TV_CONFIG(name) static_cast<std::uint16_t>(offsetof(Tovrek_Config, name))

// MANF_reserve_1 serves as the ProductPG word and, in makeTraits, as the program-type word, so
// writing ProductPG replaces the types of all programs.
const TProductWords productWords{TV_CONFIG(MANF_reserve_1), TV_CONFIG(MANF_reserve_2),
                                 TV_CONFIG(MANF_reserve_3), TV_CONFIG(MANF_reserve_4)};

// The program-type rules and pairs below refer to these positions, so entries cannot be reordered
// on their own: 0 is TC, 1 is MIC 1 and 7 an adaptive direction.
const char* const inputMux16[16] = {"TC",
                                    "MIC 1",
                                    "DAI",
                                    "MIC 2",
                                    "Cardioid",
                                    "SuperCardioid",
                                    "HyperCardioid",
                                    "Adaptive Dir (Cardioid)",
                                    "Adaptive Dir (SuperCardioid)",
                                    "Adaptive Dir(Hyper Cardioid)",
                                    "LPF Fixed (Cardioid)",
                                    "LPF Fixed (Super Cardioid)",
                                    "LPF Fixed (Hyper Cardioid)",
                                    "AI0 + AI3",
                                    "AI1 + AI2",
                                    "Adaptive on/off for Omni/Dir Mic module (uses AI1 and AI3)"};
const char* const vcSwitch7[7] = {"No VC",
                                  "Linear mode (50dB Range)",
                                  "Linear mode (40dB Range)",
                                  "Linear mode (30dB Range)",
                                  "Linear mode (20dB Range)",
                                  "Linear mode (10dB Range)",
                                  "User Defined (Non-Linear)"};

// Consecutive per-program fields from `first`.
std::vector<std::uint16_t> fieldsFrom(std::size_t first, int count) {
    // Dividing by the size of one field turns the byte offset into a field index, which FieldsAt
    // multiplies back. With 5 slots, byte 30 would be field 3, and a count of 3 would give 30, 40
    // and 50. An offset inside a field would be rounded down to its start.
    return FieldsAt(static_cast<int>(first / (2 * slots)), count, slots);
}

TFamilyTraits makeTraits() {
    using namespace vocab;
    TFamilyTraits s;
    s.DllType = dtTovrek;
    s.FamilyPlatformId = tovrek::kPlatformId;
    s.ConfigSize = sizeof(Tovrek_Config);
    s.ParamsSize = sizeof(Tovrek_Params);
    s.ProgramSlots = slots;
    s.ProgramCountOffset = TV_CONFIG(number_of_programs);
    s.ResponseValues = OutsideResponseValues;
    // Type first, then its input. Types 1 and 8 share input 7, so the input alone cannot tell them
    // apart; the stored type decides.
    s.PgTypePairs = {{"0", "1"},  {"1", "7"}, {"2", "1"}, {"3", "1"}, {"4", "0"},
                     {"5", "13"}, {"6", "1"}, {"7", "1"}, {"8", "7"}};
    const auto ratios = fieldsFrom(offsetof(Tovrek_Params, CA_ratio), 4);
    const auto thresholds = fieldsFrom(offsetof(Tovrek_Params, CA_threshold), 4);
    const auto bands = fieldsFrom(offsetof(Tovrek_Params, BEQ1_gain), 12);
    s.Vocabulary = {
        ProgramType(labels::ProgramTypes),
        Program("InputMux", {TV_PARAM(input_mux)}, inputMux16),
        Program("PreGain", {TV_PARAM(preamp_gain)}, labels::PreGain4),
        Program("Ratio", ratios, labels::Ratio16),
        Program("LTH", thresholds, labels::LTH7From40),
        Program("MPO", {TV_PARAM(MPO_level)}, labels::MPO12),
        Program("FBCEnable", {TV_PARAM(FBC_Enable)}, labels::OffOn),
        Program("NoiseRDC", {TV_PARAM(Noise_Reduction)}, labels::NoiseRDC4),
        Program("TimeConst", {TV_PARAM(time_const)},
                std::span<const char* const>(labels::TimeConstDCD16, 9)),
        Program("MatrixGain", {TV_PARAM(matrix_gain)}, labels::MatrixGain48),
        Program("BEQGain", bands, labels::EvenSteps21),
        LabelsOnly("BEQFR", labels::Bands12),
        Config("PowerOnDelay", TV_CONFIG(Power_On_Delay), labels::PowerOnDelay4),
        Config("ProgramSwitchMode", TV_CONFIG(program_switch_mode), labels::SwitchMode2),
        Config("VCSwitch", TV_CONFIG(VC_MAP), vcSwitch7),
        Config("VCLevel", TV_CONFIG(VC_pos)),
        Config("DirSpacing", TV_CONFIG(Dir_Spacing), labels::DirSpacing8),
        Config("MicCal", TV_CONFIG(Mic_Cal)),
        Config("CalInput", TV_CONFIG(Cal_Input)),
        Config("ManfID", TV_CONFIG(MANF_ID)),
        Product("ProductID", TParamKind::ProductID),
        Product("ProductSN", TParamKind::ProductSN),
        Product("ProductPG", TParamKind::ProductPG),
        Unsupported("MemoryMelodiesIndex"),
        Config("OutMode", TV_CONFIG(OutMode), labels::OutMode2),
        Config("ToneFrequency", TV_CONFIG(Tone_Frequency), labels::ToneFrequency4),
        Config("ToneLevel", TV_CONFIG(Tone_Level), labels::ToneLevel4Step6),
        Config("ProgramSwitchTone", TV_CONFIG(Switch_Tone), labels::OffOn),
        Config("LowBattWarning", TV_CONFIG(Low_Batt_Warning), labels::OffOn),
        Config("AlgVerMajor", TV_CONFIG(AlgVer_Major)),
        Config("AlgVerMinor", TV_CONFIG(AlgVer_Minor)),
        Config("VCRange", TV_CONFIG(VC_Range), labels::VCRange5),
    };

    TProgramTypeTraits types;
    types.Block = TBlockKind::Config;
    types.Word = {TV_CONFIG(MANF_reserve_1), 4};
    // Inputs, fitting types, then the type to answer when the stored one does not fit. With input
    // 7 a stored 8 is kept, but a stored 4 becomes 1. These rules mirror PgTypePairs and must
    // change with it.
    types.Rules = {{{0, 2}, {4}, 4}, {{1}, {0, 2, 3, 6, 7}, 0}, {{7}, {1, 8}, 1}, {{13}, {5}, 5}};
    // In inputMux16 this is MIC 1, the input that five of the nine pairs use.
    types.UnmappedInput = 1;
    s.ProgramType = types;

    // The limits are the highest label indexes for a band gain and for the MPO; 11 is the last
    // entry of MPO12.
    s.GuidedGain = vocab::FourChannelGuidedGain(20, 11);

    TAutofitTraits fit;
    fit.VCEnableOffset = TV_CONFIG(VC_MAP);
    fit.FromProgram = {TV_PARAM(input_mux), TV_PARAM(preamp_gain), TV_PARAM(time_const)};
    // The 2 is an index into LTH7From40, not a level in dB, and it is the same for all four
    // channels.
    for (std::uint16_t lth : thresholds) fit.Slot0Fixed.push_back({lth, 2});
    fit.Slot0Fixed.push_back({TV_PARAM(Noise_Reduction), 0});
    fit.Slot0Fixed.push_back({TV_PARAM(FBC_Enable), 0});
    // The 26 is made up of input, pre-gain, MPO, noise reduction, time constant and matrix gain,
    // one word each, plus 4 ratios, 4 thresholds and 12 bands. It holds only while these fields
    // stay together from input_mux on.
    fit.Fitted = fieldsFrom(offsetof(Tovrek_Params, input_mux), 26);  // every field but FBC_Enable
    // FBC_Enable is 0 in Slot0Fixed and 1 here, so both its values are constants and not fitted
    // results.
    fit.FixedAfter = {{TV_PARAM(FBC_Enable), 1}};
    fit.Bands = bands;
    fit.BandMax = 20;
    fit.MatrixGain = TV_PARAM(matrix_gain);
    s.Autofit = fit;

    s.DetectData = {sizeof(Tovrek_Detect_data),
                    {static_cast<std::uint16_t>(offsetof(Tovrek_Detect_data, Platform_ID)), 2},
                    {static_cast<std::uint16_t>(offsetof(Tovrek_Detect_data, MANF_ID)), 2},
                    {static_cast<std::uint16_t>(offsetof(Tovrek_Detect_data, MANF_reserve_2)), 4},
                    {static_cast<std::uint16_t>(offsetof(Tovrek_Detect_data, MANF_reserve_3)), 4},
                    {static_cast<std::uint16_t>(offsetof(Tovrek_Detect_data, MANF_reserve_4)), 4}};
    return s;
}

#undef TV_PARAM
#undef TV_CONFIG

}  // namespace

const TFamilyTraits& TovrekTraits() {
    // Built on the first call and shared from then on, so every operation object refers to the
    // same table.
    static const TFamilyTraits traits = makeTraits();
    return traits;
}

// The base copies productWords into its own member, so ReadProduct and WriteProduct there need
// nothing further from this class.
TTovrekOperation::TTovrekOperation(const TPlainDriverTable& T)
    : TPlainProductFamily(TovrekTraits(), T, productWords) {}

}  // namespace devbridge
