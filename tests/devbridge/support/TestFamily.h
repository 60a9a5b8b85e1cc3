#pragma once
// A small chip family over a recording fake driver, for the facade's tests.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "UChipFamily.h"

namespace testfamily {

#pragma pack(push, 1)
struct TestParams {
    std::int16_t ActiveProgram;
    std::int16_t input_mux[5];
    std::int16_t gain1[5], gain2[5], gain3[5], gain4[5];
    std::int16_t matrix_gain[5];
    std::int16_t fbc[5];
    std::int16_t ratio1[5], ratio2[5];
    std::int16_t exp_tk[5];
    std::int16_t VcPosition;
};
struct TestConfig {
    std::int16_t number_of_programs;
    std::int16_t vc_enable;
    std::int16_t switch_mode;
    std::int16_t spare;
};
// Word 3 manufacturer id, 7 program types, 8 product id, 9 and 10 serial number.
struct TestMDA {
    std::int16_t words[12];
};
#pragma pack(pop)

struct TFakeInstrument {
    TestParams Params{};
    TestConfig Config{};
    TestMDA MDA{};
};

// The driver library of the test family: one per process, one instrument copy per ear.
struct TFakeDriver {
    std::vector<std::string> Calls;
    std::map<std::string, std::int16_t> Results;  // by call name; 0 when not listed
    std::int16_t Channel = 0;
    std::array<TFakeInstrument, 2> Instrument{};
    std::array<float, 65> Response{};
    bool ThrowOnResponse = false;
    bool ThrowOnClose = false;
    std::int32_t DetectPlatform = 20;
    std::int16_t DetectManfID = 7;
    std::int32_t DetectReserve2 = 1234, DetectReserve3 = 1, DetectReserve4 = 2;
    std::int16_t FittedGain = 9;  // what AutoFit writes into slot 0

    void Reset() { *this = TFakeDriver{}; }
    std::int16_t Answer(const std::string& call);
    devbridge::TFamilyDriver Table();
    // Calls whose text starts with Prefix.
    std::vector<std::string> CallsOf(const std::string& Prefix) const;
};

TFakeDriver& FakeDriver();

// The family, as registered under a family code with the platform id its SetPlatformId gives.
class TTestOperation : public devbridge::TChipFamily {
public:
    explicit TTestOperation(const devbridge::TFamilyTraits& Traits);
    TestParams& P() { return ParamsAs<TestParams>(); }
    TestConfig& C() { return ConfigAs<TestConfig>(); }
    TestMDA& M() { return MDAAs<TestMDA>(); }

protected:
    void ReadProduct(devbridge::TParamKind Kind) override;
    void WriteProduct(devbridge::TParamKind Kind) override;
};

// The same records in another class: a family whose blocks must not be mixed with the first.
class TOtherTestOperation final : public TTestOperation {
public:
    using TTestOperation::TTestOperation;
};

// The traits of the test family for a code and platform id (kept for the process).
const devbridge::TFamilyTraits& TestTraits(std::int16_t Code, std::int32_t PlatformId);
void RegisterTestFamily(std::int16_t Code, std::int32_t PlatformId);
void RegisterOtherTestFamily(std::int16_t Code, std::int32_t PlatformId);

}  // namespace testfamily
