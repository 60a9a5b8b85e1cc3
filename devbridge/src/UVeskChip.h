/*
 * Declares a family whose class leaves SetParam to the base class and overrides just muting,
 * reads, product data and the correction curve.
 */
#pragma once
// Chip family of platforms 0 to 4 over VeskDriver's Vesk_ exports.
#include "UOutsideFamily.h"

namespace devbridge {

const TFamilyTraits& VeskTraits();

class TVeskOperation : public TVeskStyleFamily {
public:
    explicit TVeskOperation(const TVeskDriverTable& Table = BindVeskDriver());

    std::int16_t Mute() override;
    std::int16_t GetParam(const char* Name, void*& Address, std::int32_t& Count) override;

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
    // Vesk2 makes the same choice; Vesk3 keeps the base class's curve.
    std::int16_t CorrectionCurve(std::array<double, 65>& R) override {
        return IntCorrectionCurve(R);
    }
};

}  // namespace devbridge
