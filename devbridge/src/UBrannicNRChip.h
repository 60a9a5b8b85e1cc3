#pragma once
// Chip family of platform 16 over the BrannicNR driver: the Ulmar-format family with
// BrannicNR's records, noise reduction and feedback canceller.
#include "UUlmarChip.h"

namespace devbridge {

const TFamilyTraits& BrannicNRTraits();

class TBrannicNROperation : public TPlainDriverFamily {
public:
    explicit TBrannicNROperation(const TPlainDriverTable& Table = BindBrannicNR());

    std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                            std::int32_t Side) override;
    // The object's manufacturer id reads 0 after it; the instrument keeps its own.
    std::int16_t SetAllParam() override;

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;

private:
    std::int32_t KeptManfId = 0;
    bool ManfIdShownAsZero = false;
};

}  // namespace devbridge
