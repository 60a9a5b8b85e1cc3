#pragma once
// Chip family of platform 5 (and the first try for platform 6) over VeskDriver, with its
// records through the Vesk2_ exports.
#include "UOutsideFamily.h"

namespace devbridge {

const TFamilyTraits& Vesk2Traits();

// What the Vesk3 family shares with this one: the per-program names over the 27-field record,
// the guided-gain table and the autofit values.
std::vector<TParamDef> Vesk2ProgramVocabulary(TLabelTable MPOLabels);
TGuidedGainTable Vesk2GuidedGain();
TAutofitTraits Vesk2Autofit(std::uint16_t VCSwitchOffset);

class TVesk2Operation : public TVeskStyleFamily {
public:
    explicit TVesk2Operation(const TVeskDriverTable& Table = BindVeskDriver());

    std::int16_t Mute() override;
    std::int16_t GetParam(const char* Name, void*& Address, std::int32_t& Count) override;
    std::int16_t SetParam(std::span<const TParamRec> Records) override;
    std::int16_t SetPlatformId(std::int32_t Id) override;

    // Program types, four bits per program, built from the configuration words at bytes 16
    // (high byte) and 18 (low byte).
    std::int32_t ProgramTypeWord();
    void SetProgramTypeWord(std::int32_t T);

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
    std::int16_t CorrectionCurve(std::array<double, 65>& R) override {
        return IntCorrectionCurve(R);
    }
};

}  // namespace devbridge
