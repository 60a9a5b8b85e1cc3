#pragma once
// The Kestal4 chip family (family code 9, platform 21) over the Kestal4 driver's records.
#include <cstdint>
#include <memory>

#include "UChipFamily.h"
#include "kestal4/Kestal4Records.h"

namespace devbridge {

constexpr std::int32_t Kestal4PlatformId = 21;

class TKestal4Operation final : public TChipFamily {
public:
    TKestal4Operation(const TFamilyTraits& Traits, TFamilyDriver Driver);

    Kestal4_Params& P() { return ParamsAs<Kestal4_Params>(); }
    Kestal4_Config& C() { return ConfigAs<Kestal4_Config>(); }
    Kestal4_MDA& M() { return MDAAs<Kestal4_MDA>(); }

    // The driver fits with a target of its own; Autofit2 takes the place of Autofit.
    std::int16_t Autofit(const TAutofitTarget& Target, std::int32_t Pg) override;
    std::int16_t Autofit2(const TAutofit2Target& Target, std::int32_t Pg) override;

protected:
    // One whole-image read; the manufacturer-data page is read only where it is written.
    std::int16_t ReadInstrument() override;
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;
    void AfterProgramFit(std::int32_t Pg) override;

private:
    std::int16_t FittedThreshold = 0;
};

// The compression threshold code a fit leaves for the target's 80 dB gain at point 6.
std::int16_t Kestal4FittedThreshold(float Sng80At6);

// The family's records, vocabulary and tables, for a factory pass code (kept for the process).
const TFamilyTraits& Kestal4Traits(std::int32_t FactoryPassCode);

// The factory's creator: a family object over the Kestal4 library Devbridge links, with the
// factory pass code the setting holds now; no object when the driver cannot be bound.
std::unique_ptr<TChipOperation> CreateKestal4Operation();

}  // namespace devbridge
