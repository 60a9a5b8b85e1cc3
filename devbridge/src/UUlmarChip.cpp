/*
 * Describes the instruments of the Ulmar record format to the chip-family pattern. What can differ
 * between variants (driver type, platform, field offsets, feedback and noise rows, autofit lists)
 * comes in a TUlmarFormatVariant, and UlmarFormatTraits adds what they share. ulmarVariant fills
 * in the Ulmar values, and UlmarTraits keeps the finished table for the operation class. That
 * class adds a guarded response read, its own feedback setting and the product words.
 */
#include "UUlmarChip.h"

#include "ulmar/UlmarRecords.h"

namespace devbridge {

namespace {

constexpr int slots = 5;

const char* const inputMux6[6] = {
    "IN0 (DAI)",      "IN1 (Front Mic)",       "IN2 (TC)",
    "IN3 (Rear Mic)", "AI1 + AI2 (Mic1 + TC)", "AI1 + AI0 (Mic1 + DAI)"};

// Offsets of the twelve band gains from the first.
std::vector<std::uint16_t> bands(std::uint16_t first) {
    // Neighbouring bands lie one field apart, 5 slots of 2 bytes, so the results run from first in
    // steps of 10 up to first + 110.
    std::vector<std::uint16_t> out;
    for (int b = 0; b < 12; ++b) out.push_back(static_cast<std::uint16_t>(first + b * slots * 2));
    return out;
}

TUlmarFormatVariant ulmarVariant() {
    using namespace vocab;
    using P = Ulmar_Params;
    const TUlmarFormatFields f = VT_ULMAR_FORMAT_FIELDS(Ulmar_Params, Ulmar_Config);
    // NoiseRDC and Mic_Expansion point at the same parameter word, so a change under one name
    // shows under the other; only NoiseRDC has off and on labels. FBCEnable holds a notch choice,
    // not a plain switch.
    TUlmarFormatVariant v{
        .DllType = dtUlmar,
        .PlatformId = 18,
        .Fields = f,
        .ProgramTypeWord = offsetof(Ulmar_Config, MANF_reserve_5),
        .FBCEnable = Program("FBCEnable", {offsetof(P, FB_Notch)}, labels::FBCNotch7),
        .NoiseRDC = Program("NoiseRDC", {offsetof(P, Mic_Expansion)}, labels::OffOn),
        .MicExpansion = Program("Mic_Expansion", {offsetof(P, Mic_Expansion)})};
    // The second numbers are label indexes: threshold 1 is the second entry of LTH7From45, and
    // notch 0 is off. Low_Cut and High_Cut appear in this list only, not among the fitted fields.
    v.Slot0Fixed = {{f.threshold, 1}, {f.Low_Cut, 1}, {f.High_Cut, 2}, {offsetof(P, FB_Notch), 0}};
    v.Fitted = {f.input_mux,
                f.preamp_gain0,
                f.preamp_gain1,
                f.CRL,
                f.CRH,
                f.threshold,
                offsetof(P, Mic_Expansion)};
    for (std::uint16_t b : bands(f.BEQ1_gain)) v.Fitted.push_back(b);
    // With the 7 fields above and the 12 bands, these 4 make 23 fitted fields. Calibration input
    // and microphone calibration belong here because this format stores them per program.
    v.Fitted.insert(v.Fitted.end(), {f.matrix_gain, f.MPO_level, f.Cal_Input, f.Mic_Cal});
    v.FixedAfter = {{offsetof(P, FB_Notch), 0}};
    return v;
}

}  // namespace

TProductWords UlmarFormatProductWords(const TUlmarFormatFields& f) {
    // Only the first word's offset is looked up; the other three must follow it directly as 32-bit
    // words. A first word at byte 40 would give 40, 44, 48 and 52.
    return {f.MANF_reserve_1, static_cast<std::uint16_t>(f.MANF_reserve_1 + 4),
            static_cast<std::uint16_t>(f.MANF_reserve_1 + 8),
            static_cast<std::uint16_t>(f.MANF_reserve_1 + 12)};
}

TFamilyTraits UlmarFormatTraits(const TUlmarFormatVariant& v) {
    using namespace vocab;
    const TUlmarFormatFields& f = v.Fields;
    TFamilyTraits s;
    s.DllType = v.DllType;
    s.FamilyPlatformId = v.PlatformId;
    // The record sizes are Ulmar's own for every variant, so a variant may move fields but must
    // keep both records the same size.
    s.ConfigSize = sizeof(Ulmar_Config);
    s.ParamsSize = sizeof(Ulmar_Params);
    s.ProgramSlots = slots;
    s.ProgramCountOffset = f.number_of_programs;
    s.ResponseValues = OutsideResponseValues;
    s.PgTypePairs = {{"0", "1"}, {"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "2"},
                     {"5", "4"}, {"6", "1"}, {"7", "1"}, {"8", "1"}};
    // MicCal and CalInput are per-program rows here, while TimeConst is a configuration word
    // without labels; in the Sorvel and Tovrek tables it is the other way round.
    s.Vocabulary = {
        ProgramType(labels::ProgramTypes),
        Program("InputMux", {f.input_mux}, inputMux6),
        Program("PreGain", {f.preamp_gain0, f.preamp_gain1}, labels::PreGain8),
        Program("Ratio", {f.CRL, f.CRH}, labels::Ratio7),
        Program("LTH", {f.threshold}, labels::LTH7From45),
        Program("LowCut", {f.Low_Cut}, labels::LowCut7),
        Program("HighCut", {f.High_Cut}, labels::HighCut7),
        Program("MPO", {f.MPO_level}, labels::MPO7Step4),
        v.FBCEnable,
        v.NoiseRDC,
        Program("MatrixGain", {f.matrix_gain}, labels::MatrixGain48),
        Program("BEQGain", bands(f.BEQ1_gain), labels::BEQGain16Step2),
        LabelsOnly("BEQFR", labels::Bands12),
        Unsupported("PowerOnDelay"),
        Unsupported("ProgramSwitchMode"),
        Config("VCSwitch", f.VC_MAP, labels::VCSwitch2),
        Config("VCLevel", f.VC_pos),
        Unsupported("DirSpacing"),
        Program("MicCal", {f.Mic_Cal}, labels::MicCal32),
        Program("CalInput", {f.Cal_Input}, labels::CalInput2),
        Config("ManfID", f.MANF_ID),
        Product("ProductID", TParamKind::ProductID),
        Product("ProductSN", TParamKind::ProductSN),
        Product("ProductPG", TParamKind::ProductPG),
        Unsupported("MemoryMelodiesIndex"),
        Config("OutMode", f.OutMode, labels::OutMode2),
        Config("ToneFrequency", f.Tone_Frequency, labels::ToneFrequency4),
        Config("ToneLevel", f.Tone_Level, labels::ToneLevel4Step6),
        Config("ProgramSwitchTone", f.Switch_Tone, labels::OffOn),
        Config("LowBattWarning", f.Low_Batt_Warning, labels::OffOn),
        Unsupported("AlgVerMajor"),
        Unsupported("AlgVerMinor"),
        Config("VCRange", f.VC_Range, labels::VCRange5),
        Config("ATC", f.ATC),
        Config("CoilPGM", f.CoilPGM),
        Config("T1DIR", f.T1_DIR),
        Config("T2DIR", f.T2_DIR),
        Config("T3DIR", f.T3_DIR),
        Config("T1POS", f.T1_POS),
        Config("T2POS", f.T2_POS),
        Config("T3POS", f.T3_POS),
        Config("HCMAP", f.HC_MAP),
        Config("LCMAP", f.LC_MAP),
        Config("TKMAP", f.TK_MAP),
        Config("MPOMAP", f.MPO_MAP),
        Config("TimeConst", f.TimeConstants),
        v.MicExpansion,
    };

    TProgramTypeTraits types;
    types.Block = TBlockKind::Config;
    // For Ulmar itself this is MANF_reserve_5, apart from the ProductPG word MANF_reserve_1, so
    // writing ProductPG leaves the program types alone.
    types.Word = {v.ProgramTypeWord, 4};
    // Input 1, the front microphone, accepts all types but 4 and 5, and a stored 4 is answered as
    // 0. Inputs 0 and 2 accept only 4, and input 4 only 5.
    types.Rules = {{{0, 2}, {4}, 4}, {{1}, {0, 1, 2, 3, 6, 7, 8}, 0}, {{4}, {5}, 5}};
    types.UnmappedInput = 1;
    s.ProgramType = types;

    auto& gg = s.GuidedGain;
    // Bounds are last label indexes: 15 is the "30" of BEQGain16Step2, and 6 ends both Ratio7 and
    // MPO7Step4. Ratio has two elements, CRL as 0 and CRH as 1, so the low and high requests below
    // each move one of them.
    gg[ggLowGain] = {Gain("BEQGain", 0, 5, 15)};
    gg[ggHighGain] = {Gain("BEQGain", 6, 11, 15)};
    gg[ggHGainOver4K] = {Gain("BEQGain", 8, 11, 15)};
    gg[ggHGainOver3K] = {Gain("BEQGain", 6, 11, 15)};
    gg[ggOverallGain] = {Gain("MatrixGain", -1, -1, 47)};
    gg[ggMPO] = {Gain("MPO", -1, -1, 6)};
    gg[ggLHGain] = {Gain("Ratio", 0, 0, 6)};
    gg[ggHHGain] = {Gain("Ratio", 1, 1, 6)};
    gg[ggFBCEnable] = {FeedbackValue()};
    gg[ggSetHGain] = {Gain("Ratio", 0, 1, 6)};
    gg[ggSetLGain] = {Gain("Ratio", 0, 1, 6, TGainChange::Subtract),
                      Gain("MatrixGain", -1, -1, 47)};
    gg[ggOptimise] = {Gain("BEQGain", 3, 6, 15)};

    TAutofitTraits fit;
    fit.VCEnableOffset = f.VC_MAP;
    fit.FromProgram = {f.input_mux, f.preamp_gain0, f.preamp_gain1};
    fit.Slot0Fixed = v.Slot0Fixed;
    fit.Fitted = v.Fitted;
    fit.FixedAfter = v.FixedAfter;
    fit.Bands = bands(f.BEQ1_gain);
    fit.BandMax = 15;
    fit.MatrixGain = f.matrix_gain;
    s.Autofit = fit;

    s.DetectData = {sizeof(Ulmar_Detect_data), {0, 2}, {6, 2}, {20, 4}, {24, 4}, {28, 4}};
    return s;
}

const TFamilyTraits& UlmarTraits() {
    static const TFamilyTraits traits = UlmarFormatTraits(ulmarVariant());
    return traits;
}

TUlmarOperation::TUlmarOperation(const TPlainDriverTable& T)
    : TPlainDriverFamily(UlmarTraits(), T) {}

std::int16_t TUlmarOperation::GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                                         std::int32_t) {
    // The side is ignored. A result of 0 can also follow a driver exception, in which case
    // IntFRBuf keeps its earlier values.
    return GuardedIntFRArray(Level, Points);
}

std::int16_t TUlmarOperation::doFBCEnable(std::int16_t V, std::span<TParamRec> R) {
    // A plain "on" has to become a notch choice, as the stored word is an index into FBCNotch7. So
    // 1 is passed on as 3, while 0 stays off and other values go through unchanged; index 1 cannot
    // be set this way.
    return TPlainDriverFamily::doFBCEnable(V == 1 ? 3 : V, R);
}

void TUlmarOperation::ReadProduct(TParamKind Kind) {
    // The offsets come from the same field macro as the traits, so both follow a change in the
    // record structs.
    ReadProductWords(*this, Kind,
                     UlmarFormatProductWords(VT_ULMAR_FORMAT_FIELDS(Ulmar_Params, Ulmar_Config)));
}
void TUlmarOperation::WriteProduct(TParamKind Kind) {
    WriteProductWords(*this, Kind,
                      UlmarFormatProductWords(VT_ULMAR_FORMAT_FIELDS(Ulmar_Params, Ulmar_Config)));
}

}  // namespace devbridge
