#include "UBrannicNRChip.h"

#include "brannicnr/BrannicNRRecords.h"

namespace devbridge {

namespace {

const char* const noiseReduction4[4] = {"off", "Low", "Medium", "High"};

const TUlmarFormatFields fields = VT_ULMAR_FORMAT_FIELDS(BrannicNR_Params, BrannicNR_Config);

TUlmarFormatVariant brannicNRVariant() {
    using namespace vocab;
    using P = BrannicNR_Params;
    const TUlmarFormatFields& f = fields;
    TUlmarFormatVariant v{
        .DllType = dtBrannicNR,
        .PlatformId = 16,
        .Fields = f,
        .ProgramTypeWord = f.MANF_reserve_1,
        .FBCEnable = Program("FBCEnable", {offsetof(P, FBC_Enable)}, labels::OffOn),
        .NoiseRDC = Program("NoiseRDC", {offsetof(P, Noise_Reduction)}, noiseReduction4),
        .MicExpansion = Config("Mic_Expansion", offsetof(BrannicNR_Config, Mic_Expansion))};
    v.Slot0Fixed = {{f.threshold, 1}, {offsetof(P, FBC_Enable), 0}};
    v.Fitted = {f.input_mux, f.preamp_gain0, f.preamp_gain1, f.CRL, f.CRH, f.threshold};
    for (int b = 0; b < 12; ++b)
        v.Fitted.push_back(static_cast<std::uint16_t>(f.BEQ1_gain + b * 10));
    v.Fitted.insert(v.Fitted.end(), {f.matrix_gain, f.MPO_level, f.Mic_Cal});
    v.FixedAfter = {{offsetof(P, FBC_Enable), 1}};
    return v;
}

}  // namespace

const TFamilyTraits& BrannicNRTraits() {
    static const TFamilyTraits traits = UlmarFormatTraits(brannicNRVariant());
    return traits;
}

TBrannicNROperation::TBrannicNROperation(const TPlainDriverTable& T)
    : TPlainDriverFamily(BrannicNRTraits(), T) {}

std::int16_t TBrannicNROperation::GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                                             std::int32_t) {
    return IntFRArray(Level, Points);
}

std::int16_t TBrannicNROperation::SetAllParam() {
    // The driver writes the config's manufacturer id into the instrument's factory word: it
    // goes out as read, while the object's copy reads 0 as this family always showed it.
    const TRecordWord manf{fields.MANF_ID, 2};
    const std::int32_t shown = ReadWord(TBlockKind::Config, manf);
    // A 0 left by the previous call stands for the id kept then; any other value is fresh.
    if (!(ManfIdShownAsZero && shown == 0)) KeptManfId = shown;
    WriteWord(TBlockKind::Config, manf, KeptManfId);
    const std::int16_t r = TPlainDriverFamily::SetAllParam();
    WriteWord(TBlockKind::Config, manf, 0);
    ManfIdShownAsZero = true;
    return r;
}

void TBrannicNROperation::ReadProduct(TParamKind Kind) {
    ReadProductWords(*this, Kind, UlmarFormatProductWords(fields));
}
void TBrannicNROperation::WriteProduct(TParamKind Kind) {
    WriteProductWords(*this, Kind, UlmarFormatProductWords(fields));
}

}  // namespace devbridge
