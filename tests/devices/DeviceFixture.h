#pragma once
// Requests run through the real dispatcher and the device actions against the fake table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDevbridge.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/DeviceActions.h"
#include "logiclayer/Limits.h"
#include "logiclayer/Startup.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unPublicLibrary.h"
#include "testsupport/TestSupport.h"

namespace vt::test {

using Json = vt::logic::Json;
using Calls = std::vector<std::string>;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sends one request; answers its "result", or null when no reply was sent.
    Json run(const std::string& action, const Json& params);
    // The calls recorded so far, forgotten.
    Calls calls() { return fake_.take(); }

    // Puts an instrument of four programs on the ear, with product `productId`.
    void fitInstrument(int ear, std::int32_t productId = 1234);
    // A product row: PID `productId` uses limit row 3 and TID `tid`.
    void useLimits(std::int32_t productId = 1234, std::int32_t tid = 0);
    // As after a successful detection of both ears (NoDevice clear, four programs).
    void detected();

    TempDir dir_;
    TMemo memo_;
    TAnalysisTransaction transaction_{&memo_};
    FakeDevbridge fake_;
    std::vector<std::string> sent_;
};

}  // namespace vt::test
