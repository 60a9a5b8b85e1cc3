#pragma once
// Chip families of the Ulmar page format over their drivers' plain-name exports: Ulmar
// (platform 18) here, BrannicNR (16) in UBrannicNRChip. Each is a set of traits over the
// plain-name family; they differ in record layout, a few vocabulary rows and the fit's fields.
#include <cstddef>

#include "UOutsideFamily.h"

namespace devbridge {

// Byte offsets in a family's params (per-program fields, element 0) and config records.
struct TUlmarFormatFields {
    std::uint16_t input_mux, preamp_gain0, preamp_gain1, CRL, CRH, threshold, Low_Cut, High_Cut,
        BEQ1_gain, matrix_gain, MPO_level, Cal_Input, Mic_Cal;
    std::uint16_t number_of_programs, VC_MAP, VC_Range, VC_pos, TK_MAP, HC_MAP, LC_MAP, MPO_MAP,
        T1_DIR, T2_DIR, T3_DIR, CoilPGM, MANF_ID, OutMode, Switch_Tone, Low_Batt_Warning,
        Tone_Frequency, Tone_Level, ATC, TimeConstants, T1_POS, T2_POS, T3_POS;
    std::uint16_t MANF_reserve_1;
};

#define VT_ULMAR_FORMAT_FIELDS(P, C)                                                              \
    TUlmarFormatFields {                                                                          \
        offsetof(P, input_mux), offsetof(P, preamp_gain0), offsetof(P, preamp_gain1),             \
            offsetof(P, CRL), offsetof(P, CRH), offsetof(P, threshold), offsetof(P, Low_Cut),     \
            offsetof(P, High_Cut), offsetof(P, BEQ1_gain), offsetof(P, matrix_gain),              \
            offsetof(P, MPO_level), offsetof(P, Cal_Input), offsetof(P, Mic_Cal),                 \
            offsetof(C, number_of_programs), offsetof(C, VC_MAP), offsetof(C, VC_Range),          \
            offsetof(C, VC_pos), offsetof(C, TK_MAP), offsetof(C, HC_MAP), offsetof(C, LC_MAP),   \
            offsetof(C, MPO_MAP), offsetof(C, T1_DIR), offsetof(C, T2_DIR), offsetof(C, T3_DIR),  \
            offsetof(C, CoilPGM), offsetof(C, MANF_ID), offsetof(C, OutMode),                     \
            offsetof(C, Switch_Tone), offsetof(C, Low_Batt_Warning), offsetof(C, Tone_Frequency), \
            offsetof(C, Tone_Level), offsetof(C, ATC), offsetof(C, TimeConstants),                \
            offsetof(C, T1_POS), offsetof(C, T2_POS), offsetof(C, T3_POS),                        \
            offsetof(C, MANF_reserve_1)                                                           \
    }

// What one Ulmar-format family sets apart.
struct TUlmarFormatVariant {
    std::int16_t DllType;
    std::int32_t PlatformId;
    TUlmarFormatFields Fields;
    std::uint16_t ProgramTypeWord;  // config offset of the 32-bit program-type word
    TParamDef FBCEnable, NoiseRDC, MicExpansion;
    std::vector<std::pair<std::uint16_t, std::int16_t>> Slot0Fixed, FixedAfter;
    std::vector<std::uint16_t> Fitted;
};

TFamilyTraits UlmarFormatTraits(const TUlmarFormatVariant& Variant);
// The product words at MANF_reserve_1..4 of a family's config.
TProductWords UlmarFormatProductWords(const TUlmarFormatFields& Fields);

const TFamilyTraits& UlmarTraits();

class TUlmarOperation : public TPlainDriverFamily {
public:
    explicit TUlmarOperation(const TPlainDriverTable& Table = BindUlmar());

    std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                            std::int32_t Side) override;
    // The notch of value 1 is the 3500 Hz one (3).
    std::int16_t doFBCEnable(std::int16_t V, std::span<TParamRec> R) override;

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
};

}  // namespace devbridge
