/*
 * Describes the two-channel instruments of platforms 0 to 4 to TVeskStyleFamily. makeTraits sets
 * up names, labels, offsets, guided gains and fit values, and the constructor passes that table to
 * the base class, which does the work. The class itself steps in for muting, for product data and
 * for reading PgType, which has no stored field in this family. Label tables, maximum values and
 * band numbers depend on one another, so they have to change together.
 */
#include "UVeskChip.h"

#include <strings.h>

namespace devbridge {

namespace {

constexpr int slots = VeskPrograms;
constexpr std::uint16_t field(int f) {
    return FieldAt(f, slots);
}
// Byte offsets in the configuration record, in the order Vesk3 fills by name: program word,
// product ID, serial high and serial low.
const TProductWords productWords{48, 52, 56, 60};

const char* const crossover[7] = {"1000HZ", "1500HZ", "2000HZ", "2500HZ",
                                  "3000HZ", "3500HZ", "7000HZ"};
const char* const inputMux[3] = {"INPUT1", "T-Coil", "MIC"};
// The two "Reserved" entries hold places 10 and 13; dropping one would shift the labels after it
// to the wrong value.
const char* const timeConst[16] = {"Basic 3/50ms",
                                   "Basic 3/120ms",
                                   "Basic 3/300ms",
                                   "Basic 3/800ms",
                                   "Basic 50/300ms - Fast 3/50ms",
                                   "Basic 100/800ms - Fast 3/100ms",
                                   "Basic 100/2000ms - Fast 3/100ms",
                                   "Basic 400/15000ms - Fast 3/100ms - Reach 12dB/600ms",
                                   "Basic 400/15000ms - Fast 3/100ms - Reach 18dB/600ms",
                                   "Basic 400/15000ms - Fast 3/100ms - Reach 24dB/600ms",
                                   "Reserved",
                                   "Basic 100/15000ms - Fast 3/100ms - Reach 12dB/300ms",
                                   "Basic 400/15000ms - Fast 3/100ms - Reach 12dB/300ms",
                                   "Reserved",
                                   "Basic 100/15000ms - Fast 3/100ms - Reach 18dB/300ms",
                                   "Basic 400/15000ms - Fast 3/100ms - Reach 18dB/300ms"};
// Seven steps of 2.5, indices 0 to 6; the 6 returns as the BEQGain maximum in the guided gains and
// as BandMax.
const char* const beqGain[7] = {"0", "2.5", "5", "7.5", "10", "12.5", "15"};
// Names the bands by index, which the guided gains use: band 4 is 3000Hz, band 6 is 4000Hz and
// band 9 is 6500Hz.
const char* const beqFR[10] = {"1000Hz", "1500Hz", "2000Hz", "2500Hz", "3000Hz",
                               "3500Hz", "4000Hz", "4500Hz", "5000Hz", "6500Hz"};
const char* const vcSwitch[3] = {"No VC", "Linear mode", "Non-linear Mode"};

TFamilyTraits makeTraits() {
    using namespace vocab;
    namespace F = VeskField;
    TFamilyTraits s;
    s.DllType = dtVesk;
    s.FamilyPlatformId = 0;
    s.ConfigSize = sizeof(Vesk_Config);
    s.ParamsSize = sizeof(Vesk_Params);
    s.ProgramSlots = slots;
    s.ProgramCountOffset = 0;
    s.ResponseValues = OutsideResponseValues;
    s.PgTypePairs = {{"3", "3"}, {"4", "1"}};
    // The empty offset list means no field holds the type; GetParam answers this name itself.
    TParamDef pgType = Program("PgType", {}, labels::ProgramTypeUniversal);
    TParamDef mux = Program("InputMux", {field(F::InputMux)}, inputMux);
    // The three labels belong to the values 1 to 3, not 0 to 2. The inputs in PgTypePairs, 3 and
    // 1, lie within that range.
    mux.Range = {{1, 3}};
    s.Vocabulary = {
        pgType,
        Program("Crossover", {field(F::Crossover)}, crossover),
        mux,
        Program("PreGain", {field(F::PreGain)}, labels::PreGain8),
        Program("Ratio", {field(F::Ratio1), field(F::Ratio2)}, labels::Ratio7),
        Program("LTH", {field(F::LTH1), field(F::LTH2)}, labels::LTH7From40),
        Program("MPO", {field(F::MPO)}, labels::MPO7NoLimit),
        Program("FBCEnable", {field(F::FBCEnable)}, labels::FBCNotch7),
        Program("NoiseRDC", {field(F::NoiseRDC1), field(F::NoiseRDC2)}, labels::NoiseRDC4),
        Program("TimeConst", {field(F::TimeConst1), field(F::TimeConst2)}, timeConst),
        Program("MatrixGain", {field(F::MatrixGain)}, labels::MatrixGain48),
        Program("BEQGain", FieldsAt(F::BEQGain1, F::BEQBands, slots), beqGain),
        LabelsOnly("BEQFR", beqFR),
        Config("ProgramSwitchMode", offsetof(Vesk_Config, ProgramSwitchMode), labels::SwitchMode2),
        Config("VCSwitch", offsetof(Vesk_Config, VCSwitch), vcSwitch),
        Config("VCLevel", offsetof(Vesk_Config, VCLevel)),
        Config("ManfID", offsetof(Vesk_Config, ManfID)),
        Config("AlgVerMajor", offsetof(Vesk_Config, AlgVerMajor)),
        Config("AlgVerMinor", offsetof(Vesk_Config, AlgVerMinor)),
        Product("ProductID", TParamKind::ProductID),
        Product("ProductSN", TParamKind::ProductSN),
        Product("ProductPG", TParamKind::ProductPG),
    };
    for (const char* name :
         {"PowerOnDelay", "DirSpacing", "MicCal", "CalInput", "MemoryMelodiesIndex", "OutMode",
          "ToneFrequency", "ToneLevel", "ProgramSwitchTone", "LowBattWarning"})
        s.Vocabulary.push_back(Unsupported(name));

    // The numbers given to Gain are the first element, the last element and the highest value.
    // Ratio has seven labels, hence 6, and MatrixGain has 48, hence 47; parameters with a single
    // field take -1 for both elements.
    auto& gg = s.GuidedGain;
    gg[ggLowGain] = {vocab::Gain("BEQGain", 0, 3, 6)};
    gg[ggHighGain] = {vocab::Gain("BEQGain", 4, 9, 6)};
    // Starts at band 6, the 4000Hz one, while ggHGainOver3K starts at band 4, 3000Hz.
    gg[ggHGainOver4K] = {vocab::Gain("BEQGain", 6, 9, 6)};
    gg[ggHGainOver3K] = {vocab::Gain("BEQGain", 4, 9, 6)};
    gg[ggOverallGain] = {vocab::Gain("MatrixGain", -1, -1, 47)};
    gg[ggMPO] = {vocab::Gain("MPO", -1, -1, 6)};
    gg[ggLHGain] = {vocab::Gain("Ratio", 1, 1, 6)};
    gg[ggHHGain] = {vocab::Gain("Ratio", 0, 0, 6)};
    gg[ggFBCEnable] = {vocab::FeedbackValue()};
    gg[ggSetHGain] = {vocab::Gain("Ratio", 0, 1, 6)};
    // The one entry with two parts: it subtracts on both Ratio channels and also changes
    // MatrixGain.
    gg[ggSetLGain] = {vocab::Gain("Ratio", 0, 1, 6, TGainChange::Subtract),
                      vocab::Gain("MatrixGain", -1, -1, 47)};
    gg[ggOptimise] = {vocab::Gain("BEQGain", 1, 4, 6)};

    TAutofitTraits fit;
    fit.VCEnableOffset = offsetof(Vesk_Config, VCSwitch);
    fit.FromProgram = {field(F::InputMux), field(F::PreGain), field(F::Word2), field(F::TimeConst1),
                       field(F::TimeConst2)};
    // The two channels get different values: LTH and NoiseRDC are 2 on the first and 0 on the
    // second.
    fit.Slot0Fixed = {{field(F::FBCEnable), 0}, {field(F::Crossover), 1}, {field(F::LTH1), 2},
                      {field(F::NoiseRDC1), 2}, {field(F::LTH2), 0},      {field(F::NoiseRDC2), 0}};
    // Covers the whole field list, FBCEnable included, so no FixedAfter value is set as in Vesk2.
    fit.Fitted = FieldsAt(0, F::Count, slots);
    fit.Bands = FieldsAt(F::BEQGain1, F::BEQBands, slots);
    fit.BandMax = 6;
    fit.MatrixGain = field(F::MatrixGain);
    s.Autofit = fit;

    s.DetectData = {sizeof(Vesk_Detect_data), {0, 2}, {6, 2}, {20, 4}, {24, 4}, {28, 4}};
    return s;
}

}  // namespace

// Built at the first call and kept until exit, so the reference handed to the base class stays
// valid.
const TFamilyTraits& VeskTraits() {
    static const TFamilyTraits traits = makeTraits();
    return traits;
}

TVeskOperation::TVeskOperation(const TVeskDriverTable& T)
    : TVeskStyleFamily(VeskTraits(), T, VeskRoles(T, false)) {}

std::int16_t TVeskOperation::Mute() {
    return MuteAfterAudioOn();
}

std::int16_t TVeskOperation::GetParam(const char* Name, void*& Address, std::int32_t& Count) {
    // One program type only: whatever was set, it reads back as "universal".
    if (Name != nullptr && strcasecmp(Name, "PgType") == 0) {
        std::int32_t element = 0;
        FindParam(Name, element);
        // The answer points into this object's own ElementBuf, so it holds until that buffer is
        // next changed; a caller that needs it longer copies the value.
        ElementBuf.assign(1, 0);
        Address = ElementBuf.data();
        Count = 1;
        return 0;
    }
    return TVeskStyleFamily::GetParam(Name, Address, Count);
}

void TVeskOperation::ReadProduct(TParamKind Kind) {
    ReadProductWords(*this, Kind, productWords);
}
void TVeskOperation::WriteProduct(TParamKind Kind) {
    WriteProductWords(*this, Kind, productWords);
}

}  // namespace devbridge
