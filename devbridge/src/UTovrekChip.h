#pragma once
// Chip family of platform 7 over the Tovrek driver: four compression channels, twelve bands,
// the plain driver calls under the prefix Tovrek_.
#include "UOutsideFamily.h"

namespace devbridge {

const TFamilyTraits& TovrekTraits();

class TTovrekOperation : public TPlainDriverFamily {
public:
    explicit TTovrekOperation(const TPlainDriverTable& Table = BindTovrek());

    std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                            std::int32_t Side) override;

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
};

}  // namespace devbridge
