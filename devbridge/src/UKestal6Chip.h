#pragma once
// The Kestal6 chip family (family code 8, platform 20) over the Kestal6 driver's records.
#include <cstdint>
#include <memory>

#include "UChipFamily.h"
#include "UKestal6Driver.h"
#include "kestal6/Kestal6Records.h"

namespace devbridge {

constexpr std::int32_t Kestal6PlatformId = 20;

class TKestal6Operation final : public TChipFamily {
public:
    TKestal6Operation(const TFamilyTraits& Traits, TFamilyDriver Driver,
                      TKestal6Validation Validation = {});

    Kestal6_ParamsClassic& P() { return ParamsAs<Kestal6_ParamsClassic>(); }
    Kestal6_Config& C() { return ConfigAs<Kestal6_Config>(); }
    Kestal6_MDA& M() { return MDAAs<Kestal6_MDA>(); }

    std::int16_t ReadParam() override;
    std::int16_t SetValidationMode(std::int32_t Mode) override;
    std::int16_t PlayTone(std::int16_t Frequency, std::int16_t Level,
                          std::int16_t Duration) override;

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
    std::vector<std::byte> DriverTarget(const TAutofitTarget& Target) override;

private:
    TKestal6Validation Validation;
};

// The family's records, vocabulary and tables, for a factory pass code (kept for the process).
const TFamilyTraits& Kestal6Traits(std::int16_t FactoryPassCode);

// The factory's creator: a family object over the Kestal6 library Devbridge links, with the
// factory pass code the setting holds now; no object when the driver cannot be bound.
std::unique_ptr<TChipOperation> CreateKestal6Operation();

}  // namespace devbridge
