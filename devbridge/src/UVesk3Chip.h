#pragma once
// Chip family of platform-6 instruments that the Vesk2 family cannot detect, over QuorthVesk3.
#include "UOutsideFamily.h"

namespace devbridge {

const TFamilyTraits& Vesk3Traits();

class TVesk3Operation : public TVeskStyleFamily {
public:
    explicit TVesk3Operation(const TVeskDriverTable& Table = BindQuorthVesk3());

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
};

}  // namespace devbridge
