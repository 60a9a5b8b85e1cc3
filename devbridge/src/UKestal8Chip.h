#pragma once
// The Kestal8 chip family (family code 10, platform 23) over the Kestal8 driver's records.
#include <cstdint>
#include <memory>

#include "UChipFamily.h"
#include "UKestal8Driver.h"
#include "kestal8/Kestal8Records.h"

namespace devbridge {

constexpr std::int32_t Kestal8PlatformId = 23;

class TKestal8Operation final : public TChipFamily {
public:
    TKestal8Operation(const TFamilyTraits& Traits, TFamilyDriver Driver, TKestal8Extras Extras);

    Kestal8_Params& P() { return ParamsAs<Kestal8_Params>(); }
    Kestal8_Config& C() { return ConfigAs<Kestal8_Config>(); }

    std::int16_t ReadParam() override;
    std::int16_t SetValidationMode(std::int32_t Mode) override;
    std::int16_t PlayTone(std::int16_t Frequency, std::int16_t Level,
                          std::int16_t Duration) override;
    std::int16_t GetDataLog(TDataLogStruct* Log) override;

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
    // Algorithm version 4 keeps a directional type on the first microphone.
    std::span<const TProgramTypeRule> ProgramTypeRules() override;

private:
    TKestal8Extras Extras;
    bool BlocksRead = false;  // the blocks are this instrument's, read from it
};

// The family's records, vocabulary and tables.
const TFamilyTraits& Kestal8Traits();

// The factory's creator: a family object over the Kestal8 library Devbridge links; no object
// when the driver cannot be bound.
std::unique_ptr<TChipOperation> CreateKestal8Operation();

}  // namespace devbridge
