#pragma once
// Chip family of platform 9 over the Brannic driver, whose exports have plain names.
#include "UOutsideFamily.h"

namespace devbridge {

const TFamilyTraits& BrannicTraits();

class TBrannicOperation : public TPlainDriverFamily {
public:
    explicit TBrannicOperation(const TPlainDriverTable& Table = BindBrannic());

    std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                            std::int32_t Side) override;

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
};

}  // namespace devbridge
