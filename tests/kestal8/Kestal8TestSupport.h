#pragma once
// A driver core of its own per test, a fresh bench, the product folder as program folder (GXVQ
// is loaded from there) and a sleeper that records the fixed waits.
#include <gtest/gtest.h>

#include <memory>

#include "Kestal8Driver.h"
#include "bench/Bench.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "testsupport/TestSupport.h"

namespace kestal8::test {

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        bench().reset();
        vt::paths::setProgramFolder(vt::test::binDir());
        vt::setSleeper(&sleeper);
        k8 = std::make_unique<Kestal8Driver>();
    }
    void TearDown() override {
        if (k8) k8->Close();
        vt::setSleeper(nullptr);
        vt::paths::setProgramFolder({});
        bench().reset();
    }
    static vt::bench::Bench& bench() { return vt::bench::Bench::instance(); }
    // A driver on the simulation box, initialised.
    void simulate() {
        ASSERT_EQ(k8->Set_interface_type(vt::boxes::typeSimulation), 0);
        ASSERT_EQ(k8->InitializeDriver(), 0);
    }

    vt::RecordingSleeper sleeper;
    std::unique_ptr<Kestal8Driver> k8;
};

}  // namespace kestal8::test
