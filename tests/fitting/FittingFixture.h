#pragma once
// The device-action fixture with the fitting actions registered and the rest of the Devbridge
// table faked: autofit, program count, validation mode, tones, manufacturer data, data log and
// the guided-gain exports, each recorded like the other entries.
#include <string>
#include <vector>

#include "../devices/DeviceFixture.h"
#include "devbridge/Upublic.h"
#include "logiclayer/FittingActions.h"

namespace vt::test {

struct ReportedParam {
    std::string name;
    std::int32_t value, index, pg;
};

// What the extra entries answer and remember.
struct FittingScript {
    std::vector<TAutofitTarget> autofitTargets;
    std::vector<TAutofit2Target> autofit2Targets;
    std::int32_t fittedMatrixGain = 30;  // what a fit leaves in the fitted program
    std::vector<ReportedParam> report;   // written by the guided-gain exports
    std::vector<std::size_t> reportSizes;
    std::array<std::array<std::int16_t, 32>, 2> manfData{};
    std::int32_t totalHours = 0;
    std::vector<TDataLogEvent> events;
};

class FittingTest : public DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Both ears detected, with four cached programs that mirror the fake instruments.
    void fittedAndCached();
    static Json cachedProgram(int program);

    FittingScript& script();
};

}  // namespace vt::test
